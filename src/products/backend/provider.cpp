/*
 * Fetches one product from the backend by barcode over HTTP and turns each failure into an
 * AppError. The lookup endpoint is joined once in the constructor, and a join failure is kept and
 * reported on every call. Each lookup copies the endpoint, pushes the barcode as one path segment,
 * and sends the request with a JSON Accept header. It then maps the status, the body and the
 * decoding to error kinds before converting the product.
 */
#include "products/backend/provider.h"

#include <string>

#include "platform/text/text.h"
#include "products/backend/conversion.h"
#include "products/backend/wire_records.h"

namespace products::backend {
namespace {

using Kind = AppError::Kind;

// If extract_error_message finds the backend's own message in the lossily decoded body, it wins;
// otherwise a status-based text is used. The kind comes from backend_error_kind.
AppError status_failure(std::uint16_t status, const std::expected<std::string, http::Error>& body) {
    // An error body that cannot be read counts as empty: the status alone still says enough.
    const std::string text =
        text::decode_utf8_lossy(body ? std::string_view(*body) : std::string_view());
    auto message = extract_error_message(text);
    if (!message) message = "Backend запрос завершился со статусом " + http::status_text(status);
    return AppError(backend_error_kind(status), *std::move(message));
}

AppError endpoint_failure(url::ParseError error) {
    return AppError(Kind::Configuration,
                    "invalid backend endpoint: " + std::string(url::to_string(error)));
}

}  // namespace

// The trailing slash leaves an empty last segment, which push_path_segment later replaces with the
// barcode. The join result, value or error, is stored as it is.
BackendProvider::BackendProvider(const BackendConfig& config, http::HttpClient client)
    : lookup_endpoint_(config.base_url.join("api/products/by-barcode/")),
      client_(std::move(client)) {}

Result<BackendProvider> BackendProvider::create(const BackendConfig& config) {
    auto client = http::ClientBuilder().timeout(config.timeout).build();
    if (!client) {
        return std::unexpected(
            AppError(AppError::Kind::Configuration,
                     "failed to build backend client: " + client.error().text()));
    }
    return BackendProvider(config, *std::move(client));
}

AppError::Kind backend_error_kind(std::uint16_t status) {
    switch (status) {
        case 401:
        case 403:
            return Kind::Validation;
        case 404:
            return Kind::NotFound;
        default:
            return Kind::InvalidResponse;
    }
}

boost::asio::awaitable<Result<std::optional<ProductDetails>>>
BackendProvider::get_product_by_barcode(std::string_view barcode) const {
    // Copied so push_path_segment never changes the stored endpoint; each call starts again from
    // by-barcode/.
    auto endpoint = lookup_endpoint_;
    if (!endpoint) co_return std::unexpected(endpoint_failure(endpoint.error()));
    // Pushed as a segment rather than joined: parsed again, "%2E%2E" would count as a dot segment
    // and climb out of the path.
    if (auto pushed = endpoint->push_path_segment(barcode); !pushed)
        co_return std::unexpected(endpoint_failure(pushed.error()));
    http::Request request;
    request.url = endpoint->href();
    request.headers.push_back({"Accept", "application/json"});
    auto reply = co_await client_.send(std::move(request));
    if (!reply) co_return std::unexpected(AppError(Kind::Network, reply.error().text()));

    // The status is checked before the body, so a non-2xx reply with an unreadable body still
    // gives the status error.
    if (reply->status < 200 || reply->status > 299)
        co_return std::unexpected(status_failure(reply->status, reply->body));
    if (!reply->body)
        co_return std::unexpected(AppError(Kind::InvalidResponse, reply->body.error().text()));
    auto product = parse_backend_product(*reply->body);
    if (!product) {
        // The decoder's details stay out of the message, which the page shows as it is.
        co_return std::unexpected(
            AppError(Kind::InvalidResponse, http::Error{http::ErrorKind::Decode, {}}.text()));
    }
    co_return product_from_backend(*std::move(product));
}

boost::asio::awaitable<Result<std::vector<ProductDetails>>> BackendProvider::search_products(
    std::string_view query, std::uint32_t /*limit*/) const {
    auto product = co_await get_product_by_barcode(query);
    if (!product) co_return std::unexpected(std::move(product.error()));
    std::vector<ProductDetails> list;
    // A found product gives a one-element list and a miss gives an empty one; the limit goes
    // unused because the lookup returns at most one product.
    if (*product) list.push_back(**std::move(product));
    co_return list;
}

}  // namespace products::backend
