/*
 * Tests json::decode against records described by json::RecordTable specializations, where each
 * table gives the type's name for error texts and an ordered list of fields, with field_or_default
 * marking fields that may be absent. Documents come in two forms: an object, whose keys may appear
 * in any order, and an array, whose elements are matched to the table's fields by position.
 * Parameterized cases check either the decoded record or the exact error text, including its line
 * and column. Further tests check how nesting depth is counted, long runs of sibling values, and
 * where the string scanner stops at every byte offset.
 */
#include "platform/json/record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "case_printing.h"

namespace {

using support::PrintTo;

// Defaulted equality lets EXPECT_EQ compare a decoded Item, price included, against the expected
// one.
struct Amount {
    std::string currency;
    std::int64_t minor = 0;
    friend bool operator==(const Amount&, const Amount&) = default;
};

// Shaped like a product record whose trailing list may be left out of the array form.
struct Item {
    // The two vectors are field_or_default in the table, so an object may omit them. The optionals
    // are plain fields, so they must be present, as a value or as null.
    std::string id;
    std::optional<std::string> note;
    std::vector<std::string> tags;
    std::optional<Amount> price;
    std::vector<std::string> images;
    friend bool operator==(const Item&, const Item&) = default;
};

// A record that holds records of its own kind.
struct Node {
    // Because children is field_or_default, "{}" and "[]" are both complete Nodes, which is what
    // lets the depth tests end a chain of nesting.
    std::vector<Node> children;
};

}  // namespace

template <>
struct json::RecordTable<Node> {
    // This name appears in error texts, as in "expected struct Node".
    static constexpr std::string_view name = "struct Node";
    static constexpr std::array fields{json::field_or_default<&Node::children>("children")};
};

template <>
struct json::RecordTable<Amount> {
    // Both fields are required: leaving out either one is reported as a missing field, and the
    // array form must have exactly two elements, as in ["RUB",7].
    static constexpr std::string_view name = "struct Amount";
    static constexpr std::array fields{
        json::field<&Amount::currency>("currency"),
        json::field<&Amount::minor>("minor"),
    };
};

template <>
struct json::RecordTable<Item> {
    static constexpr std::string_view name = "struct Item";
    // The order of this list fixes the array-form positions: id, note, tags, price, images. Its
    // length is the count in "expected struct Item with 5 elements". Only the trailing images may
    // be left out of the array form, so four elements decode but one element fails.
    static constexpr std::array fields{
        json::field<&Item::id>("id"),
        json::field<&Item::note>("note"),
        json::field_or_default<&Item::tags>("tags"),
        json::field<&Item::price>("price"),
        json::field_or_default<&Item::images>("images"),
    };
};

