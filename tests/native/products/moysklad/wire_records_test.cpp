/*
 * Checks parse_product_list against product list bodies, both refused and accepted. Each refusal
 * case pairs a body with the exact error text, whose line and column show where reading stopped,
 * and the three suites cover faults in the body as a whole, inside a product, and in a price
 * value. The depth test finds where the recursion limit falls and shows that values under unknown
 * keys do not count toward it. The decode tests show that records may come as objects or as
 * positional arrays, and which JSON numbers become each price form.
 */
#include "products/moysklad/wire_records.h"

#include <gtest/gtest.h>

#include <string>

#include "case_printing.h"

namespace {

using products::moysklad::parse_product_list;
using products::moysklad::ProductListResponse;
using support::PrintTo;

// One refusal case: the body to parse and the whole error text expected for it. key is a pointer
// to body, and the tests here never read it.
struct FaultCase {
    std::string body;
    std::string text;
    static constexpr auto key = &FaultCase::body;
};

class ProductListFault : public testing::TestWithParam<FaultCase> {};

TEST_P(ProductListFault, FailsWithTheReadersText) {
    const auto& [body, text] = GetParam();
    const auto list = parse_product_list(body);
    // The body is streamed into each failure message so a failing case shows its input, and ASSERT
    // stops the test before error() is read on a parsed result.
    ASSERT_FALSE(list.has_value()) << body;
    EXPECT_EQ(list.error(), text) << body;
}

INSTANTIATE_TEST_SUITE_P(
    Body, ProductListFault,
    testing::Values(
        FaultCase{"{}", "missing field `rows` at line 1 column 2"},
        FaultCase{"", "EOF while parsing a value at line 1 column 0"},
        FaultCase{"<!DOCTYPE html>", "expected value at line 1 column 1"},
        FaultCase{"null",
                  "invalid type: null, expected struct ProductListResponse at line 1 column 4"},
        FaultCase{"[]",
                  "invalid length 0, expected struct ProductListResponse with 1 element at line 1 "
                  "column 2"},
        FaultCase{R"({"rows":[]} x)", "trailing characters at line 1 column 13"},
        FaultCase{R"({"rows":[],"rows":[]})", "duplicate field `rows` at line 1 column 17"},
        FaultCase{R"({"rows":null})",
                  "invalid type: null, expected a sequence at line 1 column 12"},
        FaultCase{R"({"rows":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
        FaultCase{"{\n  \"rows\": [\n    {\"id\": \"1\"}\n  ]\n}",
                  "missing field `name` at line 3 column 15"}));

// A type fault is placed at the last character of the bad value, so "id":5 is refused at column
// 16, where the 5 stands. images needs rows, an image needs meta, and meta needs href. A meta
// given as an array must hold exactly two elements: one is too short, and a third counts as
// trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Product, ProductListFault,
    testing::Values(
        FaultCase{R"({"rows":[{"id":"1"}]})", "missing field `name` at line 1 column 19"},
        FaultCase{R"({"rows":[{}]})", "missing field `id` at line 1 column 11"},
        FaultCase{R"({"rows":[{"id":5,"name":"x"}]})",
                  "invalid type: integer `5`, expected a string at line 1 column 16"},
        FaultCase{R"({"rows":[{"id":null,"name":"x"}]})",
                  "invalid type: null, expected a string at line 1 column 19"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","article":7.25}]})",
                  "invalid type: floating point `7.25`, expected a string at line 1 column 44"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":{}}]})",
                  "invalid type: map, expected a sequence at line 1 column 43"},
        FaultCase{
            R"({"rows":[{"id":"1","name":"x","salePrices":"a\"b\u00a0"}]})",
            "invalid type: string \"a\\\"b\\u{a0}\", expected a sequence at line 1 column 55"},
        // A key given twice is refused even when its first value was null.
        FaultCase{R"({"rows":[{"id":"1","article":null,"name":"x","article":"a"}]})",
                  "duplicate field `article` at line 1 column 54"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","images":{}}]})",
                  "missing field `rows` at line 1 column 41"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","images":{"rows":[{}]}}]})",
                  "missing field `meta` at line 1 column 50"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","images":{"rows":[{"meta":{}}]}}]})",
                  "missing field `href` at line 1 column 58"},
        FaultCase{
            R"({"rows":[{"id":"1","name":"x","productFolder":{"meta":{"downloadHref":"d"}}}]})",
            "missing field `href` at line 1 column 74"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":[{"currency":{}}]}]})",
                  "missing field `meta` at line 1 column 58"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","barcodes":[{"ean13":1}]}]})",
                  "invalid type: integer `1`, expected a string at line 1 column 52"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","productFolder":{"meta":["h"]}}]})",
                  "invalid length 1, expected struct MoyMeta with 2 elements at line 1 column 59"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","productFolder":{"meta":["h",null,"x"]}}]})",
                  "trailing characters at line 1 column 65"}));

