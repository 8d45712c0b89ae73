// Turns a decoded MoySklad product into the page's record: barcodes cleaned of white space, one
// sale price in whole minor units, the currency code, the category and one URL per image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "products/moysklad/wire_records.h"
#include "products/records.h"

namespace products::moysklad {

// Never fails: values that cannot be used are left out.
ProductDetails product_from_moysklad(MoySkladProduct product);
// Every row of a product list reply, in order.
std::vector<ProductDetails> products_from_moysklad(ProductListResponse list);

// The first present key's text with every White_Space character removed; none when no key is
// present or the cleaned text is empty.
std::optional<std::string> pick_barcode(const MoySkladBarcode& entry);

// The first sale price that gives an amount, with its currency ("RUB" when it has none).
std::optional<Money> pick_sale_price(std::vector<MoySkladSalePrice> prices);

std::optional<std::string> category_from_folder(const std::optional<MoyMetaWrapper>& folder,
                                                std::optional<std::string> path_name);

std::string pick_image_url(const MoySkladImage& image);

// Reads a price text as a decimal floating-point number: an optional sign, then inf, infinity
// or nan in any letter case, or digits with at most one point and an optional exponent.
// Nothing else is accepted; a value beyond the double range becomes infinite.
std::optional<double> parse_price_text(std::string_view text);

// The floor of a price, saturated to the signed 64-bit range; NaN gives 0.
std::int64_t saturating_floor(double amount);

}  // namespace products::moysklad
