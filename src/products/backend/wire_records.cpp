/*
 * Describes the backend's by-barcode product and money records to the JSON record reader, decodes
 * a reply body into them, and pulls a message out of an error body. The RecordTable
 * specialisations give each field's JSON name and whether it may be left out. json::decode uses
 * them when parse_backend_product runs. extract_error_message works on a loosely parsed value, so
 * an error body need not match the product record.
 */
#include "products/backend/wire_records.h"

#include <array>

#include "platform/json/reader.h"
#include "platform/json/record.h"
#include "platform/text/text.h"

template <>
struct json::RecordTable<products::backend::BackendMoney> {
    using Money = products::backend::BackendMoney;
    static constexpr std::string_view name = "struct BackendMoney";
    static constexpr std::array fields{
        json::field<&Money::currency>("currency"),
        json::field<&Money::amountMinorUnits>("amountMinorUnits"),
    };
};

// Each field uses plain field except "barcodes" and "images", so every other key must be present
// for decoding to succeed.
template <>
struct json::RecordTable<products::backend::BackendProductResponse> {
    using Product = products::backend::BackendProductResponse;
    static constexpr std::string_view name = "struct BackendProductResponse";
    // "barcodes" and "images" may be left out but never be null; without "images" the array
    // form has seven values.
    static constexpr std::array fields{
        json::field<&Product::id>("id"),
        json::field<&Product::name>("name"),
        json::field<&Product::sku>("sku"),
        json::field_or_default<&Product::barcodes>("barcodes"),
        json::field<&Product::price>("price"),
        json::field<&Product::category>("category"),
        json::field<&Product::description>("description"),
        json::field_or_default<&Product::images>("images"),
    };
};

namespace products::backend {

std::expected<BackendProductResponse, std::string> parse_backend_product(std::string_view body) {
    auto product = json::decode<BackendProductResponse>(body);
    // Only the reader's error text is kept, so the caller gets a plain string and no reader type.
    if (!product) return std::unexpected(product.error().text());
    return *std::move(product);
}

std::vector<std::string> collect_string_items(const json::Array& items) {
    std::vector<std::string> texts;
    for (const auto& item : items) {
        if (const auto* text = item.as_string()) texts.push_back(*text);
    }
    return texts;
}

// A body that is empty or only white space is treated as having no message before any parse is
// tried.
std::optional<std::string> extract_error_message(std::string_view body) {
    if (text::trim_white_space(body).empty()) return std::nullopt;
    const auto value = json::parse_value(body);
    if (!value) return std::nullopt;
    // A "message" of any type other than a string or an array does not end the search; the code
    // goes on to "error".
    if (const auto* message = value->find("message")) {
        if (const auto* text = message->as_string()) return *text;
        // Items that are not strings are skipped; for ["a", 1, "b"] the result is "a, b". An array
        // with no strings at all falls through to "error".
        if (const auto* items = message->as_array()) {
            const auto texts = collect_string_items(*items);
            if (!texts.empty()) {
                std::string joined = texts.front();
                for (std::size_t i = 1; i < texts.size(); ++i) joined += ", " + texts[i];
                return joined;
            }
        }
    }
    // "error" counts only when it is a string; any other type gives no message.
    if (const auto* error = value->find("error")) {
        if (const auto* text = error->as_string()) return *text;
    }
    return std::nullopt;
}

}  // namespace products::backend
