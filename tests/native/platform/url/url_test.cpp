/*
 * Tests Url's parsing, its relative joining, error kinds and their texts, serialization and
 * component accessors. It also tests the helpers that build request URLs: encoding one path
 * segment, pushing it onto a path, form-urlencoding, and appending query pairs. Most groups are
 * parameterized suites of input and expected text. parse_or_fail records a failure instead of
 * stopping, so one bad case does not stop the rest.
 */
#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_printing.h"

namespace {

using support::PrintTo;
using url::ParseError;
using url::Url;

Url parse_or_fail(std::string_view text) {
    std::expected<Url, ParseError> parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << url::to_string(parsed.error());
    // On failure, the URL parsed from "invalid:" is returned so the caller can carry on; the
    // streamed error is only evaluated when the expectation fails.
    return parsed.value_or(*Url::parse("invalid:"));
}

struct JoinCase {
    std::string base;
    std::string reference;
    std::string expected;
    friend void PrintTo(const JoinCase& c, std::ostream* os) {
        *os << testing::PrintToString(c.base) << " + " << testing::PrintToString(c.reference);
    }
};

class Join : public testing::TestWithParam<JoinCase> {};

TEST_P(Join, ResolvesTheReferenceAgainstTheBase) {
    const Url base = parse_or_fail(GetParam().base);
    // A failed join stops this case with the error's text, before href() is read from an empty
    // result.
    std::expected<Url, ParseError> joined = base.join(GetParam().reference);
    ASSERT_TRUE(joined) << url::to_string(joined.error());
    EXPECT_EQ(joined->href(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Join,
    testing::Values(
        // A base ending in "/" takes the reference under its path.
        JoinCase{"https://api.example/api/remap/1.2/", "entity/product",
                 "https://api.example/api/remap/1.2/entity/product"},
        // Without the slash the last segment is replaced.
        JoinCase{"https://api.example/api/remap/1.2", "entity/product",
                 "https://api.example/api/remap/entity/product"},
        // A trailing space before the appended "/" stays in the path as %20.
        JoinCase{"https://api.example/api/remap/1.2 /", "entity/product",
                 "https://api.example/api/remap/1.2%20/entity/product"},
        // The "/" appended to a query lands in the query: the path loses its last segment, and
        // the joined URL has no query.
        JoinCase{"https://api.example/api/remap/1.2?x=1/", "entity/product",
                 "https://api.example/api/remap/entity/product"},
        JoinCase{"https://backend.example/", "api/products/by-barcode/",
                 "https://backend.example/api/products/by-barcode/"},
        // User information, port and the base's directory stay; query and fragment go.
        JoinCase{"http://u:p@backend.example:8080/shop/v1/?q=1#top", "api/products/by-barcode/",
                 "http://u:p@backend.example:8080/shop/v1/api/products/by-barcode/"},
        JoinCase{"https://backend.example/a/b/", "../c", "https://backend.example/a/c"},
        JoinCase{"https://backend.example/a/b/", "/root", "https://backend.example/root"},
        JoinCase{"https://backend.example/a/b/", "//other.example/x", "https://other.example/x"},
        JoinCase{"https://backend.example/a/b/", "?only=query",
                 "https://backend.example/a/b/?only=query"},
        JoinCase{"https://backend.example/a/b/", "http://absolute.example",
                 "http://absolute.example/"}));

struct ErrorCase {
    std::string input;
    std::string base;  // empty: none
    ParseError expected;
    friend void PrintTo(const ErrorCase& c, std::ostream* os) {
        *os << testing::PrintToString(c.input) << " on " << testing::PrintToString(c.base);
    }
};

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, FailWithTheirKind) {
    const ErrorCase& c = GetParam();
    // An empty base means a plain parse. Otherwise the input is joined onto the parsed base, which
    // is the only route to RelativeUrlWithCannotBeABaseBase here.
    std::expected<Url, ParseError> parsed = [&] {
        if (c.base.empty()) return Url::parse(c.input);
        return parse_or_fail(c.base).join(c.input);
    }();
    // The streamed href is only evaluated when the assertion fails, that is, when parsing
    // unexpectedly succeeded.
    ASSERT_FALSE(parsed) << parsed->href();
    EXPECT_EQ(parsed.error(), c.expected) << url::to_string(parsed.error());
}

// Ports above 65535, including a 20-digit one, and a port containing a letter are all InvalidPort.
// A part above 255, a single number of 2^32 or more, or a fifth part make the host an
// InvalidIpv4Address.
INSTANTIATE_TEST_SUITE_P(
    Cases, Errors,
    testing::Values(ErrorCase{"/", "", ParseError::RelativeUrlWithoutBase},
                    ErrorCase{"backend.example/api", "", ParseError::RelativeUrlWithoutBase},
                    ErrorCase{"", "", ParseError::RelativeUrlWithoutBase},
                    ErrorCase{"entity/product", "mailto:shop@example.org",
                              ParseError::RelativeUrlWithCannotBeABaseBase},
                    ErrorCase{"api/products/by-barcode/", "data:text/plain,x",
                              ParseError::RelativeUrlWithCannotBeABaseBase},
                    ErrorCase{"http://", "", ParseError::EmptyHost},
                    ErrorCase{"https://user@/path", "", ParseError::EmptyHost},
                    ErrorCase{"http://:80/", "", ParseError::EmptyHost},
                    // Soft hyphen only: UTS #46 maps it to nothing.
                    ErrorCase{"http://\u00AD/", "", ParseError::EmptyHost},
                    ErrorCase{"http://h:65536/", "", ParseError::InvalidPort},
                    ErrorCase{"http://h:99999999999999999999/", "", ParseError::InvalidPort},
                    ErrorCase{"http://h:8o/", "", ParseError::InvalidPort},
                    ErrorCase{"http://1.2.3.256/", "", ParseError::InvalidIpv4Address},
                    ErrorCase{"http://0x100000000/", "", ParseError::InvalidIpv4Address},
                    ErrorCase{"http://1.2.3.4.5/", "", ParseError::InvalidIpv4Address},
                    ErrorCase{"http://[::1/", "", ParseError::InvalidIpv6Address},
                    ErrorCase{"http://[1:2:3:4:5:6:7:8:9]/", "", ParseError::InvalidIpv6Address},
                    ErrorCase{"http://[::1::]/", "", ParseError::InvalidIpv6Address},
                    ErrorCase{"http://a<b/", "", ParseError::InvalidDomainCharacter},
                    ErrorCase{"http://a%25b/", "", ParseError::InvalidDomainCharacter},
                    ErrorCase{"sc://a b/", "", ParseError::InvalidDomainCharacter},
                    ErrorCase{"http://xn--a.example/", "", ParseError::IdnaError},
                    ErrorCase{"http://\uFDD0.example/", "", ParseError::IdnaError}));

TEST(ErrorText, IsTheFixedPhraseOfEachKind) {
    const std::pair<ParseError, std::string_view> phrases[] = {
        {ParseError::EmptyHost, "empty host"},
        {ParseError::IdnaError, "invalid international domain name"},
        {ParseError::InvalidPort, "invalid port number"},
        {ParseError::InvalidIpv4Address, "invalid IPv4 address"},
        {ParseError::InvalidIpv6Address, "invalid IPv6 address"},
        {ParseError::InvalidDomainCharacter, "invalid domain character"},
        {ParseError::RelativeUrlWithoutBase, "relative URL without a base"},
        {ParseError::RelativeUrlWithCannotBeABaseBase, "relative URL with a cannot-be-a-base base"},
        {ParseError::Overflow, "URLs more than 4 GB are not supported"},
    };
    // The phrases are compared exactly, so any change to a text in url::to_string breaks this
    // test.
    for (const auto& [error, phrase] : phrases) EXPECT_EQ(url::to_string(error), phrase);
}

struct HrefCase {
    std::string input;
    std::string expected;
    static constexpr auto key = &HrefCase::input;
};

class Serialize : public testing::TestWithParam<HrefCase> {};

TEST_P(Serialize, GivesTheHref) {
    EXPECT_EQ(parse_or_fail(GetParam().input).href(), GetParam().expected);
}

// Serialization lower-cases scheme and host, drops the default port 443 and turns a non-ASCII host
// into Punycode. It percent-encodes UTF-8 in the path, query and fragment. Outer spaces are
// trimmed and tabs and newlines removed before parsing. In 0x7f.1 the hex first part gives 127,
// and the last part, 1, fills the remaining three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Serialize,
    testing::Values(
        HrefCase{"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/"},
        HrefCase{
            "HTTPS://Backend.Example:443/Путь?запрос#якорь",
            "https://backend.example/%D0%9F%D1%83%D1%82%D1%8C?%D0%B7%D0%B0%D0%BF%D1%80%D0%BE%D1"
            "%81#%D1%8F%D0%BA%D0%BE%D1%80%D1%8C"},
        HrefCase{"  http://h/a b\t\n  ", "http://h/a%20b"},
        HrefCase{"http://h:8080", "http://h:8080/"},
        HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
        HrefCase{"http://[0:0:0:0:0:ffff:7f00:1]/", "http://[::ffff:7f00:1]/"},
        HrefCase{"file:///C|/dir/../x", "file:///C:/x"},
        // Bytes that are not UTF-8 read as U+FFFD.
        HrefCase{"http://h/\xFF", "http://h/%EF%BF%BD"}));

TEST(Accessors, SplitTheHrefIntoItsComponents) {
    // Accessors give the stored, encoded text: the password keeps %20 and the IPv6 host keeps its
    // brackets.
    const Url u = parse_or_fail("https://user:pa%20ss@[::1]:8080/a/b?q=1#frag");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.username(), "user");
    EXPECT_EQ(u.password(), "pa%20ss");
    EXPECT_EQ(u.host(), "[::1]");
    EXPECT_EQ(u.port(), 8080);
    EXPECT_EQ(u.path(), "/a/b");
    EXPECT_EQ(u.query(), "q=1");
    EXPECT_EQ(u.fragment(), "frag");
    EXPECT_FALSE(u.cannot_be_a_base());

