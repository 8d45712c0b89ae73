// ProductProvider, the interface both product sources implement, and the shared service and
// application state that hold the one active provider.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "products/app_error.h"
#include "products/records.h"

namespace products {

template <class T>
using Result = std::expected<T, AppError>;

// Each operation returns a lazily started coroutine frame that borrows the provider and the
// text until it completes or is destroyed.
class ProductProvider {
  public:
    virtual ~ProductProvider() = default;
    virtual boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const = 0;
    virtual boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const = 0;
};

inline constexpr std::uint32_t SEARCH_RESULT_LIMIT = 20;

class ProductService {
  public:
    explicit ProductService(std::shared_ptr<const ProductProvider> provider)
        : provider_(std::move(provider)) {}

    // Both take the text as it came from the page, not yet trimmed.
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query) const;
    boost::asio::awaitable<Result<ProductDetails>> get_product_by_barcode(
        std::string_view barcode) const;

    const ProductProvider& provider() const { return *provider_; }

  private:
    std::shared_ptr<const ProductProvider> provider_;
};

struct AppState {
    std::shared_ptr<const ProductService> product_service;

    static AppState create(std::shared_ptr<const ProductProvider> provider);
};

}  // namespace products
