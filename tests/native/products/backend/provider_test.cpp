// The backend provider against a real HTTP server on 127.0.0.1: request paths, statuses, the
// time-out's extremes and search as a look-up. The transport cases both sources share are in
// ../transport_test.cpp.
#include "products/backend/provider.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "case_printing.h"
#include "loopback.h"
#include "run.h"

namespace {

using loopback::HttpServer;
using loopback::reply;
using products::AppError;
using products::ProductDetails;
using products::Result;
using products::backend::backend_error_kind;
using products::backend::BackendConfig;
using products::backend::BackendProvider;
using products::backend::Seconds;
using support::PrintTo;
using support::run_to_end;

// The success body every server here returns. kProductPage is its converted record, with the
// single barcode placed in summary.barcode and no additional barcodes.
constexpr const char* kProductBody = R"({"id":"7","name":"Хлеб","barcodes":["4600000000000"]})";
constexpr const char* kProductPage =
    R"({"summary":{"id":"7","name":"Хлеб","sku":null,"barcode":"4600000000000","price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";

// Throws if the base does not parse or the provider cannot be created, so a setup fault stops the
// test instead of turning up later as an error result under test.
BackendProvider provider_for(const std::string& base, Seconds timeout = Seconds(10)) {
    auto base_url = url::Url::parse(base);
    if (!base_url) throw std::runtime_error("bad test base " + base);
    auto provider = BackendProvider::create(BackendConfig{*std::move(base_url), timeout});
    if (!provider) throw std::runtime_error(provider.error().fmt());
    return *std::move(provider);
}

std::string page_json(const ProductDetails& details) {
    std::string out;
    details.serialize(out);
    return out;
}

// Drives the look-up to completion. The result's value is an optional, so the type lets a success
// carry no product.
Result<std::optional<ProductDetails>> look_up(const BackendProvider& provider,
                                              std::string_view barcode) {
    return run_to_end(provider.get_product_by_barcode(barcode));
}

// The barcode as passed to the look-up, and the request target the server must record for it.
struct PathCase {
    const char* name;
    const char* barcode;
    const char* target;
};

class BackendRequestPath : public testing::TestWithParam<PathCase> {};

TEST_P(BackendRequestPath, SendsTheBarcodeAsOneEncodedSegment) {
    // The handler answers every path with the product, so only the recorded request is under test.
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kProductBody);
    });
    // The base is given with its trailing slash, the form from_env produces.
    const auto provider = provider_for(server.origin() + "/");
    const auto product = look_up(provider, GetParam().barcode);
    ASSERT_TRUE(product.has_value()) << product.error().fmt();

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, GetParam().target);
    // An empty vector for a header name means that header was absent from the request.
    EXPECT_EQ(seen[0].header_values("Accept"), std::vector<std::string>{"application/json"});
    // The MoySklad client's defaults would show here if the backend shared its settings.
    for (const char* name : {"User-Agent", "Content-Type", "Authorization"})
        EXPECT_EQ(seen[0].header_values(name), std::vector<std::string>{}) << name;
}

// The barcode is sent as a single path segment. Slash, question mark, hash, percent, plus and
// space are percent-encoded so that none can split the path, start a query or fragment, or be
// decoded twice. A segment made only of dots is fully encoded as %2E so it cannot act as a current
// or parent directory, while dots beside other characters stay. Unreserved characters pass
// unchanged, and each UTF-8 byte of other text becomes %XX.
INSTANTIATE_TEST_SUITE_P(
    Barcodes, BackendRequestPath,
    testing::Values(PathCase{"plain", "4600000000000", "/api/products/by-barcode/4600000000000"},
                    PathCase{"slash", "a/b", "/api/products/by-barcode/a%2Fb"},
                    PathCase{"question_mark", "a?b=c", "/api/products/by-barcode/a%3Fb%3Dc"},
                    PathCase{"hash", "a#b", "/api/products/by-barcode/a%23b"},
                    PathCase{"two_dots", "..", "/api/products/by-barcode/%2E%2E"},
                    PathCase{"one_dot", ".", "/api/products/by-barcode/%2E"},
                    PathCase{"dots_and_slash", "../x", "/api/products/by-barcode/..%2Fx"},
                    PathCase{"cyrillic", "хлеб",
                             "/api/products/by-barcode/%D1%85%D0%BB%D0%B5%D0%B1"},
                    PathCase{"space_and_plus", "a b+c", "/api/products/by-barcode/a%20b%2Bc"},
                    PathCase{"percent", "50%25", "/api/products/by-barcode/50%2525"},
                    PathCase{"unreserved", "A-z_0.9~", "/api/products/by-barcode/A-z_0.9~"}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

TEST(BackendRequestBase, KeepsTheBasePathInFrontOfTheResource) {
    // The base's own query and fragment never reach the look-up, which adds to the path alone.
    const std::pair<const char*, const char*> cases[] = {
        {"/shop/v2/", "/shop/v2/api/products/by-barcode/1"},
        {"/shop/?q=1#top", "/shop/api/products/by-barcode/1"},
    };
    // One server serves every case, so requests().back() is the request that the current provider
    // has just sent.
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kProductBody);
    });
    for (const auto& [base, target] : cases) {
        const auto provider = provider_for(server.origin() + base);
        ASSERT_TRUE(look_up(provider, "1").has_value()) << base;
        EXPECT_EQ(server.requests().back().target, target) << base;
    }
}

