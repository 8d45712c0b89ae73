// Turns a decoded backend product into the page's record: fields as sent, barcodes untouched,
// image addresses trimmed and blank ones dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "products/backend/wire_records.h"
#include "products/records.h"

namespace products::backend {

ProductDetails product_from_backend(BackendProductResponse product);
std::vector<ProductImage> collect_backend_images(const std::vector<std::string>& addresses);
// Trimmed of Unicode white space at both ends; none when nothing is left.
std::optional<std::string> normalize_optional_text(std::string_view text);

}  // namespace products::backend