namespace {

// Builds the record that results when a document sets id and leaves everything else absent or
// null.
Item only_id(std::string id) {
    return Item{std::move(id), std::nullopt, {}, std::nullopt, {}};
}

struct DecodeCase {
    std::string document;
    Item expected;
    // Points at the member that names the case.
    static constexpr auto key = &DecodeCase::document;
};

class RecordDecodes : public testing::TestWithParam<DecodeCase> {};

TEST_P(RecordDecodes, ToTheExpectedRecord) {
    const auto& [document, expected] = GetParam();
    // On failure the returned value carries error().text(), which the assertion prints next to the
    // document so a failing case can be identified.
    const auto item = json::decode<Item>(document);
    ASSERT_TRUE(item.has_value()) << document << ": " << item.error().text();
    EXPECT_EQ(*item, expected) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RecordDecodes,
    testing::Values(
        DecodeCase{R"({"id":"1"})", only_id("1")},
        DecodeCase{R"({"id":"","note":null,"price":null})", only_id("")},
        DecodeCase{
            R"({"images":["i"],"tags":["a","b"],"id":"1","note":"n","price":{"minor":-5,"currency":"RUB"}})",
            Item{"1", "n", {"a", "b"}, Amount{"RUB", -5}, {"i"}}},
        // Keys it does not name are skipped whatever they hold, however deep.
        DecodeCase{R"({"x":{"y":[1,2.5e999,"\uDC00",{}]},"id":"1","z":null})", only_id("1")},
        DecodeCase{"{\"deep\":" + std::string(500, '[') + std::string(500, ']') + ",\"id\":\"1\"}",
                   only_id("1")},
        DecodeCase{R"({"\u0069d":"1"})", only_id("1")},
        DecodeCase{R"(["1",null,[],["RUB",7],["i"]])",
                   Item{"1", std::nullopt, {}, Amount{"RUB", 7}, {"i"}}},
        // With four elements the trailing list keeps its default.
        DecodeCase{R"( [ "1" , "n" , ["t"] , null ] )", Item{"1", "n", {"t"}, std::nullopt, {}}},
        DecodeCase{R"({"id":"1","price":{"currency":"","minor":-9223372036854775808}})",
                   Item{"1", std::nullopt, {}, Amount{"", INT64_MIN}, {}}},
        DecodeCase{R"({"id":"1","price":{"currency":"","minor":9223372036854775807}})",
                   Item{"1", std::nullopt, {}, Amount{"", INT64_MAX}, {}}}));

// Holds a document that must fail and the exact error text the reader is expected to give for it.
struct FaultCase {
    std::string document;
    std::string text;
    static constexpr auto key = &FaultCase::document;
};

class RecordFault : public testing::TestWithParam<FaultCase> {};

TEST_P(RecordFault, ReportsTheReadersText) {
    const auto& [document, text] = GetParam();
    const auto item = json::decode<Item>(document);
    // ASSERT stops the test here, so error() is only read once a failure has been confirmed.
    ASSERT_FALSE(item.has_value()) << document;
    EXPECT_EQ(item.error().text(), text) << document;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RecordFault,
    testing::Values(
        FaultCase{"{}", "missing field `id` at line 1 column 2"},
        FaultCase{"{ \"note\" : null }  ", "missing field `id` at line 1 column 17"},
        FaultCase{R"({"id":"1","id":"2"})", "duplicate field `id` at line 1 column 14"},
        FaultCase{"{\"note\":null,\"id\":\"1\",\"note\" \n:\"x\"}",
                  "duplicate field `note` at line 2 column 0"},
        FaultCase{R"({"id":"1","price":{"currency":"RUB"}})",
                  "missing field `minor` at line 1 column 36"},
        FaultCase{R"({"id":"1","price":{"minor":1}})",
                  "missing field `currency` at line 1 column 29"},
        FaultCase{R"({"id":"1",})", "trailing comma at line 1 column 11"},
        FaultCase{R"({"id":"1","x":[1,]})", "expected value at line 1 column 18"},
        FaultCase{R"({"id":"1","x":{"a":1,}})", "key must be a string at line 1 column 22"},
        // A skipped string stops at its control character, not past it.
        FaultCase{
            R"({"id":"1","x":"a)"
            "\x01"
            R"("})",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 16"},
        FaultCase{R"({"id":"1","x":tru})", "expected ident at line 1 column 18"},
        FaultCase{R"({"id":"1","x":01})", "invalid number at line 1 column 16"},
        FaultCase{R"({"id":"1","x":-})", "invalid number at line 1 column 16"},
        // Skipped numbers and strings are checked for syntax only, and end of text inside a
        // skipped number is an invalid number rather than the end of a value.
        FaultCase{R"({"id":"1","x":1.})", "invalid number at line 1 column 17"},
        FaultCase{R"({"id":"1","x":1.)", "invalid number at line 1 column 16"},
        FaultCase{R"({"id":"1","x":1e})", "invalid number at line 1 column 17"},
        // A skipped escape is judged after its four digits too.
        FaultCase{R"({"id":"1","x":"\u12"})", "invalid escape at line 1 column 21"},
        FaultCase{R"({"id":"1","x":{"a")", "EOF while parsing an object at line 1 column 18"},
        FaultCase{R"({"id":"1","x":[1 2]})", "expected `,` or `]` at line 1 column 18"},
        FaultCase{R"({"id":"1","x":{"a" 1}})", "expected `:` at line 1 column 20"},
        FaultCase{R"({"id":"1","x":[)", "EOF while parsing a list at line 1 column 15"},
        FaultCase{R"({"id":"1"} {)", "trailing characters at line 1 column 12"}));

