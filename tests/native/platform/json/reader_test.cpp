#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "case_printing.h"

namespace {

using support::PrintTo;

// 2^1024 - 2^970, written out.
const std::string HALFWAY_PAST_MAX =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775"
    "8720709633028641669288791094655554785194040263065748867150582068190890200070838367627385484581"
    "7711531764475730270069855571366959622842914819860834936475292719074168444365510704342711559699"
    "508093042880177904174497792";

struct FaultCase {
    std::string document;
    std::string text;
    static constexpr auto key = &FaultCase::document;
};

class ReaderFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ReaderFault, ReportsDescriptionAndPosition) {
    const auto& [document, text] = GetParam();
    const auto value = json::parse_value(document);
    ASSERT_FALSE(value.has_value()) << document;
    EXPECT_EQ(value.error().text(), text) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ReaderFault,
    testing::Values(FaultCase{"", "EOF while parsing a value at line 1 column 0"},
                    FaultCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
                    FaultCase{"<html>", "expected value at line 1 column 1"},
                    FaultCase{"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
                    FaultCase{"[1] x", "trailing characters at line 1 column 5"},
                    FaultCase{"1 2", "trailing characters at line 1 column 3"},
                    FaultCase{"[", "EOF while parsing a list at line 1 column 1"},
                    FaultCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
                    FaultCase{"[1,", "EOF while parsing a value at line 1 column 3"},
                    FaultCase{"[1,2,]", "trailing comma at line 1 column 6"},
                    FaultCase{"[,1]", "expected value at line 1 column 2"},
                    FaultCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                    FaultCase{"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
                    FaultCase{"{", "EOF while parsing an object at line 1 column 1"},
                    FaultCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
                    FaultCase{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
                    FaultCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                    FaultCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                    FaultCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                    FaultCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                    FaultCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
                    FaultCase{"{1:2}", "key must be a string at line 1 column 2"},
                    FaultCase{"{,\"a\":1}", "key must be a string at line 1 column 2"},
                    FaultCase{"nul", "EOF while parsing a value at line 1 column 3"},
                    FaultCase{"nulx", "expected ident at line 1 column 4"},
                    FaultCase{"[truE]", "expected ident at line 1 column 5"},
                    FaultCase{"falsy", "expected ident at line 1 column 5"}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReaderFault,
    testing::Values(
        FaultCase{"01", "invalid number at line 1 column 2"},
        FaultCase{"-01", "invalid number at line 1 column 3"},
        FaultCase{"-", "EOF while parsing a value at line 1 column 1"},
        FaultCase{"-a", "invalid number at line 1 column 2"},
        FaultCase{"[-]", "invalid number at line 1 column 3"},
        FaultCase{"1.", "EOF while parsing a value at line 1 column 2"},
        FaultCase{"1.a", "invalid number at line 1 column 3"},
        FaultCase{"[1.]", "invalid number at line 1 column 4"},
        FaultCase{"1e", "EOF while parsing a value at line 1 column 2"},
        FaultCase{"1e+", "EOF while parsing a value at line 1 column 3"},
        FaultCase{"1ex", "invalid number at line 1 column 3"},
        FaultCase{"1e309", "number out of range at line 1 column 5"},
        FaultCase{"[-1e309]", "number out of range at line 1 column 7"},
        // Exactly halfway between the largest double and 2^1024: it rounds away to infinity.
        FaultCase{HALFWAY_PAST_MAX, "number out of range at line 1 column 309"},
        // An exponent past 32 bits is refused at the digit that overflows it.
        FaultCase{"1e99999999999", "number out of range at line 1 column 12"},
        FaultCase{"-1.5e99999999999", "number out of range at line 1 column 15"},
        // An integer past 64 bits goes on as a double, fraction included.
        FaultCase{"1" + std::string(400, '0') + ".5", "number out of range at line 1 column 403"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, ReaderFault,
    testing::Values(
        FaultCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        FaultCase{"\"\\", "EOF while parsing a string at line 1 column 2"},
        FaultCase{"\"a\\x\"", "invalid escape at line 1 column 4"},
        FaultCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        // A bad hex digit is reported after the four digits of its escape.
        FaultCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        FaultCase{"\"\\u00G0\"", "invalid escape at line 1 column 7"},
        FaultCase{"\"\\uG000\"", "invalid escape at line 1 column 7"},
        FaultCase{"\"\\uD800\\uDG00\"", "invalid escape at line 1 column 13"},
        FaultCase{"\"\\u12\"}", "invalid escape at line 1 column 7"},
        FaultCase{"[\"\\uDC00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        FaultCase{"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
        FaultCase{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        FaultCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        FaultCase{"\"\\uD800\\uDBFF\"", "lone leading surrogate in hex escape at line 1 column 13"},
        FaultCase{"\"\\uD800", "EOF while parsing a string at line 1 column 7"},
        FaultCase{
            "\"a\x01\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        FaultCase{
            "\"a\nb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        FaultCase{"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        FaultCase{"{\"\xC3\":1}", "invalid unicode code point at line 1 column 4"},
        // A surrogate written in UTF-8 is not UTF-8.
        FaultCase{"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        // The bytes are checked when the string closes, after its escapes.
        FaultCase{"\"\xFF\\q\"", "invalid escape at line 1 column 4"}));

std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReaderDepth, AcceptsTheLimitAndRefusesOneMore) {
    EXPECT_TRUE(json::parse_value(nested_arrays(json::MAX_DEPTH)).has_value());
    const auto deeper = json::parse_value(nested_arrays(json::MAX_DEPTH + 1));
    ASSERT_FALSE(deeper.has_value());
    EXPECT_EQ(deeper.error().text(), "recursion limit exceeded at line 1 column 128");

    const auto objects = json::parse_value(std::string(64, '[') + std::string(64, '{'));
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().text(), "key must be a string at line 1 column 66");

    std::string mixed;
    for (int i = 0; i < 64; ++i) mixed += "{\"a\":[";
    const auto too_deep = json::parse_value(mixed);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error().text(),
              "recursion limit exceeded at line 1 column " + std::to_string(63 * 6 + 6));
}

// Far more siblings than may be open at once: each closed array or object must give its depth
// back, or a long enough list of them reads as too deep.
constexpr int SIBLINGS = 3 * json::MAX_DEPTH;

// "[e,e,...]" or "{"k0":e,"k1":e,...}" with SIBLINGS elements, and the tree it reads as.
std::pair<std::string, json::Value> siblings_in_array(const std::string& element,
                                                      const json::Value& value) {
    std::string document = "[";
    json::Array items;
    for (int i = 0; i < SIBLINGS; ++i) {
        document += (i == 0 ? "" : ",") + element;
        items.push_back(value);
    }
    return {document + "]", json::Value(std::move(items))};
}

std::pair<std::string, json::Value> siblings_as_members(const std::string& element,
                                                        const json::Value& value) {
    std::string document = "{";
    json::Object members;
    for (int i = 0; i < SIBLINGS; ++i) {
        const std::string key = "k" + std::to_string(i);
        document += (i == 0 ? "\"" : ",\"") + key + "\":" + element;
        members.insert_or_assign(key, value);
    }
    return {document + "}", json::Value(std::move(members))};
}

// The siblings inside `levels` arrays, so that each of them stands `levels` deeper.
std::pair<std::string, json::Value> nested_in_arrays(int levels,
                                                     std::pair<std::string, json::Value> inner) {
    auto [document, value] = std::move(inner);
    for (int i = 0; i < levels; ++i) {
        document = "[" + document + "]";
        value = json::Value(json::Array{std::move(value)});
    }
    return {document, value};
}

struct SiblingCase {
    const char* name;
    std::pair<std::string, json::Value> document_and_tree;
};

class ReaderSiblings : public testing::TestWithParam<SiblingCase> {};

TEST_P(ReaderSiblings, ReadWhole) {
    const auto& [document, expected] = GetParam().document_and_tree;
    const auto value = json::parse_value(document);
    ASSERT_TRUE(value.has_value()) << value.error().text();
    EXPECT_EQ(*value, expected);
}

const json::Value EMPTY_OBJECT{json::Object{}};
const json::Value EMPTY_ARRAY{json::Array{}};

INSTANTIATE_TEST_SUITE_P(
    Depth, ReaderSiblings,
    testing::Values(
        SiblingCase{"objects in an array", siblings_in_array("{}", EMPTY_OBJECT)},
        SiblingCase{"arrays in an array", siblings_in_array("[]", EMPTY_ARRAY)},
        SiblingCase{"objects as members", siblings_as_members("{}", EMPTY_OBJECT)},
        SiblingCase{"arrays as members", siblings_as_members("[]", EMPTY_ARRAY)},
        SiblingCase{
            "siblings holding siblings",
            siblings_in_array(R"({"a":[{},[]],"b":{"c":{}}})",
                              json::Value(json::Object{
                                  {"a", json::Value(json::Array{EMPTY_OBJECT, EMPTY_ARRAY})},
                                  {"b", json::Value(json::Object{{"c", EMPTY_OBJECT}})}}))},
        // Every sibling opens the last level allowed.
        SiblingCase{"objects at the limit",
                    nested_in_arrays(json::MAX_DEPTH - 2, siblings_in_array("{}", EMPTY_OBJECT))},
        SiblingCase{
            "members at the limit",
            nested_in_arrays(json::MAX_DEPTH - 2, siblings_as_members("[]", EMPTY_ARRAY))}));

struct ValueCase {
    std::string document;
    json::Value expected;
    static constexpr auto key = &ValueCase::document;
};

class ReaderValue : public testing::TestWithParam<ValueCase> {};

TEST_P(ReaderValue, BuildsTheTree) {
    const auto& [document, expected] = GetParam();
    const auto value = json::parse_value(document);
    ASSERT_TRUE(value.has_value()) << document << ": " << value.error().text();
    EXPECT_EQ(*value, expected) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReaderValue,
    testing::Values(
        ValueCase{" \t\r\nnull \n", json::Value()}, ValueCase{"true", json::Value(true)},
        ValueCase{"[false,[],{}]", json::Value(json::Array{false, json::Array{}, json::Object{}})},
        ValueCase{"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\u041f\\uD83D\\uDE00\"",
                  json::Value(std::string("a\"\\/\b\f\n\r\t") + '\0' + "é\u041f\U0001F600")},
        ValueCase{"\"Привет\"", json::Value("Привет")},
        // Escapes in keys are resolved; a key given twice keeps its last value.
        ValueCase{"{\"b\":1,\"\\u0061\":2,\"b\":3}",
                  json::Value(json::Object{{"a", std::uint64_t{2}}, {"b", std::uint64_t{3}}})}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, ReaderValue,
    testing::Values(
        ValueCase{"0", json::Value(std::uint64_t{0})},
        ValueCase{"18446744073709551615", json::Value(std::numeric_limits<std::uint64_t>::max())},
        ValueCase{"18446744073709551616", json::Value(18446744073709551616.0)},
        ValueCase{"-1", json::Value(std::int64_t{-1})},
        ValueCase{"-9223372036854775808", json::Value(std::numeric_limits<std::int64_t>::min())},
        ValueCase{"-9223372036854775809", json::Value(-9223372036854775809.0)},
        ValueCase{"1.5", json::Value(1.5)}, ValueCase{"1E2", json::Value(100.0)},
        ValueCase{"-2.5e-3", json::Value(-0.0025)},
        ValueCase{"0.30000000000000004", json::Value(0.30000000000000004)},
        ValueCase{"9007199254740993.0", json::Value(9007199254740992.0)},
        ValueCase{"4.9e-324", json::Value(std::numeric_limits<double>::denorm_min())},
        ValueCase{"1.7976931348623157e308", json::Value(std::numeric_limits<double>::max())},
        ValueCase{"17976931348623158079372897140530341507993413271003782693617377898044496829276475"
                  "09466490179775872070963302864166928879109465555478519404026306574886715058206819"
                  "08902000708383676273854845817711531764475730270069855571366959622842914819860834"
                  "936475292719074168444365510704342711559699508093042880177904174497791",
                  json::Value(std::numeric_limits<double>::max())},
        ValueCase{"1e-400", json::Value(0.0)}, ValueCase{"0e99999999999", json::Value(0.0)},
        ValueCase{"0.000e99999999999", json::Value(0.0)},
        // Long mantissas are read whole, so their digits and the exponent offset each other.
        ValueCase{"1" + std::string(400, '0') + "e-400", json::Value(1.0)},
        ValueCase{"0." + std::string(400, '0') + "1e400", json::Value(0.1)},
        ValueCase{"1e-99999999999", json::Value(0.0)}));

TEST(ReaderNumbers, NegativeZerosStayNegativeDoubles) {
    for (const char* document : {"-0", "-0.0", "-1e-400", "-1e-99999999999"}) {
        const auto value = json::parse_value(document);
        ASSERT_TRUE(value.has_value()) << document;
        const auto* x = std::get_if<double>(&value->storage());
        ASSERT_NE(x, nullptr) << document;
        EXPECT_EQ(*x, 0.0) << document;
        EXPECT_TRUE(std::signbit(*x)) << document;
    }
}

}  // namespace
