// Feeds arbitrary bytes to the backend's reply readers: as an error body, and as a product body
// decoded and converted to the page's record. The record keeps every field as sent, its barcodes
// untouched and in order; its images are the addresses sent, trimmed, with the blank ones left
// out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_records.h"
#include "platform/text/text.h"
#include "products/backend/conversion.h"
#include "products/backend/wire_records.h"

namespace {

using fuzz::require;
using products::ProductDetails;
using products::backend::BackendProductResponse;

std::vector<std::string> barcodes_of(const ProductDetails& product) {
    std::vector<std::string> barcodes;
    if (product.summary.barcode) barcodes.push_back(*product.summary.barcode);
    barcodes.insert(barcodes.end(), product.additionalBarcodes.begin(),
                    product.additionalBarcodes.end());
    return barcodes;
}

void check_converted(const BackendProductResponse& sent, const ProductDetails& product) {
    const products::ProductSummary& summary = product.summary;
    require(summary.id == sent.id && summary.name == sent.name && summary.sku == sent.sku);
    require(summary.category == sent.category && product.description == sent.description);
    require(summary.barcode.has_value() || product.additionalBarcodes.empty());
    require(barcodes_of(product) == sent.barcodes);
    require(summary.price.has_value() == sent.price.has_value());
    if (sent.price) {
        require(summary.price->currency == sent.price->currency &&
                summary.price->amountMinorUnits == sent.price->amountMinorUnits);
    }
    std::vector<std::string> addresses;
    for (const std::string& sent_address : sent.images) {
        const std::string_view address = text::trim_white_space(sent_address);
        if (!address.empty()) addresses.emplace_back(address);
    }
    require(product.images.size() == addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
        require(product.images[i].url == addresses[i]);
    fuzz::check_images(product);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    (void)products::backend::extract_error_message(body);

    auto decoded = products::backend::parse_backend_product(body);
    if (!decoded) return 0;
    const BackendProductResponse sent = *decoded;
    const ProductDetails product = products::backend::product_from_backend(*std::move(decoded));
    check_converted(sent, product);
    fuzz::check_written({product});
    return 0;
}
