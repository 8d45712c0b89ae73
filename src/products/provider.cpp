/*
 * Sits between the page and the active ProductProvider. It trims the text the page sent, answers
 * an empty search locally, and rejects an empty barcode. It also turns a barcode the provider did
 * not find into a NotFound error.
 */
#include "products/provider.h"

#include <string>

#include "platform/text/text.h"

namespace products {

boost::asio::awaitable<Result<std::vector<ProductDetails>>> ProductService::search_products(
    std::string_view query) const {
    const std::string_view trimmed = text::trim_white_space(query);
    // An empty search costs no request to the data source.
    if (trimmed.empty()) co_return std::vector<ProductDetails>{};
    // trimmed points into the caller's query, so that text must outlive this awaited call.
    co_return co_await provider_->search_products(trimmed, SEARCH_RESULT_LIMIT);
}

boost::asio::awaitable<Result<ProductDetails>> ProductService::get_product_by_barcode(
    std::string_view barcode) const {
    const std::string_view trimmed = text::trim_white_space(barcode);
    if (trimmed.empty()) {
        co_return std::unexpected(
            AppError(AppError::Kind::Validation, "Штрихкод не должен быть пустым"));
    }
    auto found = co_await provider_->get_product_by_barcode(trimmed);
    if (!found) co_return std::unexpected(std::move(found.error()));
    // The provider succeeded but found nothing. That becomes NotFound, and its message quotes the
    // trimmed barcode.
    if (!*found) {
        co_return std::unexpected(
            AppError(AppError::Kind::NotFound,
                     "Товар со штрихкодом " + std::string(trimmed) + " не найден"));
    }
    co_return std::move(**found);
}

// Wraps the chosen provider in one shared, immutable service.
AppState AppState::create(std::shared_ptr<const ProductProvider> provider) {
    return AppState{std::make_shared<const ProductService>(std::move(provider))};
}

}  // namespace products
