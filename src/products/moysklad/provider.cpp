/*
 * Implements the service as a ProductProvider on top of one authorised product-list request.
 * from_env builds the HTTP client and reads the configuration. fetch_products builds the query and
 * sends it through send_authorized, which picks the Authorization header from the token. It then
 * turns a transport failure, a non-2xx status or a bad body into an AppError before converting the
 * rows. Both search_products and get_product_by_barcode call fetch_products; the barcode look-up
 * also keeps only a row that carries the barcode exactly.
 */
#include "products/moysklad/provider.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/text.h"
#include "products/environment.h"
#include "products/moysklad/conversion.h"
#include "products/moysklad/wire_records.h"

namespace products::moysklad {
namespace {

using Kind = AppError::Kind;

void set_authorization(http::Request& request, std::string value) {
    request.headers.push_back({"Authorization", std::move(value)});
}

// Transport failures, and a failed body read, are reported as Network errors so they can be told
// apart from bad replies.
AppError network_error(const http::Error& error) {
    return AppError(Kind::Network, error.text());
}

boost::asio::awaitable<Result<http::Response>> send_request(const http::HttpClient& client,
                                                            http::Request request) {
    auto reply = co_await client.send(std::move(request));
    if (!reply) co_return std::unexpected(network_error(reply.error()));
    co_return *std::move(reply);
}

// The status mapping of a reply whose body has been read whole.
std::optional<AppError> status_error(std::uint16_t status, std::string_view body) {
    // The fixed 429 and 401 messages are returned before the range check. Because send_authorized
    // has already done any retry, a 401 here is the final reply.
    if (status == 429) return AppError(Kind::InvalidResponse, "Rate limited by MoySklad");
    if (status == 401) return AppError(Kind::Validation, "Unauthorized access");
    if (status >= 200 && status <= 299) return std::nullopt;
    std::string message = "Unexpected status " + http::status_text(status);
    // The body is added to the message only when it is valid UTF-8 and has text left after
    // trimming, for example "Unexpected status <status>: <body>".
    if (text::is_valid_utf8(body)) {
        const std::string_view detail = text::trim_white_space(body);
        if (!detail.empty()) {
            message += ": ";
            message += detail;
        }
    }
    return AppError(Kind::InvalidResponse, std::move(message));
}

// The wanted barcode is compared exactly with the cleaned barcodes, including letter case.
bool carries_barcode(const ProductDetails& product, std::string_view wanted) {
    return product.summary.barcode == wanted ||
           std::ranges::find(product.additionalBarcodes, wanted) !=
               product.additionalBarcodes.end();
}

}  // namespace

MoySkladClient MoySkladClient::from_env() {
    MoySkladConfig config = MoySkladConfig::from_env();
    auto client = http::ClientBuilder()
                      .timeout(MOYSKLAD_REQUEST_TIMEOUT)
                      .default_header("Accept", "application/json;charset=utf-8")
                      .default_header("Accept-Encoding", "gzip")
                      .default_header("Content-Type", "application/json")
                      .default_header("User-Agent", std::move(config.user_agent))
                      .gzip(true)
                      .build();
    if (!client) exit_start_up_failure("failed to build http client", client.error().text());
    // The user agent was moved into the default header above; only the base and token are moved
    // from the configuration here.
    return MoySkladClient(*std::move(client), std::move(config.base_url), std::move(config.token));
}

boost::asio::awaitable<Result<http::Response>> MoySkladClient::send_authorized(
    http::Request request) const {
    // A missing token, or one that is only white space, fails before anything is sent.
    const std::string_view token = token_ ? text::trim_white_space(*token_) : std::string_view();
    if (token.empty())
        co_return std::unexpected(AppError(Kind::Configuration, "MOYSKLAD_TOKEN is not set"));

    // A token that already names its scheme is sent as it stands, for example "Bearer xyz".
    if (text::starts_with_ignoring_ascii_case(token, "basic ") ||
        text::starts_with_ignoring_ascii_case(token, "bearer ")) {
        // Checked here so that a broken credential is a configuration fault, not a send failure.
        if (!http::is_valid_header_value(token)) {
            co_return std::unexpected(
                AppError(Kind::Configuration, "failed to parse header value"));
        }
        set_authorization(request, std::string(token));
        co_return co_await send_request(client_, std::move(request));
    }

    // "user:password" is sent as Basic with the user name trimmed and the password kept exactly,
    // including any white space around it.
    if (const auto colon = token.find(':'); colon != std::string_view::npos) {
        const std::string_view user = text::trim_white_space(token.substr(0, colon));
        const std::string_view password = token.substr(colon + 1);
        set_authorization(request, "Basic " + text::base64_encode(std::string(user) + ':' +
                                                                  std::string(password)));
        co_return co_await send_request(client_, std::move(request));
    }

    // A bare token may be a Basic secret or a Bearer token; Basic is tried first.
    http::Request retry = request;
    set_authorization(request, "Basic " + text::base64_encode(std::string(token) + ':'));
    auto first = co_await send_request(client_, std::move(request));
    // Only a 401 leads to the retry. A transport failure, or any other status, is returned
    // straight away.
    if (!first || first->status != 401) co_return first;

    set_authorization(retry, "Bearer " + std::string(token));
    co_return co_await send_request(client_, std::move(retry));
}

boost::asio::awaitable<Result<std::vector<ProductDetails>>> MoySkladClient::fetch_products(
    std::optional<std::string_view> search, std::uint32_t limit, std::uint32_t offset) const {
    auto endpoint = base_url_.join("entity/product");
    if (!endpoint) {
        co_return std::unexpected(AppError(
            Kind::Configuration,
            "invalid MoySklad endpoint: " + std::string(url::to_string(endpoint.error()))));
    }
    const std::string limit_text = std::to_string(limit);
    const std::string offset_text = std::to_string(offset);
    // Each query asks for the given page of rows with its images expanded. The search pair is
    // added only when a search text is given.
    std::vector<std::pair<std::string_view, std::string_view>> pairs = {
        {"limit", limit_text}, {"offset", offset_text}, {"expand", "images"}};
    if (search) pairs.emplace_back("search", *search);
    endpoint->append_query_pairs(pairs);

    http::Request request;
    request.url = endpoint->href();
    auto reply = co_await send_authorized(std::move(request));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    // The reply's body is read in full before the status is checked, so a failed read is a Network
    // error even on a non-2xx status.
    if (!reply->body) co_return std::unexpected(network_error(reply->body.error()));
    const std::string& body = *reply->body;

    if (auto failure = status_error(reply->status, body))
        co_return std::unexpected(*std::move(failure));

    // A body that does not decode is reported as InvalidResponse together with the reader's text.
    auto list = parse_product_list(body);
    if (!list) co_return std::unexpected(AppError(Kind::InvalidResponse, std::move(list.error())));
    co_return products_from_moysklad(*std::move(list));
}

boost::asio::awaitable<Result<std::vector<ProductDetails>>> MoySkladClient::search_products(
    std::string_view query, std::uint32_t limit) const {
    co_return co_await fetch_products(query, limit, 0);
}

boost::asio::awaitable<Result<std::optional<ProductDetails>>>
MoySkladClient::get_product_by_barcode(std::string_view barcode) const {
    // The untrimmed barcode is sent as the search text. Only the first BARCODE_LOOKUP_LIMIT rows
    // are checked, so a match beyond them is not found.
    auto products = co_await fetch_products(barcode, BARCODE_LOOKUP_LIMIT, 0);
    if (!products) co_return std::unexpected(std::move(products.error()));
    // The comparison uses the trimmed barcode, because pick_barcode has already removed white
    // space from the stored ones.
    const std::string_view wanted = text::trim_white_space(barcode);
    const auto match = std::ranges::find_if(*products, [wanted](const ProductDetails& product) {
        return carries_barcode(product, wanted);
    });
    // When no returned row carries the barcode, the result is an empty optional and not an error.
    if (match == products->end()) co_return std::optional<ProductDetails>();
    co_return std::optional<ProductDetails>(std::move(*match));
}

}  // namespace products::moysklad
