// The backend's records, error bodies and the conversion into the page's record.
#include <gtest/gtest.h>

#include <string>

#include "platform/json/value.h"
#include "products/backend/lookup.h"

namespace {

using products::AppError;
using products::backend::backend_error_kind;
using products::backend::extract_error_message;
using products::backend::parse_backend_product;
using products::backend::product_from_backend;

// One error body and the message extract_error_message should find in it; nullopt means it finds
// none.
struct ErrorBodyCase {
    const char* body;
    std::optional<std::string> message;
};

class ErrorBody : public testing::TestWithParam<ErrorBodyCase> {};

TEST_P(ErrorBody, GivesTheMessageItCarries) {
    // The body is streamed so a failure names the case.
    EXPECT_EQ(extract_error_message(GetParam().body), GetParam().message) << GetParam().body;
}

// Blank bodies, including ones ending in an ideographic space, give none. A string message is
// returned as is, even when empty or only spaces. An array message joins its string items with ",
// " and skips the rest, so ["a",1,"b",null] gives "a, b". When the array holds no strings, or the
// message is not a string, a string "error" is used instead; otherwise there is no message. A top
// level that is not an object gives none, as does text after the JSON, but trailing whitespace is
// fine.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ErrorBody,
    testing::Values(ErrorBodyCase{"", std::nullopt}, ErrorBodyCase{" \t\r\n\u3000", std::nullopt},
                    ErrorBodyCase{R"({"message":"Товар не найден"})", "Товар не найден"},
                    ErrorBodyCase{R"({"message":""})", ""},
                    ErrorBodyCase{R"({"message":"  "})", "  "},
                    ErrorBodyCase{R"({"message":["a",1,"b",null]})", "a, b"},
                    ErrorBodyCase{R"({"message":[],"error":"boom"})", "boom"},
                    ErrorBodyCase{R"({"message":[1,2],"error":"boom"})", "boom"},
                    ErrorBodyCase{R"({"message":5,"error":"boom"})", "boom"},
                    ErrorBodyCase{R"({"message":5})", std::nullopt},
                    ErrorBodyCase{R"({"error":{"text":"x"}})", std::nullopt},
                    ErrorBodyCase{R"({"detail":"x"})", std::nullopt},
                    ErrorBodyCase{R"(["message","x"])", std::nullopt},
                    ErrorBodyCase{R"("message")", std::nullopt},
                    ErrorBodyCase{R"({"message":"x"} trailing)", std::nullopt},
                    ErrorBodyCase{R"({"message":"x"}   )", "x"},
                    ErrorBodyCase{"not json", std::nullopt},
                    // The generic reader keeps the last of two equal keys.
                    ErrorBodyCase{R"({"message":"x","message":"y"})", "y"}));