    // A URL with an opaque path has no host or port, and its path is everything after the scheme
    // up to the "?".
    const Url opaque = parse_or_fail("mailto:shop@example.org?subject=x");
    EXPECT_EQ(opaque.host(), "");
    EXPECT_EQ(opaque.port(), std::nullopt);
    EXPECT_EQ(opaque.path(), "shop@example.org");
    EXPECT_EQ(opaque.query(), "subject=x");
    EXPECT_EQ(opaque.fragment(), std::nullopt);
    EXPECT_TRUE(opaque.cannot_be_a_base());
}

TEST(Accessors, EmptyQueryAndFragmentDifferFromNone) {
    // "?" and "#" with nothing after them give empty strings, while an absent query gives nullopt.
    const Url u = parse_or_fail("http://h/p?#");
    EXPECT_EQ(u.query(), "");
    EXPECT_EQ(u.fragment(), "");
    EXPECT_EQ(parse_or_fail("http://h/p").query(), std::nullopt);
}

struct EncodeCase {
    std::string input;
    std::string expected;
    static constexpr auto key = &EncodeCase::input;
};

class PathSegment : public testing::TestWithParam<EncodeCase> {};

TEST_P(PathSegment, EncodesEverythingButUnreserved) {
    EXPECT_EQ(url::encode_path_segment(GetParam().input), GetParam().expected);
}

