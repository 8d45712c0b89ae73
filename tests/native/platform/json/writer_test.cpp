/*
 * Tests the writer functions, which append JSON text to a caller's std::string, and to_string,
 * which writes a whole json::Value compactly. Expected outputs are compared exactly.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Wraps write_string so each case can compare one returned literal.
std::string string_literal(std::string_view text) {
    std::string out;
    json::write_string(text, out);
    return out;
}

TEST(WriteString, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"a\"b\\c\nd\x1f", "\"a\\\"b\\\\c\\nd\\u001f\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\0\x01\x0b\x0e\x1b", 5), "\"\\u0000\\u0001\\u000b\\u000e\\u001b\""},
        {"Привет / \x7f \U0001F600", "\"Привет / \x7f \U0001F600\""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(string_literal(text), expected);
}

// The writers add no separators between values, so placing commas is left to the caller.
TEST(WriteString, AppendsToWhatTheBufferHolds) {
    std::string out = "[";
    json::write_string("x", out);
    json::write_int(-5, out);
    json::write_bool(true, out);
    json::write_null(out);
    EXPECT_EQ(out, "[\"x\"-5truenull");
}

TEST(WriteInt, CoversTheWholeSignedRange) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0"},
        {500, "500"},
        {-1, "-1"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [n, expected] : cases) {
        std::string out;
        json::write_int(n, out);
        EXPECT_EQ(out, expected);
    }
}

// Keys come out sorted by their bytes, not in the order they were inserted: "Z" comes before
// lowercase letters, and the non-ASCII key comes last because its first byte is above every ASCII
// byte. The uint64 maximum is written in full, and doubles take the same forms as format_double.
TEST(WriteValue, IsCompactWithKeysInByteOrder) {
    const json::Value value(json::Object{
        {"b", json::Value(json::Array{json::Value(true), json::Value(), json::Value("x"),
                                      json::Value(json::Array{})})},
        {"a", json::Value(json::Object{})},
        {"Z", json::Value(std::numeric_limits<std::uint64_t>::max())},
        {"\xd0\xaf", json::Value(std::int64_t{-3})},
        {"c", json::Value(1.0)},
        {"d", json::Value(1.5e-7)},
    });
    EXPECT_EQ(
        json::to_string(value),
        "{\"Z\":18446744073709551615,\"a\":{},\"b\":[true,null,\"x\",[]],\"c\":1.0,\"d\":1.5e-7,"
        "\"\xd0\xaf\":-3}");
}

// NaN and infinity have no JSON number form, so each is written as null.
TEST(WriteValue, WritesDoublesJsonCannotHoldAsNull) {
    EXPECT_EQ(
        json::to_string(json::Value(json::Array{
            json::Value(std::nan("")), json::Value(std::numeric_limits<double>::infinity())})),
        "[null,null]");
}

}  // namespace