// nested(d) puts d-1 nested arrays under "x", so together with the outer object d values are open
// at the deepest point; nested(3) is {"message":"deep","x":[[]]}. At 128 the whole body fails to
// parse and no message is found.
TEST(ErrorBodyDepth, AcceptsUpTo127OpenValuesAndNoMore) {
    const auto nested = [](int depth) {
        return R"({"message":"deep","x":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_EQ(extract_error_message(nested(127)), "deep");
    EXPECT_EQ(extract_error_message(nested(128)), std::nullopt);
}

// Only 401 and 403 map to Validation and only 404 to NotFound. Every other status listed, whether
// 1xx, 3xx, other 4xx or 5xx, maps to InvalidResponse.
TEST(BackendErrorKind, MapsEachStatus) {
    const std::pair<std::uint16_t, AppError::Kind> cases[] = {
        {401, AppError::Kind::Validation},      {402, AppError::Kind::InvalidResponse},
        {403, AppError::Kind::Validation},      {404, AppError::Kind::NotFound},
        {400, AppError::Kind::InvalidResponse}, {429, AppError::Kind::InvalidResponse},
        {500, AppError::Kind::InvalidResponse}, {301, AppError::Kind::InvalidResponse},
        {100, AppError::Kind::InvalidResponse}, {599, AppError::Kind::InvalidResponse},
    };
    for (const auto& [status, kind] : cases) EXPECT_EQ(backend_error_kind(status), kind) << status;
}

// Gives the page record's JSON text, so each decoding case compares whole documents.
std::string page_json(const products::ProductDetails& details) {
    std::string out;
    details.serialize(out);
    return out;
}

struct DecodeCase {
    const char* name;
    std::string body;
    // Set to the page JSON the body must produce.
    std::optional<std::string> page;  // none: the body must not decode
};

class BackendProductDecoding : public testing::TestWithParam<DecodeCase> {};

// Decoding is two steps, parse_backend_product and then product_from_backend. Only the first can
// refuse a body, and its error text is shown on failure.
TEST_P(BackendProductDecoding, GivesThePageRecordOrRefuses) {
    auto product = parse_backend_product(GetParam().body);
    if (!GetParam().page) {
        EXPECT_FALSE(product.has_value()) << GetParam().body;
        return;
    }
    ASSERT_TRUE(product.has_value()) << product.error();
    EXPECT_EQ(page_json(product_from_backend(*std::move(product))), *GetParam().page);
}

// The page for a body carrying only id "1" and name "A", with every optional field null and both
// lists empty.
const std::string kMinimalPage =
    R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";

// The first barcode becomes the summary barcode and the rest become additional barcodes, kept
// exactly as sent, empty strings included. Blank image addresses are dropped, the others trimmed,
// and the first one left is primary. An amount must be a plain integer that fits in 64 bits; the
// smallest value passes, while 2^63, a fraction or an exponent fails. The array form takes seven
// or eight items, with the price as a two-item array in the fifth place and images in the eighth.
// Unlike the error-body reader, a repeated key is refused, even after a null.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BackendProductDecoding,
    testing::Values(
        DecodeCase{"only_id_and_name", R"({"id":"1","name":"A"})", kMinimalPage},
        DecodeCase{
            "nulls_for_optional_values",
            R"({"id":"1","name":"A","sku":null,"price":null,"category":null,"description":null})",
            kMinimalPage},
        DecodeCase{"unknown_keys_skipped",
                   R"({"x":{"y":[1,2,{"z":null}]},"id":"1","name":"A","w":1.5})", kMinimalPage},
        DecodeCase{
            "every_field",
            R"({"id":"42","name":"Молоко \"Деревенское\"","sku":"MLK-1","barcodes":["4600000000000","4600000000017"],)"
            R"("price":{"currency":"RUB","amountMinorUnits":-9223372036854775808},"category":"Молочное",)"
            R"("description":"Свежее","images":["https://img/1.png","https://img/2.png"]})",
            R"({"summary":{"id":"42","name":"Молоко \"Деревенское\"","sku":"MLK-1","barcode":"4600000000000",)"
            R"("price":{"currency":"RUB","amountMinorUnits":-9223372036854775808},"category":"Молочное",)"
            R"("primaryImage":{"url":"https://img/1.png","isPrimary":true}},"description":"Свежее",)"
            R"("images":[{"url":"https://img/1.png","isPrimary":true},{"url":"https://img/2.png","isPrimary":false}],)"
            R"("additionalBarcodes":["4600000000017"]})"},
        DecodeCase{
            "barcodes_kept_as_sent", R"({"id":"1","name":"A","barcodes":[" 46 ","","46"]})",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":" 46 ","price":null,"category":null,)"
            R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":["","46"]})"},
        DecodeCase{
            "blank_image_dropped_and_addresses_trimmed",
            R"({"id":"1","name":"A","images":["   "," https://img/a.png ","https://img/b.png"]})",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
            R"("primaryImage":{"url":"https://img/a.png","isPrimary":true}},"description":null,)"
            R"("images":[{"url":"https://img/a.png","isPrimary":true},{"url":"https://img/b.png","isPrimary":false}],)"
            R"("additionalBarcodes":[]})"},
        DecodeCase{
            "empty_texts_are_values", R"({"id":"","name":"","sku":""})",
            R"({"summary":{"id":"","name":"","sku":"","barcode":null,"price":null,"category":null,)"
            R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})"},
        DecodeCase{
            "array_form_of_seven", R"(["1","A",null,[],["RUB",500],null,null])",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":{"currency":"RUB",)"
            R"("amountMinorUnits":500},"category":null,"primaryImage":null},"description":null,"images":[],)"
            R"("additionalBarcodes":[]})"},
        DecodeCase{
            "array_form_of_eight", R"(["1","A",null,[],null,null,null,["https://img/a.png"]])",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
            R"("primaryImage":{"url":"https://img/a.png","isPrimary":true}},"description":null,)"
            R"("images":[{"url":"https://img/a.png","isPrimary":true}],"additionalBarcodes":[]})"},
        DecodeCase{"trailing_white_space", "{\"id\":\"1\",\"name\":\"A\"} \t\r\n", kMinimalPage},
        DecodeCase{"barcodes_null", R"({"id":"1","name":"A","barcodes":null})", std::nullopt},
        DecodeCase{"images_null", R"({"id":"1","name":"A","images":null})", std::nullopt},
        DecodeCase{"barcode_not_a_string", R"({"id":"1","name":"A","barcodes":["1",2]})",
                   std::nullopt},
        DecodeCase{"amount_with_zero_fraction",
                   R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":500.0}})",
                   std::nullopt},
        DecodeCase{"amount_with_exponent",
                   R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":5e2}})",
                   std::nullopt},
        DecodeCase{
            "amount_beyond_64_bits",
            R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":9223372036854775808}})",
            std::nullopt},
        DecodeCase{"money_without_currency",
                   R"({"id":"1","name":"A","price":{"amountMinorUnits":5}})", std::nullopt},
        DecodeCase{"money_array_of_three", R"({"id":"1","name":"A","price":["RUB",5,1]})",
                   std::nullopt},
        DecodeCase{"missing_name", R"({"id":"1"})", std::nullopt},
        DecodeCase{"null_name", R"({"id":"1","name":null})", std::nullopt},
        DecodeCase{"number_for_id", R"({"id":1,"name":"A"})", std::nullopt},
        DecodeCase{"duplicate_key", R"({"id":"1","name":"A","id":"2"})", std::nullopt},
        DecodeCase{"duplicate_after_null", R"({"id":"1","name":"A","sku":null,"sku":"x"})",
                   std::nullopt},
        DecodeCase{"array_form_of_six", R"(["1","A",null,[],null,null])", std::nullopt},
        DecodeCase{"array_form_of_nine", R"(["1","A",null,[],null,null,null,[],1])", std::nullopt},
        DecodeCase{"trailing_characters", R"({"id":"1","name":"A"} x)", std::nullopt},
        DecodeCase{"empty_body", "", std::nullopt}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