// A base like mailto:shop/ still parses and gives a provider, but the resource path cannot be
// joined onto it. The failure therefore appears at look-up time as a Configuration error.
TEST(BackendRequestBase, RefusesABaseWithoutHierarchicalPath) {
    const auto provider = provider_for("mailto:shop/");
    const auto product = look_up(provider, "1");
    ASSERT_FALSE(product.has_value());
    EXPECT_EQ(product.error(),
              AppError(AppError::Kind::Configuration,
                       "invalid backend endpoint: relative URL with a cannot-be-a-base base"));
}

// Only 401 and 403 map to Validation and 404 to NotFound. Every other status listed, across the
// 1xx, 3xx, 4xx and 5xx ranges, maps to InvalidResponse.
TEST(BackendErrorKind, MapsEachStatus) {
    const std::pair<std::uint16_t, AppError::Kind> cases[] = {
        {401, AppError::Kind::Validation},      {402, AppError::Kind::InvalidResponse},
        {403, AppError::Kind::Validation},      {404, AppError::Kind::NotFound},
        {400, AppError::Kind::InvalidResponse}, {429, AppError::Kind::InvalidResponse},
        {500, AppError::Kind::InvalidResponse}, {301, AppError::Kind::InvalidResponse},
        {100, AppError::Kind::InvalidResponse}, {599, AppError::Kind::InvalidResponse},
    };
    for (const auto& [status, kind] : cases) EXPECT_EQ(backend_error_kind(status), kind) << status;
}

// The status and body the server replies with, and the kind and message of the error the look-up
// must give. PrintTo shows only status and body, which together identify a row.
struct StatusCase {
    int status;
    std::string body;
    AppError::Kind kind;
    std::string message;
    friend void PrintTo(const StatusCase& c, std::ostream* os) {
        *os << c.status << " " << testing::PrintToString(c.body);
    }
};

class BackendStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(BackendStatus, MapsTheReplyToAnError) {
    const auto& param = GetParam();
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        reply(response, param.status, param.body);
    });
    const auto provider = provider_for(server.origin() + "/");
    const auto product = look_up(provider, "4600000000000");
    ASSERT_FALSE(product.has_value());
    EXPECT_EQ(product.error(), AppError(param.kind, param.message));
    // A failed status ends the look-up after a single request, with no retry.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The message prefix used when the body yields no usable text. The status code and its standard
// reason phrase follow, or "<unknown status code>" for a status such as 599.
const std::string kFallback = "Backend запрос завершился со статусом ";

