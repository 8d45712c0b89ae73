// The backend's product, decoded, turned into the page's record: fields as sent, barcodes
// untouched, image addresses trimmed and blank ones dropped.
#include "products/backend/conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "case_printing.h"

namespace {

using products::backend::parse_backend_product;
using products::backend::product_from_backend;
using support::PrintTo;

// Serializes the record to a string so that cases compare the page's JSON text exactly, including
// key order.
std::string page_json(const products::ProductDetails& details) {
    std::string out;
    details.serialize(out);
    return out;
}

// name labels the generated test, body is the backend's reply text, and page is the JSON expected
// from ProductDetails::serialize.
struct ConversionCase {
    const char* name;
    std::string body;
    std::string page;
};

class BackendProductConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(BackendProductConversion, GivesThePageRecord) {
    // Decoding can fail, and the assertion prints the error. The conversion takes the decoded
    // value and returns the record directly, with no error path.
    auto product = parse_backend_product(GetParam().body);
    ASSERT_TRUE(product.has_value()) << product.error();
    EXPECT_EQ(page_json(product_from_backend(*std::move(product))), GetParam().page);
}

// The record for a body holding only id and name: every optional value is null and both lists are
// empty. Several rows share it.
const std::string kMinimalPage =
    R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";

// The first barcode becomes summary.barcode and the rest go to additionalBarcodes, kept byte for
// byte, so " 46 " and "" survive. The images are trimmed and blank ones dropped, and the first
// that remains becomes primaryImage with isPrimary true. The reader also accepts a positional
// array of seven or eight values in field order, with price as a currency and amount pair. It
// skips unknown keys of any shape, keeps empty strings as values, carries the minimum signed
// 64-bit amount unchanged, and allows trailing white space.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BackendProductConversion,
    testing::Values(
        ConversionCase{"only_id_and_name", R"({"id":"1","name":"A"})", kMinimalPage},
        ConversionCase{
            "nulls_for_optional_values",
            R"({"id":"1","name":"A","sku":null,"price":null,"category":null,"description":null})",
            kMinimalPage},
        ConversionCase{"unknown_keys_skipped",
                       R"({"x":{"y":[1,2,{"z":null}]},"id":"1","name":"A","w":1.5})", kMinimalPage},
        ConversionCase{
            "every_field",
            R"({"id":"42","name":"Молоко \"Деревенское\"","sku":"MLK-1","barcodes":["4600000000000","4600000000017"],)"
            R"("price":{"currency":"RUB","amountMinorUnits":-9223372036854775808},"category":"Молочное",)"
            R"("description":"Свежее","images":["https://img/1.png","https://img/2.png"]})",
            R"({"summary":{"id":"42","name":"Молоко \"Деревенское\"","sku":"MLK-1","barcode":"4600000000000",)"
            R"("price":{"currency":"RUB","amountMinorUnits":-9223372036854775808},"category":"Молочное",)"
            R"("primaryImage":{"url":"https://img/1.png","isPrimary":true}},"description":"Свежее",)"
            R"("images":[{"url":"https://img/1.png","isPrimary":true},{"url":"https://img/2.png","isPrimary":false}],)"
            R"("additionalBarcodes":["4600000000017"]})"},
        ConversionCase{
            "barcodes_kept_as_sent", R"({"id":"1","name":"A","barcodes":[" 46 ","","46"]})",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":" 46 ","price":null,"category":null,)"
            R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":["","46"]})"},
        ConversionCase{
            "blank_image_dropped_and_addresses_trimmed",
            R"({"id":"1","name":"A","images":["   "," https://img/a.png ","https://img/b.png"]})",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
            R"("primaryImage":{"url":"https://img/a.png","isPrimary":true}},"description":null,)"
            R"("images":[{"url":"https://img/a.png","isPrimary":true},{"url":"https://img/b.png","isPrimary":false}],)"
            R"("additionalBarcodes":[]})"},
        ConversionCase{
            "empty_texts_are_values", R"({"id":"","name":"","sku":""})",
            R"({"summary":{"id":"","name":"","sku":"","barcode":null,"price":null,"category":null,)"
            R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})"},
        ConversionCase{
            "array_form_of_seven", R"(["1","A",null,[],["RUB",500],null,null])",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":{"currency":"RUB",)"
            R"("amountMinorUnits":500},"category":null,"primaryImage":null},"description":null,"images":[],)"
            R"("additionalBarcodes":[]})"},
        ConversionCase{
            "array_form_of_eight", R"(["1","A",null,[],null,null,null,["https://img/a.png"]])",
            R"({"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
            R"("primaryImage":{"url":"https://img/a.png","isPrimary":true}},"description":null,)"
            R"("images":[{"url":"https://img/a.png","isPrimary":true}],"additionalBarcodes":[]})"},
        ConversionCase{"trailing_white_space", "{\"id\":\"1\",\"name\":\"A\"} \t\r\n",
                       kMinimalPage}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
        // The row's name becomes the test name, as in
        // Bodies/BackendProductConversion.GivesThePageRecord/every_field, so names must be unique
        // and use only letters, digits and underscores.
        return std::string(info.param.name);
    });

}  // namespace
