// The maker's backend source: the provider that holds its look-up address, made from its
// configuration, together with one HTTP client, and its one request, the look-up of a barcode.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "products/backend/config.h"
#include "products/provider.h"

namespace products::backend {

class BackendProvider final : public ProductProvider {
  public:
    // Stands for `BackendProvider::new`: builds the client with the configuration's time-out.
    static Result<BackendProvider> create(const BackendConfig& config);

    // The limit has no effect: the search text is looked up as a barcode.
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const override;
    // Never gives "no product": a missing product is the backend's not-found error.
    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override;

  private:
    BackendProvider(const BackendConfig& config, http::HttpClient client);

    // The base address joined with the look-up path once; each look-up appends its barcode.
    std::expected<url::Url, url::ParseError> lookup_endpoint_;
    http::HttpClient client_;
};

// The kind of a status outside 200 to 299.
AppError::Kind backend_error_kind(std::uint16_t status);

}  // namespace products::backend
