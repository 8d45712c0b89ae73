// Feeds arbitrary bytes to the MoySklad product list reader and converts what it decodes to the
// page's records, as a search does. Every row gives one record, in order, with its id and name;
// its barcodes are free of white space and never empty; it has a category exactly when the row
// names a folder, and one image for each of the row's images.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "page_records.h"
#include "platform/text/text.h"
#include "products/moysklad/conversion.h"
#include "products/moysklad/wire_records.h"

namespace {

using fuzz::require;
using products::ProductDetails;
using products::moysklad::MoySkladProduct;

void require_clean_barcode(const std::string& barcode) {
    require(!barcode.empty() && text::remove_white_space(barcode) == barcode);
}

void check_converted(const MoySkladProduct& row, const ProductDetails& product) {
    const products::ProductSummary& summary = product.summary;
    require(summary.id == row.id && summary.name == row.name);
    require(summary.sku == (row.article ? row.article : row.code));
    require(product.description == row.description);
    require(summary.category.has_value() == row.productFolder.has_value());
    require(summary.barcode.has_value() || product.additionalBarcodes.empty());
    if (summary.barcode) require_clean_barcode(*summary.barcode);
    for (const std::string& barcode : product.additionalBarcodes) require_clean_barcode(barcode);
    const std::size_t barcodes = row.barcodes ? row.barcodes->size() : 0;
    require(product.additionalBarcodes.size() + (summary.barcode ? 1 : 0) <= barcodes);
    require(product.images.size() == (row.images ? row.images->rows.size() : 0));
    fuzz::check_images(product);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    auto decoded = products::moysklad::parse_product_list(body);
    if (!decoded) return 0;
    const std::vector<MoySkladProduct> rows = decoded->rows;
    const std::vector<ProductDetails> products =
        products::moysklad::products_from_moysklad(*std::move(decoded));
    require(products.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) check_converted(rows[i], products[i]);
    fuzz::check_written(products);
    return 0;
}
