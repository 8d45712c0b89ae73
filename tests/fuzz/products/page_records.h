// What the product fuzz targets hold of the page's records, whichever source they came from:
// the first image alone is the primary one, and the JSON the page receives reads back with
// every text and amount the records were written from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/value.h"
#include "products/records.h"

namespace fuzz {

inline void require(bool holds) {
    if (!holds) std::abort();
}

inline void check_images(const products::ProductDetails& product) {
    for (std::size_t i = 0; i < product.images.size(); ++i)
        require(product.images[i].isPrimary == (i == 0));
    const std::optional<products::ProductImage> first =
        product.images.empty() ? std::nullopt : std::optional(product.images.front());
    require(product.summary.primaryImage == first);
}

namespace detail {

inline const json::Value& member(const json::Value& value, std::string_view key) {
    const json::Value* found = value.find(key);
    require(found != nullptr);
    return *found;
}

inline void require_text(const json::Value& value, const std::optional<std::string>& text) {
    require(value == (text ? json::Value(*text) : json::Value(nullptr)));
}

// The reader gives a non-negative integer as unsigned, a negative one as signed.
inline void require_amount(const json::Value& value, std::int64_t amount) {
    require(value ==
            (amount < 0 ? json::Value(amount) : json::Value(static_cast<std::uint64_t>(amount))));
}

inline void require_image(const json::Value& value,
                          const std::optional<products::ProductImage>& image) {
    if (!image) return require(value.is_null());
    require_text(member(value, "url"), image->url);
    require(member(value, "isPrimary") == json::Value(image->isPrimary));
}

inline void require_product(const json::Value& value, const products::ProductDetails& product) {
    const products::ProductSummary& summary = product.summary;
    const json::Value& written = member(value, "summary");
    require_text(member(written, "id"), summary.id);
    require_text(member(written, "name"), summary.name);
    require_text(member(written, "sku"), summary.sku);
    require_text(member(written, "barcode"), summary.barcode);
    require_text(member(written, "category"), summary.category);
    const json::Value& price = member(written, "price");
    if (summary.price) {
        require_text(member(price, "currency"), summary.price->currency);
        require_amount(member(price, "amountMinorUnits"), summary.price->amountMinorUnits);
    } else {
        require(price.is_null());
    }
    require_image(member(written, "primaryImage"), summary.primaryImage);
    require_text(member(value, "description"), product.description);

    const json::Array* images = member(value, "images").as_array();
    require(images != nullptr && images->size() == product.images.size());
    for (std::size_t i = 0; i < images->size(); ++i) require_image((*images)[i], product.images[i]);
    const json::Array* barcodes = member(value, "additionalBarcodes").as_array();
    require(barcodes != nullptr && barcodes->size() == product.additionalBarcodes.size());
    for (std::size_t i = 0; i < barcodes->size(); ++i)
        require_text((*barcodes)[i], product.additionalBarcodes[i]);
}

}  // namespace detail

// Writes the list as the page receives it and reads it back.
inline void check_written(const std::vector<products::ProductDetails>& products) {
    std::string text;
    products::serialize(products, text);
    const auto value = json::parse_value(text);
    require(value.has_value());
    const json::Array* written = value->as_array();
    require(written != nullptr && written->size() == products.size());
    for (std::size_t i = 0; i < products.size(); ++i)
        detail::require_product((*written)[i], products[i]);
}

}  // namespace fuzz