// A scalar is refused at its last character: in {"id":5} the column is 7. A list or map is refused
// at its first character: in {"id":[1]} the column is 6. The text shows the value in a normalized
// form, so -1.50 is printed as -1.5.
INSTANTIATE_TEST_SUITE_P(
    Types, RecordFault,
    testing::Values(
        FaultCase{"null", "invalid type: null, expected struct Item at line 1 column 4"},
        FaultCase{"  \"item\"",
                  "invalid type: string \"item\", expected struct Item at line 1 column 8"},
        FaultCase{R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
        FaultCase{R"({"id":-1.50})",
                  "invalid type: floating point `-1.5`, expected a string at line 1 column 11"},
        FaultCase{R"({"id":false})",
                  "invalid type: boolean `false`, expected a string at line 1 column 11"},
        FaultCase{R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
        FaultCase{R"({"id": {"a":1}})", "invalid type: map, expected a string at line 1 column 7"},
        FaultCase{R"({"id":"1","tags":null})",
                  "invalid type: null, expected a sequence at line 1 column 21"},
        FaultCase{R"({"id":"1","tags":"a"})",
                  "invalid type: string \"a\", expected a sequence at line 1 column 20"},
        FaultCase{R"({"id":"1","tags":["a",2]})",
                  "invalid type: integer `2`, expected a string at line 1 column 23"},
        FaultCase{R"({"id":"1","images":null})",
                  "invalid type: null, expected a sequence at line 1 column 23"},
        FaultCase{R"({"id":"1","price":[]})",
                  "invalid length 0, expected struct Amount with 2 elements at line 1 column 20"},
        FaultCase{R"({"id":"1","price":true})",
                  "invalid type: boolean `true`, expected struct Amount at line 1 column 22"},
        // The scalar is read whole before it is refused, so its own faults come first.
        FaultCase{R"({"id":1e400})", "number out of range at line 1 column 11"},
        FaultCase{R"({"id":"\q"})", "invalid escape at line 1 column 9"}));

// An i64 field refuses any floating-point literal, even one with an integral value, such as 1e2,
// which is shown as 100.0. One above INT64_MAX is still read as an integer and refused as an
// invalid value. One below INT64_MIN becomes floating point and is refused as an invalid type,
// which is why the two texts differ.
INSTANTIATE_TEST_SUITE_P(
    Integers, RecordFault,
    testing::Values(
        FaultCase{R"(["1",null,[],["RUB",1.0]])",
                  "invalid type: floating point `1.0`, expected i64 at line 1 column 23"},
        FaultCase{R"(["1",null,[],["RUB",1e2]])",
                  "invalid type: floating point `100.0`, expected i64 at line 1 column 23"},
        FaultCase{R"(["1",null,[],["RUB",9223372036854775808]])",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39"},
        FaultCase{R"(["1",null,[],["RUB",-9223372036854775809]])",
                  "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 "
                  "column 40"},
        FaultCase{R"(["1",null,[],["RUB","5"]])",
                  "invalid type: string \"5\", expected i64 at line 1 column 23"},
        FaultCase{R"(["1",null,[],["RUB",null]])",
                  "invalid type: null, expected i64 at line 1 column 24"}));

// A length error gives the number of elements actually seen. In the array form the reader takes at
// most five elements and then requires "]": a sixth value is reported as trailing characters at
// column 22, where that value starts, and a comma after the fifth is reported as a trailing comma.
INSTANTIATE_TEST_SUITE_P(
    ArrayForm, RecordFault,
    testing::Values(
        FaultCase{"[]",
                  "invalid length 0, expected struct Item with 5 elements at line 1 column 2"},
        FaultCase{R"([ "1" ] )",
                  "invalid length 1, expected struct Item with 5 elements at line 1 column 7"},
        FaultCase{R"(["1",null,[],["RUB"]])",
                  "invalid length 1, expected struct Amount with 2 elements at line 1 column 20"},
        FaultCase{R"(["1",null,[],null,[],3])", "trailing characters at line 1 column 22"},
        FaultCase{R"(["1",null,[],null,[], ])", "trailing comma at line 1 column 23"},
        FaultCase{R"(["1",null,[],null,[] 3])", "trailing characters at line 1 column 22"},
        FaultCase{R"(["1",null,[],null,[])", "EOF while parsing a list at line 1 column 20"},
        FaultCase{R"(["1" null])", "expected `,` or `]` at line 1 column 6"},
        FaultCase{R"(["1",])", "trailing comma at line 1 column 6"}));

// Each level adds the 13 characters of {"children":[ in front of innermost and "]}" after it.
std::string nested_nodes(int levels, const std::string& innermost) {
    std::string document;
    for (int i = 0; i < levels; ++i) document += R"({"children":[)";
    document += innermost;
    for (int i = 0; i < levels; ++i) document += "]}";
    return document;
}

TEST(RecordDepth, CountsRecordsAndListsButNotSkippedValues) {
    // Each level opens a record and a list: 63 levels and an empty record open 127.
    const auto deepest = json::decode<Node>(nested_nodes(63, "{}"));
    ASSERT_TRUE(deepest.has_value()) << deepest.error().text();
    const auto too_deep = json::decode<Node>(nested_nodes(63, R"({"children":[]})"));
    ASSERT_FALSE(too_deep.has_value());
    // The column is that of the list bracket that would open depth 128: 63 prefixes of 13
    // characters plus 13 more for the innermost record's own prefix, which gives 832.
    EXPECT_EQ(too_deep.error().text(),
              "recursion limit exceeded at line 1 column " + std::to_string(63 * 13 + 13));

    // The same 200 levels sit under a key the table does not name, so they are skipped and count
    // for nothing.
    const auto skipped = json::decode<Item>(R"({"id":"1","x":)" + nested_nodes(200, "{}") + "}");
    EXPECT_TRUE(skipped.has_value());
}

// Far more records and lists one after another than may be open at once: each one read gives
// its depth back when it closes; those skipped under keys the table does not name count none.
constexpr int SIBLINGS = 3 * json::MAX_DEPTH;

// "e,e,...,e" with SIBLINGS elements.
std::string siblings(const std::string& element) {
    std::string list;
    // Puts a comma before every element except the first.
    for (int i = 0; i < SIBLINGS; ++i) list += (i == 0 ? "" : ",") + element;
    return list;
}

struct SiblingCase {
    const char* name;
    std::string document;
    int levels;  // of single children above the node whose children are the siblings
};

class RecordSiblings : public testing::TestWithParam<SiblingCase> {};

TEST_P(RecordSiblings, ReadWhole) {
    const auto& [name, document, levels] = GetParam();
    const auto decoded = json::decode<Node>(document);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().text();
    // Walks down the chain of single children and then checks that the node reached holds every
    // sibling. A depth that was never given back would stop the decode before all the siblings are
    // read.
    const Node* node = &*decoded;
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(node->children.size(), 1u) << "level " << i;
        node = &node->children.front();
    }
    EXPECT_EQ(node->children.size(), static_cast<std::size_t>(SIBLINGS));
}

// In the array-form case, the outer list is a Node whose only element is its children list, and
// each "[]" is a child Node with no elements.
INSTANTIATE_TEST_SUITE_P(
    Depth, RecordSiblings,
    testing::Values(SiblingCase{"records in a list", R"({"children":[)" + siblings("{}") + "]}", 0},
                    SiblingCase{"records in the array form", "[[" + siblings("[]") + "]]", 0},
                    SiblingCase{"records with lists of their own",
                                R"({"children":[)" + siblings(R"({"children":[[],{}]})") + "]}", 0},
                    // 63 levels open 126: every sibling opens the last one allowed.
                    SiblingCase{"records at the limit", nested_nodes(63, siblings("{}")), 62},
                    SiblingCase{"records after skipped siblings",
                                "{" + siblings(R"("other":{"a":[]})") + R"(,"skipped":[)" +
                                    siblings("{}") + R"(],"children":[)" + siblings("{}") + "]}",
                                0}));

// Strings are scanned many bytes at a time: wherever in a block, and in the bytes left after
// the last whole one, a quote, an escape or a control byte is found exactly where it is, in a
// string that is read and in one that is skipped alike. Other bytes (DEL, UTF-8, space) pass.
TEST(RecordStrings, StopBytesAreFoundAtEveryPosition) {
    // Long enough behind the string that the scan runs in blocks up to the stop byte.
    const std::string tail = R"(,"minor":1,"padding":")" + std::string(40, 'p') + R"("})";
    // The content becomes the currency value itself, so it is decoded and stored.
    auto read = [&](const std::string& content) {
        return json::decode<Amount>(R"({"currency":")" + content + "\"" + tail);
    };
    auto skipped = [&](const std::string& content) {
        // The content sits under a key the table does not name, so it is scanned and skipped
        // before currency is read.
        return json::decode<Amount>(R"({"skipped":")" + content + R"(","currency":"RUB")" + tail);
    };
    // Where the reader places a control byte, seen with too few bytes left for a whole block.
    auto column_at_end = [](const std::string& before) {
        const auto fault = json::decode<Amount>(before + "\x01");
        // If the decode unexpectedly succeeds, the text "none" makes every later comparison fail
        // visibly.
        return fault ? std::string("none") : fault.error().text();
    };
    const std::string read_fault = column_at_end(R"({"currency":")");
    const std::string skip_fault = column_at_end(R"({"skipped":")");
    auto shifted = [](const std::string& text, std::size_t by) {
        // The column is the last space-separated token of the error text.
        const auto at = text.rfind(' ') + 1;
        return text.substr(0, at) + std::to_string(std::stoul(text.substr(at)) + by);
    };

    // Offsets from 0 to 40 place the stop byte at each position inside a block and in the bytes
    // left over after the last whole block.
    for (std::size_t offset = 0; offset <= 40; ++offset) {
        const std::string lead(offset, 'a');
        SCOPED_TRACE("offset " + std::to_string(offset));

        const auto plain = read(lead);
        ASSERT_TRUE(plain.has_value()) << plain.error().text();
        EXPECT_EQ(plain->currency, lead);
        EXPECT_TRUE(skipped(lead).has_value());

        const auto escaped = read(lead + R"(\n\"\\bb)");
        ASSERT_TRUE(escaped.has_value()) << escaped.error().text();
        EXPECT_EQ(escaped->currency, lead + "\n\"\\bb");
        EXPECT_TRUE(skipped(lead + R"(\n\"\\bb)").has_value());

        // DEL, a two-byte UTF-8 sequence and spaces must come through unchanged.
        const std::string passing = lead + "\x7F \xC3\xA9\x20";
        const auto passed = read(passing);
        ASSERT_TRUE(passed.has_value()) << passed.error().text();
        EXPECT_EQ(passed->currency, passing);

        for (const char control : {'\x00', '\x01', '\x1F'}) {
            // The control byte is appended as a char, so even '\x00' stays in the string instead
            // of ending a C string.
            const std::string content = lead + control + "zz";
            const auto refused = read(content);
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().text(), shifted(read_fault, offset));
            const auto refused_skipped = skipped(content);
            ASSERT_FALSE(refused_skipped.has_value());
            EXPECT_EQ(refused_skipped.error().text(), shifted(skip_fault, offset));
        }
    }
}

}  // namespace
