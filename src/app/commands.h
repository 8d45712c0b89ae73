// The two page commands as tasks: each decodes its one argument, runs the product service and
// answers the page exactly once through the request's reply channel.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/shell/invoke.h"
#include "products/app_error.h"

namespace app {

inline constexpr std::string_view SEARCH_PRODUCTS = "search_products";
inline constexpr std::string_view GET_PRODUCT_BY_BARCODE = "get_product_by_barcode";

// The text of a command's one string argument, or the invalid-args text:
// invalid args `<key>` for command `<command>`: <decoder text>
std::expected<std::string, std::string> decode_string_argument(const shell::InvokePayload& payload,
                                                               std::string_view command,
                                                               std::string_view key);

// The value the page receives for an AppError.
json::Value app_error_to_reply(products::AppError error);

boost::asio::awaitable<void> search_products(shell::InvokeRequest request);
boost::asio::awaitable<void> get_product_by_barcode(shell::InvokeRequest request);

}  // namespace app
