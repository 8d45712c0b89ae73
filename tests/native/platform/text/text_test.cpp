/*
 * Tests the text helpers: White_Space detection checked against ICU for every code point, trimming
 * and removing white space in UTF-8 while invalid bytes stay in place, UTF-8 validation and lossy
 * decoding, full upper-casing, padded Base64, and ASCII-only case folding and comparison. Most
 * groups are value-parameterized suites of input and expected output, and the std::string literals
 * keep embedded NUL bytes in their cases.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <string_view>

#include "case_printing.h"
#include "platform/text/ascii.h"

namespace {

using support::PrintTo;

using namespace std::string_literals;
using namespace std::string_view_literals;

// Every White_Space code point, each as UTF-8.
const std::string all_white_space =
    "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
    "\u200A\u2028\u2029\u202F\u205F\u3000";

// ICU's table of the property is the reference, so a slip in our own list cannot hide.
TEST(WhiteSpace, ExactlyTheWhiteSpaceProperty) {
    // The loop covers all 0x110000 code points, surrogates included. ASSERT stops at the first
    // mismatch and prints it in hex, so a bad table gives one failure line.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool expected = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
        ASSERT_EQ(text::is_white_space(c), expected) << std::hex << static_cast<unsigned>(c);
    }
}

struct TextCase {
    std::string input;
    std::string expected;
    static constexpr auto key = &TextCase::input;
};

class Trim : public testing::TestWithParam<TextCase> {};

TEST_P(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(text::trim_white_space(GetParam().input), GetParam().expected);
}

// Invalid bytes never count as white space, even when they look like part of one. A lone 0x85 is
// kept, and "\xC2 \xA0" keeps both bytes around its space.
INSTANTIATE_TEST_SUITE_P(
    Cases, Trim,
    testing::Values(TextCase{"", ""}, TextCase{"   ", ""}, TextCase{"\t\n", ""},
                    TextCase{" milk ", "milk"}, TextCase{"  a b  ", "a b"},
                    TextCase{all_white_space + "4600" + all_white_space, "4600"},
                    TextCase{"\u00A0123\u3000", "123"},
                    // Zero-width space and the byte-order mark are not White_Space.
                    TextCase{"\u200B123\u200B", "\u200B123\u200B"},
                    TextCase{"\uFEFF123 ", "\uFEFF123"},
                    // Bytes that are not UTF-8 are kept where they stand.
                    TextCase{" \xFF ", "\xFF"}, TextCase{"\xC2 \xA0", "\xC2 \xA0"},
                    TextCase{" \xE2\x80", "\xE2\x80"}, TextCase{"\x85x", "\x85x"}));

class Remove : public testing::TestWithParam<TextCase> {};

TEST_P(Remove, RemovesWhiteSpaceEverywhere) {
    EXPECT_EQ(text::remove_white_space(GetParam().input), GetParam().expected);
}

// Only White_Space characters go. Hyphens, zero-width space and the byte-order mark stay, and
// invalid bytes stay while the space between them is removed.
INSTANTIATE_TEST_SUITE_P(Cases, Remove,
                         testing::Values(TextCase{"", ""},
                                         TextCase{"460 0000\u00A0000\n01", "460000000001"},
                                         TextCase{"a" + all_white_space + "b", "ab"},
                                         TextCase{"12-34", "12-34"},
                                         TextCase{"1\u200B2\uFEFF3", "1\u200B2\uFEFF3"},
                                         TextCase{"\xFF \xFE", "\xFF\xFE"}));

struct Utf8Case {
    std::string input;
    bool valid;
    std::string lossy;
    static constexpr auto key = &Utf8Case::input;
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

// The lossy decoder writes one U+FFFD for each maximal ill-formed subsequence. So a cut four-byte
// sequence such as F0 9F 98 gives one replacement. C0 80 or ED A0 80 give one for each byte, since
// no valid sequence can start that way.
TEST_P(Utf8, ValidatesAndReplacesEachMaximalBadSubsequence) {
    EXPECT_EQ(text::is_valid_utf8(GetParam().input), GetParam().valid);
    EXPECT_EQ(text::decode_utf8_lossy(GetParam().input), GetParam().lossy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    testing::Values(
        Utf8Case{"", true, ""}, Utf8Case{"abc", true, "abc"},
        Utf8Case{"Молоко €10 \U0001F600", true, "Молоко €10 \U0001F600"},
        Utf8Case{"\U0010FFFF\uFFFF"s, true, "\U0010FFFF\uFFFF"s}, Utf8Case{"a\0b"s, true, "a\0b"s},
        // The example of the Unicode Standard's table 3-8.
        Utf8Case{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", false,
                 "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        Utf8Case{"\xF0\x9F\x98", false, "\uFFFD"}, Utf8Case{"\xF0\x9F\x98x", false, "\uFFFDx"},
        Utf8Case{"\xC0\x80", false, "\uFFFD\uFFFD"},
        Utf8Case{"\xE0\x80\x80", false, "\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"\xED\xA0\x80", false, "\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"\xF4\x90\x80\x80", false, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"\xF5\xFF", false, "\uFFFD\uFFFD"}, Utf8Case{"\xC2", false, "\uFFFD"},
        Utf8Case{"\xE2\x82", false, "\uFFFD"}, Utf8Case{"\xC2\xA0\xC2", false, "\u00A0\uFFFD"}));

class Upper : public testing::TestWithParam<TextCase> {};

TEST_P(Upper, FullMappingOfTheRootLocale) {
    EXPECT_EQ(text::to_upper(GetParam().input), GetParam().expected);
}

// Full mapping can change the length: ß becomes SS and the fi ligature becomes two letters. An
// invalid byte comes out as U+FFFD.
INSTANTIATE_TEST_SUITE_P(Cases, Upper,
                         testing::Values(TextCase{"", ""}, TextCase{"ab1c", "AB1C"},
                                         TextCase{"RUB", "RUB"}, TextCase{"руб", "РУБ"},
                                         TextCase{"straße", "STRASSE"}, TextCase{"ﬁx", "FIX"},
                                         TextCase{"i", "I"}, TextCase{"ǆ", "Ǆ"},
                                         TextCase{"\u0390", "\u0399\u0308\u0301"},
                                         TextCase{"a\xFF", "A\uFFFD"}));

class Base64 : public testing::TestWithParam<TextCase> {};

TEST_P(Base64, StandardAlphabetWithPadding) {
    EXPECT_EQ(text::base64_encode(GetParam().input), GetParam().expected);
}

// Builds the expected output for the long case: 120000 'a' bytes encode to 40000 copies of YWFh,
// and the one byte left over gives YQ== with two padding characters.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Base64,
    testing::Values(TextCase{"", ""}, TextCase{"f", "Zg=="}, TextCase{"fo", "Zm8="},
                    TextCase{"foo", "Zm9v"}, TextCase{"foob", "Zm9vYg=="},
                    TextCase{"fooba", "Zm9vYmE="}, TextCase{"foobar", "Zm9vYmFy"},
                    TextCase{"user:pass", "dXNlcjpwYXNz"}, TextCase{"\xFF\xFE\0"s, "//4A"},
                    // Longer than one block handed to OpenSSL at a time.
                    TextCase{std::string(3 * 40000 + 1, 'a'), repeated("YWFh", 40000) + "YQ=="}));

struct CaseMatch {
    std::string text;
    std::string other;
    bool same;
    bool starts_with;
    // Prints only the two strings, so failure output stays short.
    friend void PrintTo(const CaseMatch& c, std::ostream* os) {
        *os << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.other);
    }
};

class AsciiCase : public testing::TestWithParam<CaseMatch> {};

TEST_P(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(text::same_ignoring_ascii_case(GetParam().text, GetParam().other), GetParam().same);
    EXPECT_EQ(text::same_ignoring_ascii_case(GetParam().other, GetParam().text), GetParam().same);
    EXPECT_EQ(text::starts_with_ignoring_ascii_case(GetParam().text, GetParam().other),
              GetParam().starts_with);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiCase,
    testing::Values(
        CaseMatch{"", "", true, true}, CaseMatch{"x", "", false, true},
        CaseMatch{"MoySklad", "moysklad", true, true},
        CaseMatch{"Content-Type", "content-TYPE", true, true},
        CaseMatch{"HTTP://host", "http://", false, true},
        CaseMatch{"http:", "http://", false, false}, CaseMatch{"%2E%2e", "%2e%2E", true, true},
        // Only A-Z fold: neither "@" and "`" nor "[" and "{" are a case pair.
        CaseMatch{"@[", "`{", false, false}, CaseMatch{"МОЛОКО", "молоко", false, false},
        CaseMatch{"a\0b"s, "A\0B"s, true, true}, CaseMatch{"a\0b"s, "a\0c"s, false, false}));

TEST(AsciiCase, LowersEveryCapitalAndNothingElse) {
    // Every byte value 0 to 255, including the negative char values, maps to itself except A to Z,
    // which gain 32 and become a to z.
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : byte;
        ASSERT_EQ(text::ascii_lower(byte), expected) << c;
    }
}

}  // namespace
