// The backend's by-barcode records: its product and money, their strict decoding, and the
// reading of its error bodies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/value.h"

namespace products::backend {

struct BackendMoney {
    std::string currency;
    std::int64_t amountMinorUnits = 0;
};

struct BackendProductResponse {
    std::string id;
    std::string name;
    std::optional<std::string> sku;
    std::vector<std::string> barcodes;
    std::optional<BackendMoney> price;
    std::optional<std::string> category;
    std::optional<std::string> description;
    std::vector<std::string> images;
};

// Decodes a whole 2xx body strictly; the error is the reader's text.
std::expected<BackendProductResponse, std::string> parse_backend_product(std::string_view body);

// The user-facing message of an error body: "message" (a string, or the string items of an
// array joined with ", "), else "error"; none when the body carries neither.
std::optional<std::string> extract_error_message(std::string_view body);
std::vector<std::string> collect_string_items(const json::Array& items);

}  // namespace products::backend
