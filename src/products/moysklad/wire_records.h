// The records a MoySklad product list reply is decoded into, and the decoder.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace products::moysklad {

struct MoyMeta {
    std::string href;
    std::optional<std::string> downloadHref;
};

struct MoyMetaWrapper {
    MoyMeta meta;
};

// The amount of a sale price: Integer, Float or Text, in that order of preference.
using MoySkladPriceValue = std::variant<std::int64_t, double, std::string>;

struct MoySkladSalePrice {
    std::optional<MoySkladPriceValue> value;
    std::optional<MoyMetaWrapper> currency;
};

struct MoySkladBarcode {
    std::optional<std::string> barcode;
    std::optional<std::string> ean13;
    std::optional<std::string> ean8;
    std::optional<std::string> gtin;
    std::optional<std::string> upc;
    std::optional<std::string> code128;
    std::optional<std::string> gs1m;
};

struct MoySkladMiniature {
    std::optional<std::string> href;
    std::optional<std::string> downloadHref;
};

struct MoySkladTiny {
    std::optional<std::string> href;
};

struct MoySkladImage {
    MoyMeta meta;
    std::optional<MoySkladMiniature> miniature;
    std::optional<MoySkladTiny> tiny;
};

struct MoySkladImageList {
    std::vector<MoySkladImage> rows;
};

struct MoySkladProduct {
    std::string id;
    std::string name;
    std::optional<std::string> article;
    std::optional<std::string> code;
    std::optional<std::string> description;
    std::optional<std::string> pathName;
    std::optional<std::vector<MoySkladSalePrice>> salePrices;
    std::optional<std::vector<MoySkladBarcode>> barcodes;
    std::optional<MoyMetaWrapper> productFolder;
    std::optional<MoySkladImageList> images;
};

struct ProductListResponse {
    std::vector<MoySkladProduct> rows;
};

// Decodes a whole reply body; the error is the reader's text ("... at line L column C").
std::expected<ProductListResponse, std::string> parse_product_list(std::string_view body);

}  // namespace products::moysklad
