// The web-platform-tests URL data files, read at test time, driven through one loop each.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json/reader.h"
#include "platform/url/url.h"

namespace {

using url::ParseError;
using url::Url;

// Reads a file under KTS_TESTDATA_DIR/url. A missing or malformed file records a failure and
// yields an empty array, so the callers' count checks fail instead of the test crashing.
json::Value load(std::string_view name) {
    const std::string path = std::string(KTS_TESTDATA_DIR) + "/url/" + std::string(name);
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::expected<json::Value, json::Error> value = json::parse_value(text.str());
    EXPECT_TRUE(value) << path << ": " << value.error().text();
    return value.value_or(json::Array{});
}

// Returns "" both when the key is absent and when its value is not a string, so an absent
// component and an empty one compare the same.
std::string member(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    return value != nullptr && value->as_string() != nullptr ? *value->as_string() : std::string();
}

// Cases the data expects to pass that ICU 72's UTS #46 rejects, by input, with the reason.
const std::map<std::string, std::string_view, std::less<>> KNOWN_ICU_DIFFERENCES = [] {
    // Each listed input may be missing or wrong without failing the test. Because the test also
    // requires the number of matches to equal this list's size, an entry whose input no longer
    // appears in the data does fail it.
    constexpr std::string_view mapped_label =
        "ICU 72 reports an invalid ACE label: xn--pokxncvks decodes to circled and squared "
        "characters that UTS #46 maps, so the label is not valid; the data keeps the ASCII host";
    constexpr std::string_view empty_label =
        "ICU 72 reports an invalid ACE label for \"xn--\", whose Punycode part is empty; the data "
        "keeps the ASCII host";
    return std::map<std::string, std::string_view, std::less<>>{
        {"http://a.b.c.xn--pokxncvks", mapped_label},
        {"http://10.0.0.xn--pokxncvks", mapped_label},
        {"http://a.b.c.XN--pokxncvks", mapped_label},
        {"http://a.b.c.Xn--pokxncvks", mapped_label},
        {"http://10.0.0.XN--pokxncvks", mapped_label},
        {"http://10.0.0.xN--pokxncvks", mapped_label},
        {"file://xn--/p", empty_label},
        {"https://xn--/", empty_label},
    };
}();

// The URL API's view of a record, as the data's keys name it.
std::map<std::string, std::string> components(const Url& u) {
    // Without a port, host has no colon; for example, host h with port 8080 gives host "h:8080"
    // and port "8080".
    const std::string port = u.port() ? std::to_string(*u.port()) : std::string();
    const std::optional<std::string_view> query = u.query();
    const std::optional<std::string_view> fragment = u.fragment();
    // search and hash are empty both when the query or fragment is absent and when it is empty, as
    // the URL API getters read them.
    return {
        {"href", u.href()},
        {"protocol", std::string(u.scheme()) + ":"},
        {"username", std::string(u.username())},
        {"password", std::string(u.password())},
        {"host", std::string(u.host()) + (port.empty() ? "" : ":" + port)},
        {"hostname", std::string(u.host())},
        {"port", port},
        {"pathname", std::string(u.path())},
        {"search", query && !query->empty() ? "?" + std::string(*query) : std::string()},
        {"hash", fragment && !fragment->empty() ? "#" + std::string(*fragment) : std::string()},
    };
}

// What went wrong with one case, or nothing.
std::optional<std::string> check_case(const json::Value& test) {
    // A base that fails to parse is reported as this case's fault, not skipped.
    const std::string input = member(test, "input");
    const json::Value* base_text = test.find("base");
    std::optional<Url> base;
    if (base_text != nullptr && base_text->as_string() != nullptr) {
        std::expected<Url, ParseError> parsed_base = Url::parse(*base_text->as_string());
        if (!parsed_base)
            return "the base fails: " + std::string(url::to_string(parsed_base.error()));
        base = std::move(*parsed_base);
    }
    const std::expected<Url, ParseError> parsed = Url::parse(input, base ? &*base : nullptr);
    const json::Value* failure = test.find("failure");
    // A case marked as a failure passes only if parsing fails, and its components are not
    // compared.
    if (failure != nullptr && failure->as_bool() != nullptr && *failure->as_bool()) {
        if (parsed) return "parsed as " + parsed->href() + ", expected a failure";
        return std::nullopt;
    }
    if (!parsed) return "failed with \"" + std::string(url::to_string(parsed.error())) + "\"";
    std::string faults;
    // Every mismatching component is collected, so one message lists them all, separated by "; ".
    for (const auto& [key, actual] : components(*parsed)) {
        const std::string expected = member(test, key);
        if (actual != expected)
            faults += key + " is \"" + actual + "\", expected \"" + expected + "\"; ";
    }
    // The href must read back as itself.
    std::expected<Url, ParseError> again = Url::parse(parsed->href());
    // Reparsing the serialized href must give a Url equal under Url's own equality, which catches
    // a record that disagrees with its own href.
    if (!again || *again != *parsed) faults += "the href does not parse back to the same URL";
    if (faults.empty()) return std::nullopt;
    return faults;
}

TEST(UrlTestData, EveryCaseGivesItsHrefComponentsOrFailure) {
    const json::Value data = load("urltestdata.json");
    ASSERT_NE(data.as_array(), nullptr);
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t known_seen = 0;
    for (const json::Value& test : *data.as_array()) {
        if (test.as_object() == nullptr) continue;  // comments are strings
        ++total;
        const std::string input = member(test, "input");
        const std::optional<std::string> fault = check_case(test);
        const auto known = KNOWN_ICU_DIFFERENCES.find(input);
        // A known difference never fails the test. Its note is printed, and if the case now passes
        // it is counted and flagged.
        if (known != KNOWN_ICU_DIFFERENCES.end()) {
            ++known_seen;
            std::cout << "known ICU 72 difference: " << testing::PrintToString(input) << ": "
                      << known->second << (fault ? "" : " (now passes: drop it from the list)")
                      << "\n";
            if (!fault) ++passed;
            continue;
        }
        if (!fault) {
            ++passed;
            continue;
        }
        ADD_FAILURE() << testing::PrintToString(input) << " against "
                      << testing::PrintToString(member(test, "base")) << ": " << *fault;
    }
    std::cout << "urltestdata.json: " << passed << " of " << total << " cases pass\n";
    // The total pins the size of the data file, so a changed or partly read file shows up even
    // when every read case passed.
    EXPECT_EQ(total, 891u);
    EXPECT_EQ(known_seen, KNOWN_ICU_DIFFERENCES.size());
}

// Each input is parsed in the query and in the fragment of a special URL; the data's "utf-8"
// output is what both must hold.
TEST(PercentEncodingData, Utf8OutputInQueryAndFragment) {
    const json::Value data = load("percent-encoding.json");
    ASSERT_NE(data.as_array(), nullptr);
    std::size_t cases = 0;
    for (const json::Value& test : *data.as_array()) {
        if (test.as_object() == nullptr) continue;
        ++cases;
        const std::string input = member(test, "input");
        const json::Value* output = test.find("output");
        ASSERT_NE(output, nullptr);
        const std::string expected = member(*output, "utf-8");
        // The same input goes into both the query and the fragment, so both percent-encode sets
        // are checked against the one expected output. Only those two components are compared
        // afterwards.
        std::expected<Url, ParseError> parsed =
            Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        ASSERT_TRUE(parsed) << testing::PrintToString(input);
        EXPECT_EQ(parsed->query(), expected) << testing::PrintToString(input);
        EXPECT_EQ(parsed->fragment(), expected) << testing::PrintToString(input);
    }
    EXPECT_EQ(cases, 7u);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The application/x-www-form-urlencoded parser of the URL Standard, only to read back what the
// serializer wrote.
Pairs parse_form(std::string_view query) {
    // Decoding as the form parser does it: "+" becomes a space, "%" followed by two hex digits
    // becomes that byte, and any other "%" is kept as it is.
    const auto decode = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out +=
                    static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    Pairs pairs;
    std::size_t start = 0;
    // The <= lets the loop read an empty last sequence after a trailing "&". The loop ends once
    // start passes the size, and empty sequences are skipped, so "a=1&&b" gives two pairs.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view sequence = query.substr(start, end - start);
        if (!sequence.empty()) {
            // Without "=", the whole sequence is the name and the value is empty, so "a" gives
            // ("a", "").
            const std::size_t equals = sequence.find('=');
            const std::string_view name = sequence.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
            pairs.emplace_back(decode(name), decode(value));
        }
        start = end + 1;
    }
    return pairs;
}

// Only the serializer direction applies here: each case's output pairs are serialized into a
// query and must read back as the same pairs, written with nothing but the serializer's bytes.
TEST(UrlencodedParserData, SerializedPairsReadBack) {
    const json::Value data = load("urlencoded-parser-data.json");
    ASSERT_NE(data.as_array(), nullptr);
    std::size_t cases = 0;
    for (const json::Value& test : *data.as_array()) {
        const json::Value* output = test.find("output");
        ASSERT_NE(output, nullptr);
        ASSERT_NE(output->as_array(), nullptr);
        ++cases;
        Pairs pairs;
        for (const json::Value& pair : *output->as_array()) {
            ASSERT_NE(pair.as_array(), nullptr);
            ASSERT_EQ(pair.as_array()->size(), 2u);
            pairs.emplace_back(*(*pair.as_array())[0].as_string(),
                               *(*pair.as_array())[1].as_string());
        }
        // The views point into pairs, which outlives the append call.
        std::vector<std::pair<std::string_view, std::string_view>> views(pairs.begin(),
                                                                         pairs.end());
        // A fresh URL without a query for every case, so the query holds only this case's
        // serialized pairs.
        Url url = *Url::parse("https://h/");
        url.append_query_pairs(views);
        const std::string query(url.query().value_or("<none>"));
        EXPECT_EQ(parse_form(query), pairs) << member(test, "input") << " as " << query;
        // Besides the bytes form_urlencode keeps, the serializer may write only "+", "%" and the
        // "&" and "=" separators. Any other byte in the query is a raw byte the serializer let
        // through.
        EXPECT_EQ(query.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._+%&="),
                  std::string::npos)
            << query;
    }
    // The count pins the data file, as in the other two tests.
    EXPECT_EQ(cases, 35u);
}

}  // namespace
