// The maker's backend source: its configuration from the environment and the provider that
// owns it together with one HTTP client.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/url/url.h"
#include "products/provider.h"

namespace products::backend {

// The built-in address, fixed when the program is built: https, the backend's host, no path.
extern const std::string_view DEFAULT_BACKEND_BASE_URL;
inline constexpr std::uint64_t DEFAULT_BACKEND_TIMEOUT_SECS = 30;

// Whole seconds, unsigned: the largest 64-bit count is a valid setting.
using Seconds = std::chrono::duration<std::uint64_t>;

struct BackendConfig {
    url::Url base_url;  // parsed from a text ending in "/"
    Seconds timeout{DEFAULT_BACKEND_TIMEOUT_SECS};

    // Reads BACKEND_BASE_URL, then BACKEND_TIMEOUT_SECS. Only the base address can fail.
    static Result<BackendConfig> from_env();
};

class BackendProvider final : public ProductProvider {
  public:
    // Stands for `BackendProvider::new`: builds the client with the configuration's time-out.
    static Result<BackendProvider> create(BackendConfig config);

    // The limit has no effect: the search text is looked up as a barcode.
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const override;
    // Never gives "no product": a missing product is the backend's not-found error.
    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override;

  private:
    BackendProvider(BackendConfig config, http::HttpClient client)
        : config_(std::move(config)), client_(std::move(client)) {}

    BackendConfig config_;
    http::HttpClient client_;
};

}  // namespace products::backend
