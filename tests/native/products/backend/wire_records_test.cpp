// The backend's product record, decoded strictly, and the reading of its error bodies.
#include "products/backend/wire_records.h"

#include <gtest/gtest.h>

#include <string>

#include "case_printing.h"
#include "platform/json/value.h"

namespace {

using products::backend::extract_error_message;
using products::backend::parse_backend_product;
using support::PrintTo;

// One error body and the message extract_error_message must give for it; nullopt means the reader
// finds no message at all, which is a different result from an empty string.
struct ErrorBodyCase {
    const char* body;
    std::optional<std::string> message;
    static constexpr auto key = &ErrorBodyCase::body;
};

class ErrorBody : public testing::TestWithParam<ErrorBodyCase> {};

// Optionals compare by presence as well as value, so a case expecting "" fails if nothing comes
// back. Streaming the body names the failing case.
TEST_P(ErrorBody, GivesTheMessageItCarries) {
    EXPECT_EQ(extract_error_message(GetParam().body), GetParam().message) << GetParam().body;
}

// Traced cases: a blank body, even with U+3000, gives none. A string message comes back untrimmed,
// so "  " stays. An array message keeps only its string elements, joined with ", ", so
// ["a",1,"b",null] gives "a, b". If the array holds no strings, or message is not a string, a
// string "error" is used. A non-string error, any other key, or a top level that is not an object
// gives none. Trailing spaces are accepted, but any other trailing text refuses the whole body.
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

// The whole body is refused past the limit, so even the message that comes before the deep value
// is lost.
TEST(ErrorBodyDepth, AcceptsUpTo127OpenValuesAndNoMore) {
    // Builds an object whose "x" holds depth-1 nested arrays. For example, depth 3 gives
    // {"message":"deep","x":[[]]}: the object plus two arrays, so three values are open at the
    // innermost point.
    const auto nested = [](int depth) {
        return R"({"message":"deep","x":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    EXPECT_EQ(extract_error_message(nested(127)), "deep");
    EXPECT_EQ(extract_error_message(nested(128)), std::nullopt);
}

// The name becomes the test's suffix through the lambda in the instantiation, and body is a record
// that must not decode.
struct RefusalCase {
    const char* name;
    std::string body;
};

class BackendProductRefusal : public testing::TestWithParam<RefusalCase> {};

// Only the absence of a product is checked, so each case passes whatever the reason for the
// refusal.
TEST_P(BackendProductRefusal, DoesNotDecode) {
    EXPECT_FALSE(parse_backend_product(GetParam().body).has_value()) << GetParam().body;
}

// The product decoder is stricter than the error reader. Lists may be absent but never null, and
// every barcode must be a string. amountMinorUnits must be a plain integer literal within signed
// 64 bits; 9223372036854775808 is one past the largest. A price needs its currency, and its array
// form must not have three items. name must be present and non-null, and id must be a string. A
// repeated key is refused even when its first value was null. Array forms of six or nine items,
// trailing text and an empty body are all refused.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BackendProductRefusal,
    testing::Values(
        RefusalCase{"barcodes_null", R"({"id":"1","name":"A","barcodes":null})"},
        RefusalCase{"images_null", R"({"id":"1","name":"A","images":null})"},
        RefusalCase{"barcode_not_a_string", R"({"id":"1","name":"A","barcodes":["1",2]})"},
        RefusalCase{"amount_with_zero_fraction",
                    R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":500.0}})"},
        RefusalCase{"amount_with_exponent",
                    R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":5e2}})"},
        RefusalCase{
            "amount_beyond_64_bits",
            R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":9223372036854775808}})"},
        RefusalCase{"money_without_currency",
                    R"({"id":"1","name":"A","price":{"amountMinorUnits":5}})"},
        RefusalCase{"money_array_of_three", R"({"id":"1","name":"A","price":["RUB",5,1]})"},
        RefusalCase{"missing_name", R"({"id":"1"})"},
        RefusalCase{"null_name", R"({"id":"1","name":null})"},
        RefusalCase{"number_for_id", R"({"id":1,"name":"A"})"},
        RefusalCase{"duplicate_key", R"({"id":"1","name":"A","id":"2"})"},
        RefusalCase{"duplicate_after_null", R"({"id":"1","name":"A","sku":null,"sku":"x"})"},
        RefusalCase{"array_form_of_six", R"(["1","A",null,[],null,null])"},
        RefusalCase{"array_form_of_nine", R"(["1","A",null,[],null,null,null,[],1])"},
        RefusalCase{"trailing_characters", R"({"id":"1","name":"A"} x)"},
        RefusalCase{"empty_body", ""}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