// A price value may be an integer, a float, a string or null. A boolean or an array fits no form,
// so the untagged enum message is given: in {"value":true} the value ends at column 57 and the
// fault is placed at the brace after it, column 58. A number past the float range and an unpaired
// surrogate escape fail while the value is read, so their own message comes first.
INSTANTIATE_TEST_SUITE_P(
    PriceValue, ProductListFault,
    testing::Values(
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":[{"value":true}]}]})",
                  "data did not match any variant of untagged enum MoySkladPriceValue at line 1 "
                  "column 58"},
        FaultCase{
            R"({"rows":[{"id":"1","name":"x","salePrices":[{"value":[1] , "currency":null}]}]})",
            "data did not match any variant of untagged enum MoySkladPriceValue at line 1 column "
            "57"},
        // In the array form the comma after the value is taken before the fault is placed.
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":[[{"a":1},null]]}]})",
                  "data did not match any variant of untagged enum MoySkladPriceValue at line 1 "
                  "column 53"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":[{"value":1e400}]}]})",
                  "number out of range at line 1 column 58"},
        FaultCase{R"({"rows":[{"id":"1","name":"x","salePrices":[{"value":"\uDE00"}]}]})",
                  "lone leading surrogate in hex escape at line 1 column 60"}));

// Builds depth opening brackets followed by as many closing ones, for example "[[]]" for depth 2.
std::string nested_arrays(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The price value opens its arrays at depth six: the body, its list, a product, its price list
// and a price are open around it.
std::string body_with_price_value(const std::string& value) {
    // The text before the value is 53 characters, so the value starts at column 54.
    return R"({"rows":[{"id":"1","name":"x","salePrices":[{"value":)" + value + "}]}]}";
}

TEST(ProductListDepth, CountsPriceValuesButNotSkippedValues) {
    // With five containers open, 122 arrays reach depth 127 and are read through, so the fault
    // falls at the brace after them: column 53 + 244 + 1 = 298.
    const auto deepest = parse_product_list(body_with_price_value(nested_arrays(122)));
    ASSERT_FALSE(deepest.has_value());
    EXPECT_EQ(
        deepest.error(),
        "data did not match any variant of untagged enum MoySkladPriceValue at line 1 column 298");

    // A 123rd array would be depth 128, and reading stops at its bracket, column 53 + 123 = 176.
    const auto too_deep = parse_product_list(body_with_price_value(nested_arrays(123)));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 176");

    // Values under keys the response does not know are skipped without counting depth, so 1000
    // nested arrays under "meta" still parse.
    const auto skipped = parse_product_list(R"({"meta":)" + nested_arrays(1000) + R"(,"rows":[]})");
    ASSERT_TRUE(skipped.has_value()) << skipped.error();
    EXPECT_TRUE(skipped->rows.empty());
}

TEST(ProductList, DecodesEveryRecordAndSkipsUnknownKeys) {
    // Unknown keys such as context, meta and priceType are skipped, and rows, prices, folder meta
    // and images each appear both as objects and as positional arrays.
    const auto list = parse_product_list(R"({
        "context": {"employee": {"meta": {"href": "e"}}},
        "meta": {"size": 2, "limit": 20},
        "rows": [
            {
                "meta": {"type": "product"},
                "id": "p1", "name": "Молоко \"Деревенское\"",
                "article": "A-1", "code": null, "pathName": "",
                "salePrices": [
                    {"value": 1500, "currency": {"meta": {"href": "c", "downloadHref": null}}, "priceType": {}},
                    {"value": 1500.0}, {"value": 1.5e3}, {"value": "1500"}, {"value": null},
                    {"value": 18446744073709551615}, {"value": -9223372036854775808}, ["x", null],
                    {"value": 9223372036854775807}, {"value": 9223372036854775808}, {"value": -9223372036854775809}
                ],
                "barcodes": [{"ean13": "4600000000000"}, {"code128": "X1", "gs1m": null}, {}],
                "productFolder": {"meta": ["h", null]},
                "images": {"rows": [
                    {"meta": {"href": "i", "downloadHref": "d"}, "miniature": {"href": "m"}, "tiny": {"href": null}},
                    [["h2", "d2"], null, null]
                ]}
            },
            ["p2", "", null, null, null, null, null, null, null, null]
        ]
    })");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->rows.size(), 2u);

    const auto& p1 = list->rows[0];
    EXPECT_EQ(p1.id, "p1");
    EXPECT_EQ(p1.name, "Молоко \"Деревенское\"");
    EXPECT_EQ(p1.article, "A-1");
    // A null value and an absent key both give nullopt, while an empty string stays an empty
    // string.
    EXPECT_EQ(p1.code, std::nullopt);
    EXPECT_EQ(p1.description, std::nullopt);
    EXPECT_EQ(p1.pathName, "");

    ASSERT_TRUE(p1.salePrices.has_value());
    const auto& prices = *p1.salePrices;
    ASSERT_EQ(prices.size(), 11u);
    using products::moysklad::MoySkladPriceValue;
    // 1500 is an Integer, while 1500.0 and 1.5e3 are both Floats equal to 1500.0, and a quoted
    // number stays a String.
    EXPECT_EQ(prices[0].value, MoySkladPriceValue(std::int64_t{1500}));
    ASSERT_TRUE(prices[0].currency.has_value());
    EXPECT_EQ(prices[0].currency->meta.href, "c");
    EXPECT_EQ(prices[0].currency->meta.downloadHref, std::nullopt);
    EXPECT_EQ(prices[1].value, MoySkladPriceValue(1500.0));
    EXPECT_EQ(prices[2].value, MoySkladPriceValue(1500.0));
    EXPECT_EQ(prices[3].value, MoySkladPriceValue(std::string("1500")));
    EXPECT_EQ(prices[4].value, std::nullopt);
    // 18446744073709551615 is the largest unsigned 64-bit value; it does not fit the Integer form,
    // so it becomes a Float.
    EXPECT_EQ(prices[5].value, MoySkladPriceValue(18446744073709551615.0));
    EXPECT_EQ(prices[6].value, MoySkladPriceValue(std::int64_t{-9223372036854775807 - 1}));
    // In the array form ["x", null] the value comes first and the currency second, here absent.
    EXPECT_EQ(prices[7].value, MoySkladPriceValue(std::string("x")));
    EXPECT_EQ(prices[7].currency.has_value(), false);
    // The signed 64-bit range is the Integer form's; one past either end is a Float.
    EXPECT_EQ(prices[8].value, MoySkladPriceValue(std::int64_t{9223372036854775807}));
    EXPECT_EQ(prices[9].value, MoySkladPriceValue(9223372036854775808.0));
    EXPECT_EQ(prices[10].value, MoySkladPriceValue(-9223372036854775809.0));

    ASSERT_TRUE(p1.barcodes.has_value());
    // The empty object {} is kept as a third barcode, so no barcode field is required.
    ASSERT_EQ(p1.barcodes->size(), 3u);
    EXPECT_EQ((*p1.barcodes)[0].ean13, "4600000000000");
    EXPECT_EQ((*p1.barcodes)[0].barcode, std::nullopt);
    EXPECT_EQ((*p1.barcodes)[1].code128, "X1");
    EXPECT_EQ((*p1.barcodes)[1].gs1m, std::nullopt);

    ASSERT_TRUE(p1.productFolder.has_value());
    EXPECT_EQ(p1.productFolder->meta.href, "h");

    ASSERT_TRUE(p1.images.has_value());
    ASSERT_EQ(p1.images->rows.size(), 2u);
    const auto& image = p1.images->rows[0];
    EXPECT_EQ(image.meta.href, "i");
    EXPECT_EQ(image.meta.downloadHref, "d");
    ASSERT_TRUE(image.miniature.has_value());
    EXPECT_EQ(image.miniature->href, "m");
    EXPECT_EQ(image.miniature->downloadHref, std::nullopt);
    // tiny was given with href null, so the object is present with href nullopt, unlike an image's
    // meta, whose href is required.
    ASSERT_TRUE(image.tiny.has_value());
    EXPECT_EQ(image.tiny->href, std::nullopt);
    // The second image is the array form: meta comes from its first element, and a null leaves
    // miniature absent.
    EXPECT_EQ(p1.images->rows[1].meta.href, "h2");
    EXPECT_EQ(p1.images->rows[1].miniature.has_value(), false);

    const auto& p2 = list->rows[1];
    // p2 is a positional row: id and name come from its first two elements, and its nulls leave
    // the optional fields absent.
    EXPECT_EQ(p2.id, "p2");
    EXPECT_EQ(p2.name, "");
    EXPECT_FALSE(p2.salePrices.has_value());
    EXPECT_FALSE(p2.images.has_value());
}

TEST(ProductList, AcceptsWhiteSpaceAroundTheBodyOnly) {
    // Space, CR, LF and tab are allowed before and after the body.
    const auto list = parse_product_list(" \r\n\t{\"rows\":[]} \n\t\r\n");
    ASSERT_TRUE(list.has_value()) << list.error();
    EXPECT_TRUE(list->rows.empty());
}

}  // namespace