// Only unreserved characters pass. "." and ".." are written as %2E and %2E%2E so they cannot act
// as dot segments, while "..." has no special meaning and stays. In an existing "%2E", the "%"
// itself becomes %25.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathSegment,
    testing::Values(
        EncodeCase{"4600000000001", "4600000000001"}, EncodeCase{"AZaz09-._~", "AZaz09-._~"},
        EncodeCase{".", "%2E"}, EncodeCase{"..", "%2E%2E"}, EncodeCase{"...", "..."},
        EncodeCase{"a/b", "a%2Fb"}, EncodeCase{"a?b#c", "a%3Fb%23c"}, EncodeCase{"50%", "50%25"},
        EncodeCase{"a b+c", "a%20b%2Bc"}, EncodeCase{"%2E", "%252E"},
        EncodeCase{"молоко", "%D0%BC%D0%BE%D0%BB%D0%BE%D0%BA%D0%BE"}, EncodeCase{"", ""}));

class PushSegment : public testing::TestWithParam<EncodeCase> {};

// The request path of a look-up: the directory is joined, the text pushed as one segment.
TEST_P(PushSegment, StaysInsideOneSegment) {
    // The joined path ends in "/", so the pushed segment fills that empty last segment instead of
    // adding another slash. "../../admin" stays one segment because each "/" becomes %2F.
    std::expected<Url, ParseError> url =
        parse_or_fail("https://backend.example/shop/").join("api/products/by-barcode/");
    ASSERT_TRUE(url);
    ASSERT_TRUE(url->push_path_segment(GetParam().input));
    EXPECT_EQ(url->href(),
              "https://backend.example/shop/api/products/by-barcode/" + GetParam().expected);
    EXPECT_EQ(url->query(), std::nullopt);
    EXPECT_EQ(url->fragment(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PushSegment,
    testing::Values(EncodeCase{"4600000000001", "4600000000001"}, EncodeCase{"..", "%2E%2E"},
                    EncodeCase{".", "%2E"}, EncodeCase{"../../admin", "..%2F..%2Fadmin"},
                    EncodeCase{"a/b?c#d", "a%2Fb%3Fc%23d"}, EncodeCase{"%2e%2E", "%252e%252E"},
                    EncodeCase{"Молоко", "%D0%9C%D0%BE%D0%BB%D0%BE%D0%BA%D0%BE"}));

TEST(PushSegmentOn, AUrlWithoutTrailingSlashAppendsAndKeepsTheQuery) {
    Url url = parse_or_fail("https://h/a?q=1#f");
    // Without a trailing slash, a "/" is added before the segment, and the query and fragment stay
    // in place.
    ASSERT_TRUE(url.push_path_segment("b c"));
    EXPECT_EQ(url.href(), "https://h/a/b%20c?q=1#f");
    EXPECT_EQ(url.path(), "/a/b%20c");
}

TEST(PushSegmentOn, AnOpaquePathFails) {
    Url url = parse_or_fail("mailto:shop@example.org");
    // The failed push reports RelativeUrlWithCannotBeABaseBase and leaves the href as it was.
    EXPECT_EQ(url.push_path_segment("x"),
              std::unexpected(ParseError::RelativeUrlWithCannotBeABaseBase));
    EXPECT_EQ(url.href(), "mailto:shop@example.org");
}

class FormUrlencode : public testing::TestWithParam<EncodeCase> {};

TEST_P(FormUrlencode, KeepsAlphanumericsAndStarDashDotUnderscore) {
    std::string out = "prefix:";
    // form_urlencode appends to out rather than replacing it, which the kept prefix shows.
    url::form_urlencode(GetParam().input, out);
    EXPECT_EQ(out, "prefix:" + GetParam().expected);
}

// A space becomes "+" and a literal "+" becomes %2B, so the two stay apart when decoded. "~" is
// encoded here even though encode_path_segment keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormUrlencode,
    testing::Values(EncodeCase{"AZaz09*-._", "AZaz09*-._"}, EncodeCase{" ", "+"},
                    EncodeCase{"+", "%2B"}, EncodeCase{"~!'()", "%7E%21%27%28%29"},
                    EncodeCase{"a=b&c", "a%3Db%26c"}, EncodeCase{"/?#%", "%2F%3F%23%25"},
                    EncodeCase{"Молоко 2", "%D0%9C%D0%BE%D0%BB%D0%BE%D0%BA%D0%BE+2"},
                    EncodeCase{"", ""}));

struct QueryCase {
    std::string base;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::string expected;
    static constexpr auto key = &QueryCase::base;
};

class QueryPairs : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryPairs, AreAppendedToTheQuery) {
    Url url = parse_or_fail(GetParam().base);
    url.append_query_pairs(GetParam().pairs);
    EXPECT_EQ(url.href(), GetParam().expected);
    // The offsets follow the new text: a fresh parse gives the same record.
    EXPECT_EQ(url, parse_or_fail(url.href()));
}

// New pairs follow any existing query after an "&", with no leading "&" when the query is empty. A
// fragment stays after the new query. No pairs at all still leaves a "?", giving an empty query.
// In the first case, "Молоко 2,5%" ends in "+2%2C5%25".
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryPairs,
    testing::Values(
        QueryCase{
            "https://api.example/api/remap/1.2/entity/product",
            {{"limit", "20"}, {"offset", "0"}, {"expand", "images"}, {"search", "Молоко 2,5%"}},
            "https://api.example/api/remap/1.2/entity/product?limit=20&offset=0&expand=images"
            "&search=%D0%9C%D0%BE%D0%BB%D0%BE%D0%BA%D0%BE+2%2C5%25"},
        QueryCase{"https://h/p?a=b", {{"c", "d"}}, "https://h/p?a=b&c=d"},
        QueryCase{"https://h/p?", {{"c", "d"}, {"e", ""}}, "https://h/p?c=d&e="},
        QueryCase{"https://h/p#frag", {{"c", "d+e"}}, "https://h/p?c=d%2Be#frag"},
        QueryCase{"https://h/p?a#frag", {{"c", "d"}}, "https://h/p?a&c=d#frag"},
        QueryCase{"https://h/p", {}, "https://h/p?"}));

}  // namespace
