// The product record the page receives, and its compact JSON writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace products {

// A price held as a whole number of the currency's minor units, so no floating-point amount is
// ever kept.
struct Money {
    std::string currency;
    // Defaults to 0, so a Money built with no arguments has no amount and an empty currency.
    std::int64_t amountMinorUnits = 0;

    void serialize(std::string& out) const;
    // The defaulted equality compares every member, currency and amount alike.
    friend bool operator==(const Money&, const Money&) = default;
};

struct ProductImage {
    std::string url;
    bool isPrimary = false;

    void serialize(std::string& out) const;
    friend bool operator==(const ProductImage&, const ProductImage&) = default;
};

// Only id and name are required. Each optional member is written as null when absent.
struct ProductSummary {
    std::string id;
    std::string name;
    std::optional<std::string> sku;
    std::optional<std::string> barcode;
    std::optional<Money> price;
    std::optional<std::string> category;
    std::optional<ProductImage> primaryImage;

    void serialize(std::string& out) const;
    friend bool operator==(const ProductSummary&, const ProductSummary&) = default;
};

// The full record: the summary plus the long description, every image and the barcodes beyond the
// summary's own.
struct ProductDetails {
    ProductSummary summary;
    std::optional<std::string> description;
    std::vector<ProductImage> images;
    std::vector<std::string> additionalBarcodes;

    void serialize(std::string& out) const;
    // Compares the nested summary and every element of both vectors, in order.
    friend bool operator==(const ProductDetails&, const ProductDetails&) = default;
};

// A JSON array of records.
void serialize(const std::vector<ProductDetails>& list, std::string& out);

}  // namespace products
