/*
 * Tests the helpers that produce the text forms seen in decode errors: escape_debug quotes
 * strings, format_double writes doubles and describe_unexpected names the kind of value that was
 * found. Each test compares the output with exact expected strings.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "case_printing.h"
#include "platform/json/value.h"

namespace {

using support::PrintTo;

struct TextCase {
    std::string input;
    std::string expected;
    static constexpr auto key = &TextCase::input;
};

class EscapeDebug : public testing::TestWithParam<TextCase> {};

TEST_P(EscapeDebug, EscapesLikeADebugQuotedString) {
    EXPECT_EQ(json::escape_debug(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, EscapeDebug,
    testing::Values(TextCase{"plain text, 'quoted' / ~", "plain text, 'quoted' / ~"},
                    TextCase{"a\"b\\c", "a\\\"b\\\\c"},
                    TextCase{std::string("\0\t\r\n", 4), "\\0\\t\\r\\n"},
                    TextCase{"\x01\x08\x0c\x1f\x7f", "\\u{1}\\u{8}\\u{c}\\u{1f}\\u{7f}"},
                    TextCase{"Привет, мир", "Привет, мир"},
                    // Separators other than the space, format characters, private use, unassigned.
                    TextCase{"a\u00a0b\u3000c\u2028d", "a\\u{a0}b\\u{3000}c\\u{2028}d"},
                    TextCase{"\u200b\u00ad\ufeff", "\\u{200b}\\u{ad}\\u{feff}"},
                    TextCase{"\ue000\u0378", "\\u{e000}\\u{378}"},
                    TextCase{"\U0001F600 \u00e9", "\U0001F600 \u00e9"},
                    // Combining marks are escaped wherever they stand.
                    TextCase{"e\u0301\u0439", "e\\u{301}\u0439"}, TextCase{"\u0301", "\\u{301}"},
                    // A byte that is not UTF-8 shows as the replacement character.
                    TextCase{"a\xffz", "a\ufffdz"}));

struct DoubleCase {
    double x;
    std::string expected;
    static constexpr auto key = &DoubleCase::x;
};

class FormatDouble : public testing::TestWithParam<DoubleCase> {};

// The output always has a fraction or an exponent, so whole numbers end in ".0". Plain decimal is
// used from 1e-5 up to below 1e16: 0.00001 stays plain, while 0.000001 becomes 1e-6. The exponent
// is written with no plus sign and no padding.
TEST_P(FormatDouble, WritesTheShortestRoundTripForm) {
    EXPECT_EQ(json::format_double(GetParam().x), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Doubles, FormatDouble,
    testing::Values(
        DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{1.0, "1.0"},
        DoubleCase{1.5, "1.5"}, DoubleCase{1500.0, "1500.0"}, DoubleCase{-123.456, "-123.456"},
        DoubleCase{0.1, "0.1"}, DoubleCase{0.00001, "0.00001"}, DoubleCase{-2.5e-5, "-0.000025"},
        DoubleCase{0.000001, "1e-6"}, DoubleCase{1.5e-7, "1.5e-7"},
        DoubleCase{1e15, "1000000000000000.0"}, DoubleCase{123456789012345.6, "123456789012345.6"},
        DoubleCase{1e16, "1e16"}, DoubleCase{1.2345678901234567e20, "1.2345678901234567e20"},
        DoubleCase{1e300, "1e300"}, DoubleCase{18446744073709551616.0, "1.8446744073709552e19"},
        DoubleCase{std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        DoubleCase{std::numeric_limits<double>::denorm_min(), "5e-324"}));

TEST(DescribeUnexpected, NamesEachKindOfValue) {
    // Scalars are shown with their value: integers and booleans in backticks, doubles in
    // format_double's form and strings quoted through escape_debug. Lists and maps are named only
    // by kind, without their contents.
    const std::pair<json::Value, std::string> cases[] = {
        {json::Value(), "null"},
        {json::Value(true), "boolean `true`"},
        {json::Value(false), "boolean `false`"},
        {json::Value(std::uint64_t{5}), "integer `5`"},
        {json::Value(std::int64_t{-9223372036854775807 - 1}), "integer `-9223372036854775808`"},
        {json::Value(1500.0), "floating point `1500.0`"},
        {json::Value(1e300), "floating point `1e300`"},
        {json::Value("x\"y\n"), "string \"x\\\"y\\n\""},
        {json::Value(""), "string \"\""},
        {json::Value(json::Array{json::Value(1.0)}), "sequence"},
        {json::Value(json::Object{}), "map"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(json::describe_unexpected(value), expected);
}

}  // namespace
