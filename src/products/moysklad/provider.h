// The MoySklad source: the client that holds its HTTP client, base and token, and its two
// provider operations, both built on one product-list request.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/url/url.h"
#include "products/moysklad/config.h"
#include "products/provider.h"

namespace products::moysklad {

// Rows asked for when looking a barcode up; the match is picked among them.
inline constexpr std::uint32_t BARCODE_LOOKUP_LIMIT = 10;

class MoySkladClient final : public ProductProvider {
  public:
    // The token, when given, is already trimmed and not empty.
    MoySkladClient(http::HttpClient client, url::Url base_url, std::optional<std::string> token)
        : client_(std::move(client)), base_url_(std::move(base_url)), token_(std::move(token)) {}

    // Builds the client from MoySkladConfig::from_env. Ends the process (exit code 101) where
    // reading the configuration does, and when the HTTP client cannot be built.
    static MoySkladClient from_env();

    const url::Url& base_url() const { return base_url_; }
    const std::optional<std::string>& token() const { return token_; }

    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const override;
    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override;

    // One product-list request from the given row; the rows converted in the reply's order.
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> fetch_products(
        std::optional<std::string_view> search, std::uint32_t limit, std::uint32_t offset) const;

  private:
    // Authorises the request from the token and sends it: the final reply, after at most one
    // Bearer retry of a bare token.
    boost::asio::awaitable<Result<http::Response>> send_authorized(http::Request request) const;

    http::HttpClient client_;
    url::Url base_url_;
    std::optional<std::string> token_;
};

}  // namespace products::moysklad
