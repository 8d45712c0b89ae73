/*
 * Converts a decoded backend product into ProductDetails by moving its fields across. Only image
 * addresses are trimmed and filtered; barcodes are split into the first and the rest, untouched.
 */
#include "products/backend/conversion.h"

#include <iterator>

#include "platform/text/text.h"

namespace products::backend {

std::optional<std::string> normalize_optional_text(std::string_view text) {
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<ProductImage> collect_backend_images(const std::vector<std::string>& addresses) {
    std::vector<ProductImage> images;
    for (const auto& address : addresses) {
        if (auto url = normalize_optional_text(address)) {
            // The flag is true only for the first kept address, because images is still empty
            // then. Blank addresses are skipped before it, so {" ", "a", "b"} flags "a".
            images.push_back(ProductImage{*std::move(url), images.empty()});
        }
    }
    return images;
}

ProductDetails product_from_backend(BackendProductResponse product) {
    ProductDetails details;
    details.images = collect_backend_images(product.images);
    ProductSummary& summary = details.summary;
    summary.id = std::move(product.id);
    summary.name = std::move(product.name);
    summary.sku = std::move(product.sku);
    // Barcodes go out exactly as sent: no trimming, empty texts and duplicates kept.
    if (!product.barcodes.empty()) {
        summary.barcode = std::move(product.barcodes.front());
        details.additionalBarcodes.assign(std::make_move_iterator(product.barcodes.begin() + 1),
                                          std::make_move_iterator(product.barcodes.end()));
    }
    if (product.price)
        summary.price = Money{std::move(product.price->currency), product.price->amountMinorUnits};
    summary.category = std::move(product.category);
    // primaryImage copies the flagged first image, so it matches images[0]; with no usable address
    // it stays unset.
    if (!details.images.empty()) summary.primaryImage = details.images.front();
    details.description = std::move(product.description);
    return details;
}

}  // namespace products::backend