// The message is taken from a string "message" in the body, even an empty one. A list "message"
// gives its string items joined with ", ", with other items dropped. An empty list falls through
// to "error", and a number with no "error" key gives the fallback. Invalid UTF-8 turns into one
// U+FFFD per bad byte. A 2xx body that does not decode to a product gives "error decoding response
// body"; this covers null barcodes, a fractional amount, trailing data and an empty body.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BackendStatus,
    testing::Values(
        StatusCase{401, "", AppError::Kind::Validation, kFallback + "401 Unauthorized"},
        StatusCase{401, R"({"message":"Неверный ключ"})", AppError::Kind::Validation,
                   "Неверный ключ"},
        StatusCase{402, "", AppError::Kind::InvalidResponse, kFallback + "402 Payment Required"},
        StatusCase{403, R"({"message":""})", AppError::Kind::Validation, ""},
        StatusCase{403, "", AppError::Kind::Validation, kFallback + "403 Forbidden"},
        StatusCase{404, R"({"message":"Товар не найден"})", AppError::Kind::NotFound,
                   "Товар не найден"},
        StatusCase{404, "", AppError::Kind::NotFound, kFallback + "404 Not Found"},
        StatusCase{400, R"({"error":"bad barcode"})", AppError::Kind::InvalidResponse,
                   "bad barcode"},
        StatusCase{300, "", AppError::Kind::InvalidResponse, kFallback + "300 Multiple Choices"},
        StatusCase{429, "slow down", AppError::Kind::InvalidResponse,
                   kFallback + "429 Too Many Requests"},
        StatusCase{500, R"({"message":["a",1,"b"]})", AppError::Kind::InvalidResponse, "a, b"},
        StatusCase{500, R"({"message":[],"error":"boom"})", AppError::Kind::InvalidResponse,
                   "boom"},
        StatusCase{500, R"({"message":5})", AppError::Kind::InvalidResponse,
                   kFallback + "500 Internal Server Error"},
        StatusCase{503, "  \n", AppError::Kind::InvalidResponse,
                   kFallback + "503 Service Unavailable"},
        StatusCase{599, "<html>oops</html>", AppError::Kind::InvalidResponse,
                   kFallback + "599 <unknown status code>"},
        StatusCase{404,
                   "{\"message\":\"a\xFF\xFE"
                   "b\"}",
                   AppError::Kind::NotFound, "a\uFFFD\uFFFDb"},
        StatusCase{200, R"({"id":"1","name":"A","barcodes":null})", AppError::Kind::InvalidResponse,
                   "error decoding response body"},
        StatusCase{200,
                   R"({"id":"1","name":"A","price":{"currency":"RUB","amountMinorUnits":1.0}})",
                   AppError::Kind::InvalidResponse, "error decoding response body"},
        StatusCase{200, R"({"id":"1","name":"A"} {})", AppError::Kind::InvalidResponse,
                   "error decoding response body"},
        StatusCase{200, "", AppError::Kind::InvalidResponse, "error decoding response body"}));

TEST(BackendSuccess, EveryTwoHundredStatusGivesTheProduct) {
    // Any 2xx is a success: a proxy in front of the backend may answer 203 for the backend's 200.
    for (const int status : {201, 203}) {
        HttpServer server([&](const httplib::Request&, httplib::Response& response) {
            reply(response, status, kProductBody);
        });
        const auto provider = provider_for(server.origin() + "/");
        const auto product = look_up(provider, "4600000000000");
        ASSERT_TRUE(product.has_value()) << status << ": " << product.error().fmt();
        // The outer check is the request's success. The inner check is that a product came back.
        ASSERT_TRUE(product->has_value()) << status;
        EXPECT_EQ(page_json(**product), kProductPage) << status;
    }
}

// The largest count of seconds must still give a working client. Zero seconds makes even a
// loopback request fail, as a Network error that names the full request URL.
TEST(BackendTransport, TheTimeOutExtremesHoldAsConfigured) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kProductBody);
    });
    const auto unbounded =
        provider_for(server.origin() + "/", Seconds(std::numeric_limits<std::uint64_t>::max()));
    EXPECT_TRUE(look_up(unbounded, "1").has_value());

    const auto zero = provider_for(server.origin() + "/", Seconds(0));
    const auto product = look_up(zero, "1");
    ASSERT_FALSE(product.has_value());
    EXPECT_EQ(product.error(), AppError(AppError::Kind::Network,
                                        "error sending request for url (" + server.origin() +
                                            "/api/products/by-barcode/1)"));
}

// The text is sent as a barcode look-up, and the result is a one-item list for every limit,
// including 0. Only the first of the three requests is checked for its target.
TEST(BackendSearch, IsABarcodeLookUpGivingOneRecordWhateverTheLimit) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kProductBody);
    });
    const auto provider = provider_for(server.origin() + "/");
    for (const std::uint32_t limit : {0u, 1u, 20u}) {
        const auto list = run_to_end(provider.search_products("4600000000000", limit));
        ASSERT_TRUE(list.has_value()) << list.error().fmt();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(page_json(list->front()), kProductPage);
    }
    EXPECT_EQ(server.requests().at(0).target, "/api/products/by-barcode/4600000000000");
}

// When the backend finds no product, the search ends with the backend's NotFound error rather than
// an empty list.
TEST(BackendSearch, AnUnknownTextEndsWithTheBackendsError) {
    HttpServer server(
        [](const httplib::Request&, httplib::Response& response) { reply(response, 404, ""); });
    const auto provider = provider_for(server.origin() + "/");
    const auto list = run_to_end(provider.search_products("молоко", 20));
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(), AppError(AppError::Kind::NotFound, kFallback + "404 Not Found"));
}

}  // namespace
