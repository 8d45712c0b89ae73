/*
 * Checks the JSON writers for product records, both single records and the free serialize for a
 * list of ProductDetails. Each writer puts its text into a caller's string, and the expected texts
 * pin the exact key order, the null and empty-list forms of absent values, and the escaping of
 * strings. The writer keeps each record as given.
 */
#include "products/records.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "case_printing.h"

namespace {

using support::PrintTo;

using namespace products;
using namespace std::string_literals;

// Serializes one record into a fresh string, for any type with a serialize(std::string&) member.
template <class Record>
std::string json_of(const Record& record) {
    std::string out;
    record.serialize(out);
    return out;
}

// Sets only the summary's id and name, so every optional value stays absent and both lists stay
// empty.
ProductDetails minimal(std::string id, std::string name) {
    ProductDetails record;
    record.summary.id = std::move(id);
    record.summary.name = std::move(name);
    return record;
}

TEST(ProductDetailsJson, EveryKeyWrittenWhenAllOptionalValuesAreAbsent) {
    // Absent optionals are written as null and empty lists as [], so every key appears in a fixed
    // order, even for an empty id and name.
    EXPECT_EQ(json_of(minimal("1", "A")),
              R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,)"
              R"("category":null,"primaryImage":null},"description":null,"images":[],)"
              R"("additionalBarcodes":[]})");
    EXPECT_EQ(json_of(minimal("", "")),
              R"({"summary":{"id":"","name":"","sku":null,"barcode":null,"price":null,)"
              R"("category":null,"primaryImage":null},"description":null,"images":[],)"
              R"("additionalBarcodes":[]})");
}

TEST(ProductDetailsJson, FullRecord) {
    ProductDetails record = minimal("p-1", "Молоко 3,2%");
    record.summary.sku = "ART-1";
    record.summary.barcode = "4600000000017";
    record.summary.price = Money{"RUB", 8990};
    record.summary.category = "Молочное/Молоко";
    record.summary.primaryImage = ProductImage{"https://img/1", true};
    record.description = "Пастеризованное";
    record.images = {{"https://img/1", true}, {"https://img/2", false}};
    // A repeated barcode is written twice, and Cyrillic text goes out as raw bytes without
    // escapes.
    record.additionalBarcodes = {"46000017", "46000017"};
    EXPECT_EQ(
        json_of(record),
        R"({"summary":{"id":"p-1","name":"Молоко 3,2%","sku":"ART-1",)"
        R"("barcode":"4600000000017","price":{"currency":"RUB","amountMinorUnits":8990},)"
        R"("category":"Молочное/Молоко","primaryImage":{"url":"https://img/1","isPrimary":true}},)"
        R"("description":"Пастеризованное","images":[{"url":"https://img/1","isPrimary":true},)"
        R"({"url":"https://img/2","isPrimary":false}],"additionalBarcodes":["46000017","46000017"]})");
}

TEST(ProductDetailsJson, WriterTrustsTheRecordAsItIs) {
    // No invariant is repaired: an image list without a primary image is written as held.
    ProductDetails record = minimal("1", "A");
    record.images = {{"x", false}};
    EXPECT_EQ(json_of(record),
              R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,)"
              R"("category":null,"primaryImage":null},"description":null,)"
              R"("images":[{"url":"x","isPrimary":false}],"additionalBarcodes":[]})");
}

// One amount with its expected JSON; key is a pointer to amount and is not read by the tests here.
struct MoneyCase {
    std::int64_t amount;
    std::string json;
    static constexpr auto key = &MoneyCase::amount;
};

class MoneyJson : public testing::TestWithParam<MoneyCase> {};

// amountMinorUnits is written as a plain integer, so both ends of the signed 64-bit range come out
// exactly.
TEST_P(MoneyJson, WholeSigned64BitRange) {
    EXPECT_EQ(json_of(Money{"RUB", GetParam().amount}), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyJson,
    testing::Values(MoneyCase{500, R"({"currency":"RUB","amountMinorUnits":500})"},
                    MoneyCase{0, R"({"currency":"RUB","amountMinorUnits":0})"},
                    MoneyCase{-1, R"({"currency":"RUB","amountMinorUnits":-1})"},
                    MoneyCase{std::numeric_limits<std::int64_t>::max(),
                              R"({"currency":"RUB","amountMinorUnits":9223372036854775807})"},
                    MoneyCase{std::numeric_limits<std::int64_t>::min(),
                              R"({"currency":"RUB","amountMinorUnits":-9223372036854775808})"}));

TEST(ProductImageJson, UrlAndFlag) {
    EXPECT_EQ(json_of(ProductImage{"x", true}), R"({"url":"x","isPrimary":true})");
    EXPECT_EQ(json_of(ProductImage{"", false}), R"({"url":"","isPrimary":false})");
}

struct EscapeCase {
    std::string input;
    std::string json;
    static constexpr auto key = &EscapeCase::input;
};

class StringEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(StringEscaping, OnlyQuoteBackslashAndControlCharacters) {
    EXPECT_EQ(json_of(ProductImage{GetParam().input, true}),
              R"({"url":")" + GetParam().json + R"(","isPrimary":true})");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringEscaping,
    testing::Values(EscapeCase{"q\"b\\n\n\x1F", R"(q\"b\\n\n\u001f)"},
                    EscapeCase{"\b\t\n\f\r", R"(\b\t\n\f\r)"},
                    EscapeCase{"\0\x01\x0B\x0E\x1A"s, R"(\u0000\u0001\u000b\u000e\u001a)"},
                    EscapeCase{"Сыр/гауда\x7F", "Сыр/гауда\x7F"},
                    EscapeCase{"\u2028\u00A0\U0001F600", "\u2028\u00A0\U0001F600"}));

TEST(ProductListJson, ArrayOfRecords) {
    std::string out;
    // An empty list is written as [], and records are joined by a single comma with no spaces.
    serialize(std::vector<ProductDetails>{}, out);
    EXPECT_EQ(out, "[]");

    // out is cleared so the second comparison sees only the second call's text.
    out.clear();
    serialize({minimal("1", "A"), minimal("2", "B")}, out);
    const std::string first = json_of(minimal("1", "A"));
    const std::string second = json_of(minimal("2", "B"));
    EXPECT_EQ(out, "[" + first + "," + second + "]");
}

}  // namespace
