// Both product sources over the same transport, against servers on 127.0.0.1: a refused
// connection, a self-signed certificate, a slow reply, compressed, damaged and broken bodies,
// compression bombs, bodies that never end, a 10 GB declared length, and replies of ordinary
// size. Each source keeps its own error kind and text for each case.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "case_printing.h"
#include "environment_guard.h"
#include "fixtures.h"
#include "hostile.h"
#include "loopback.h"
#include "products/backend/provider.h"
#include "products/moysklad/provider.h"
#include "run.h"

namespace {

using support::PrintTo;

using namespace std::chrono_literals;
using products::AppError;
using products::ProductDetails;
using products::ProductProvider;
using Kind = AppError::Kind;
using loopback::HttpServer;
using loopback::reply;
using support::run_to_end;

// How a test wants its source built.
struct Build {
    // None: with the settings start-up gives it; else a client with this time-out.
    std::optional<std::chrono::seconds> timeout;
    // MoySklad: a bare token, which a 401 reply makes it send a second time, as Bearer.
    bool bare_token = false;
};

// Far longer than any test waits: a look-up that ends at all was refused, not timed out.
constexpr Build kPatient{std::chrono::seconds(600)};

using Coding = std::pair<const char*, std::string (*)(std::string_view)>;

// What the tests need to know of one source.
struct Source {
    // Names the test cases and picks which Expected of a FailingReply applies.
    const char* name;
    // Builds the provider for a full base URL, which is the origin followed by base_path.
    std::shared_ptr<const ProductProvider> (*make)(const std::string& base, const Build& build);
    // The base the source is pointed at, below the server's origin.
    std::string base_path;
    // The request targets, below the base, of a look-up of kBarcode and of a search for kQuery.
    std::string look_up_path;
    std::string search_path;
    // A reply body that gives one product carrying kBarcode, with this description.
    std::string (*product_body)(const std::string& description);
    // That product as the page receives it, when the description is empty.
    std::string product_page;
    // The content codings the source's client undoes.
    std::vector<Coding> codings;
};

// Matches the barcode written into both product bodies and into summary_page, so a look-up finds
// the product.
constexpr const char* kBarcode = "4600000000000";
constexpr const char* kQuery = "x";
// The search limit, which the MoySklad search target carries as limit=20.
constexpr std::uint32_t kLimit = 20;

// A Build without a time-out gets 10 seconds; a failed create throws, so the test stops with the
// error text.
std::shared_ptr<const ProductProvider> make_backend(const std::string& base, const Build& build) {
    using products::backend::BackendProvider;
    auto provider = BackendProvider::create(
        {*url::Url::parse(base), products::backend::Seconds(build.timeout.value_or(10s).count())});
    if (!provider) throw std::runtime_error(provider.error().fmt());
    return std::make_shared<const BackendProvider>(*std::move(provider));
}

// Without a time-out the client is made by from_env, as start-up makes it, from the variables set
// just before the call.
std::shared_ptr<const ProductProvider> make_moysklad(const std::string& base, const Build& build) {
    using products::moysklad::MoySkladClient;
    const std::string token = build.bare_token ? "tok" : "user:pass";
    if (!build.timeout) {
        // The guard is a local of this branch, so it ends as soon as from_env has returned.
        support::EnvironmentGuard environment;
        environment.set("MOYSKLAD_BASE_URL", base);
        environment.set("MOYSKLAD_TOKEN", token);
        environment.set("MOYSKLAD_USER_AGENT", std::nullopt);
        return std::make_shared<const MoySkladClient>(MoySkladClient::from_env());
    }
    // The built-in 20 seconds cannot be changed from outside; the same client with another.
    auto client = http::ClientBuilder().timeout(*build.timeout).build();
    if (!client) throw std::runtime_error(client.error().text());
    return std::make_shared<const MoySkladClient>(*std::move(client), *url::Url::parse(base),
                                                  token);
}

// The serialized page of a product with only an id, a name and kBarcode, every other field null or
// empty, which is what a reply without a description gives.
std::string summary_page(const char* id, const char* name) {
    return std::string(R"({"summary":{"id":")") + id + R"(","name":")" + name +
           R"(","sku":null,"barcode":"4600000000000","price":null,"category":null,)"
           R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";
}

// The backend's base is the root. A look-up fetches by-barcode with the barcode, a search for x
// goes to the same path with x, and its client undoes gzip and brotli.
const Source kBackend{
    "backend",
    &make_backend,
    "/",
    "api/products/by-barcode/4600000000000",
    "api/products/by-barcode/x",
    [](const std::string& description) {
        std::string body = R"({"id":"7","name":"Хлеб","barcodes":["4600000000000"])";
        // The field is added only for a non-empty description, so the empty case matches
        // product_page, whose description is null.
        if (!description.empty()) body += R"(,"description":")" + description + '"';
        return body + "}";
    },
    summary_page("7", "Хлеб"),
    {{"gzip", &fixtures::gzip}, {"br", &fixtures::brotli}},
};

// For MoySklad a look-up is a product search for the barcode with limit 10, while a search carries
// the caller's limit; both expand images, and only gzip is listed for its client.
const Source kMoySklad{
    "moysklad",
    &make_moysklad,
    "/api/remap/1.2/",
    "entity/product?limit=10&offset=0&expand=images&search=4600000000000",
    "entity/product?limit=20&offset=0&expand=images&search=x",
    [](const std::string& description) {
        // Here the barcode sits in an ean13 field of an object, not in a plain string list as in
        // the backend body.
        std::string row = R"({"id":"m1","name":"Сыр","barcodes":[{"ean13":"4600000000000"}])";
        if (!description.empty()) row += R"(,"description":")" + description + '"';
        return R"({"rows":[)" + row + "}]}";
    },
    summary_page("m1", "Сыр"),
    {{"gzip", &fixtures::gzip}},
};

// serialize appends the JSON page to out.
std::string page_json(const ProductDetails& details) {
    std::string out;
    details.serialize(out);
    return out;
}

// The error when no reply arrives at all: a refused connection, a refused certificate and a
// time-out all share this text with the request's full URL.
AppError send_failure(const std::string& url) {
    return AppError(Kind::Network, "error sending request for url (" + url + ")");
}

// Each test runs once per Source; the helpers join the server's origin with that source's base and
// paths.
class SourceTransport : public testing::TestWithParam<Source> {
  protected:
    const Source& source() const { return GetParam(); }

    std::shared_ptr<const ProductProvider> provider_at(const std::string& origin,
                                                       const Build& build = {}) const {
        return source().make(origin + source().base_path, build);
    }
    std::string look_up_url(const std::string& origin) const {
        return origin + source().base_path + source().look_up_path;
    }
};

TEST_P(SourceTransport, ARefusedConnectionIsANetworkError) {
    // With no server behind the port, the connection fails before any request is sent.
    const std::string origin = "http://127.0.0.1:" + std::to_string(loopback::unused_port());
    const auto provider = provider_at(origin);
    const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
    ASSERT_FALSE(product.has_value());
    // The expected text carries the full look-up URL: origin, base and path together.
    EXPECT_EQ(product.error(), send_failure(look_up_url(origin)));
}

TEST_P(SourceTransport, AServerWithASelfSignedCertificateIsRefusedAsANetworkError) {
    // The server has the product ready, so only the certificate check can stop the look-up.
    loopback::SelfSignedHttpsServer server(source().product_body(""));
    const auto provider = source().make(server.url(source().base_path), {});
    const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
    ASSERT_FALSE(product.has_value());
    EXPECT_EQ(product.error(),
              send_failure(server.url(source().base_path + source().look_up_path)));
    // The server served nothing, so the refusal came before any request.
    EXPECT_EQ(server.served(), 0);
}

TEST_P(SourceTransport, ASlowReplyTimesOutAsANetworkError) {
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        // The server sleeps 2.5 s against a client time-out of 1 s, so the time-out fires with 1.5
        // s to spare.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        reply(response, 200, source().product_body(""));
    });
    const auto provider = provider_at(server.origin(), {.timeout = 1s});
    const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
    ASSERT_FALSE(product.has_value());
    // A time-out gives the same Network error and text as a refused connection.
    EXPECT_EQ(product.error(), send_failure(look_up_url(server.origin())));
}

TEST_P(SourceTransport, CompressedBodiesAreDecodedBeforeReading) {
    // A fresh server for each coding: every reply is encoded and labelled with Content-Encoding,
    // and both operations must read it.
    for (const auto& [coding, encode] : source().codings) {
        HttpServer server([&](const httplib::Request&, httplib::Response& response) {
            reply(response, 200, encode(source().product_body("")));
            response.set_header("Content-Encoding", coding);
        });
        const auto provider = provider_at(server.origin());
        const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
        ASSERT_TRUE(product.has_value()) << coding << ": " << product.error().fmt();
        ASSERT_TRUE(product->has_value()) << coding;
        // Equal pages show the decoded body was read just as a plain reply would be.
        EXPECT_EQ(page_json(**product), source().product_page) << coding;

        const auto list = run_to_end(provider->search_products(kQuery, kLimit));
        ASSERT_TRUE(list.has_value()) << coding << ": " << list.error().fmt();
        std::string list_page;
        // The list serializes as a JSON array, so one product gives "[" + page + "]".
        products::serialize(*list, list_page);
        EXPECT_EQ(list_page, "[" + source().product_page + "]") << coding;
    }
}

TEST_P(SourceTransport, SequentialLookUpsShareOneConnection) {
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, source().product_body(""));
    });
    const auto provider = provider_at(server.origin());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(run_to_end(provider->get_product_by_barcode(kBarcode)).has_value());
    EXPECT_EQ(server.requests().size(), 5u);
    // Five requests on one connection show the client keeps the connection open between look-ups
    // and reuses it.
    EXPECT_EQ(server.connections(), 1u);
}

TEST_P(SourceTransport, AReplyOfAMebibyteStillResolves) {
    // 1 << 20 = 1,048,576 bytes of one repeated letter, a mebibyte.
    const std::string description(1 << 20, 'd');
    const std::string body = source().product_body(description);
    // Both the raw body and its gzip form must resolve, so whatever bounds a reply lets a mebibyte
    // through both before and after decoding.
    for (const bool gzipped : {false, true}) {
        HttpServer server([&](const httplib::Request&, httplib::Response& response) {
            reply(response, 200, gzipped ? fixtures::gzip(body) : body);
            if (gzipped) response.set_header("Content-Encoding", "gzip");
        });
        // kPatient, so only a refusal, never a time-out, can make the look-up fail.
        const auto provider = provider_at(server.origin(), kPatient);
        // The report is labelled with the source and the case and lives until the end of this
        // pass.
        hostile::MemoryReport report(std::string(source().name) + " look-up, 1 MiB reply" +
                                     (gzipped ? ", gzip" : ""));
        const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
        ASSERT_TRUE(product.has_value()) << product.error().fmt();
        ASSERT_TRUE(product->has_value());
        // The full description must arrive intact, not cut short.
        EXPECT_EQ((*product)->description, description);
        const auto list = run_to_end(provider->search_products(kQuery, kLimit));
        ASSERT_TRUE(list.has_value()) << list.error().fmt();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().description, description);
    }
}

// Every test runs for both sources, named backend and moysklad.
INSTANTIATE_TEST_SUITE_P(Sources, SourceTransport, testing::Values(kBackend, kMoySklad),
                         [](const testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.name);
                         });

// What one source makes of a reply: the kind and the message, which for a failure of the HTTP
// client is its text followed by " for url (<the request's URL>)".
struct Expected {
    Kind kind;
    std::string message;
    // When set, " for url (", the request URL and ")" are added after message.
    bool for_url = false;
    // Two when a refused bare token is sent again as Bearer.
    std::size_t requests = 1;  // per operation
};

// A failure of the HTTP client, so the URL is appended to the text.
Expected client_failure(Kind kind, const char* text, std::size_t requests = 1) {
    return {kind, text, true, requests};
}

// The backend's message when an error body says nothing it can use.
Expected status_fallback(Kind kind, const char* status) {
    return {kind, std::string("Backend запрос завершился со статусом ") + status};
}

// kBodyError covers bodies that break off, never end, declare too much or expand too far;
// kDecodeError covers only a damaged coding.
constexpr const char* kBodyError = "request or response body error";
constexpr const char* kDecodeError = "error decoding response body";

// serve writes the same reply for every request; bare_token asks make_moysklad for the bare token.
struct FailingReply {
    const char* name;
    void (*serve)(httplib::Response&);
    Expected backend;
    Expected moysklad;
    bool bare_token = false;
};

// A gzipped body with a byte flipped and the trailer cut off.
void damaged_gzip(httplib::Response& response, int status) {
    // What the body says does not matter, since decoding fails before it could be read.
    std::string damaged = fixtures::gzip(R"({"rows":[{"id":"7","name":"Хлеб"}]})");
    // XOR with a nonzero mask always changes the middle byte, which corrupts the compressed data.
    damaged[damaged.size() / 2] ^= 0x5A;
    // Dropping the last 4 bytes cuts the 8-byte gzip trailer in half and loses its length field.
    damaged.resize(damaged.size() - 4);
    reply(response, status, damaged);
    response.set_header("Content-Encoding", "gzip");
}

// Promises more bytes than it sends, then closes the connection.
void break_off(httplib::Response& response, int status) {
    response.status = status;
    // A length of 1000 is declared but only the 9 bytes below are written; returning false ends
    // the provider, so the connection closes 991 bytes short.
    response.set_content_provider(1000, "application/x-test",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      sink.write(R"({"rows":[)", 9);
                                      return false;
                                  });
}

class SourceFailingReply : public testing::TestWithParam<std::tuple<Source, FailingReply>> {
  protected:
    // Made before any look-up is timed.
    static void SetUpTestSuite() { hostile::make_bombs(); }
};

TEST_P(SourceFailingReply, EndsWithTheSourcesError) {
    // Every reply runs once per source, through testing::Combine below.
    const auto& [source, param] = GetParam();
    // The source's name picks the column of expectations: backend or moysklad.
    const Expected& expected =
        std::string_view(source.name) == kBackend.name ? param.backend : param.moysklad;
    HttpServer server(
        [&](const httplib::Request&, httplib::Response& response) { param.serve(response); });
    // Patient, so a body that never ends has to be cut off by the client rather than by a
    // time-out.
    Build build = kPatient;
    build.bare_token = param.bare_token;
    // make_backend ignores bare_token, so only MoySklad is affected by it.
    const auto provider = source.make(server.origin() + source.base_path, build);
    // Builds the expected error for a request path, e.g. origin + "/" +
    // "api/products/by-barcode/x" appended for the backend search when for_url is set.
    const auto error_for = [&](const std::string& path) {
        const std::string url = server.origin() + source.base_path + path;
        return AppError(expected.kind, expected.for_url
                                           ? expected.message + " for url (" + url + ")"
                                           : expected.message);
    };
    {
        hostile::MemoryReport report(std::string(source.name) + " look-up, " + param.name);
        const auto product = run_to_end(provider->get_product_by_barcode(kBarcode));
        ASSERT_FALSE(product.has_value());
        EXPECT_EQ(product.error(), error_for(source.look_up_path)) << product.error().fmt();
    }
    {
        hostile::MemoryReport report(std::string(source.name) + " search, " + param.name);
        const auto list = run_to_end(provider->search_products(kQuery, kLimit));
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), error_for(source.search_path)) << list.error().fmt();
    }
    // Two operations, each sending expected.requests requests: 2 in most cases, 4 when the bare
    // token is retried.
    EXPECT_EQ(server.requests().size(), 2 * expected.requests);
}

// The backend reads an error body only for its message, so one it cannot read counts as empty
// and the status alone decides; MoySklad reads the body before it judges the status, so any
// body it cannot read is a network error.
INSTANTIATE_TEST_SUITE_P(
    Replies, SourceFailingReply,
    testing::Combine(
        testing::Values(kBackend, kMoySklad),
        testing::Values(
            FailingReply{"damaged_gzip", [](httplib::Response& r) { damaged_gzip(r, 200); },
                         client_failure(Kind::InvalidResponse, kDecodeError),
                         client_failure(Kind::Network, kDecodeError)},
            FailingReply{"damaged_gzip_unauthorized",
                         [](httplib::Response& r) { damaged_gzip(r, 401); },
                         status_fallback(Kind::Validation, "401 Unauthorized"),
                         client_failure(Kind::Network, kDecodeError)},
            FailingReply{"damaged_gzip_rate_limited",
                         [](httplib::Response& r) { damaged_gzip(r, 429); },
                         status_fallback(Kind::InvalidResponse, "429 Too Many Requests"),
                         client_failure(Kind::Network, kDecodeError)},
            FailingReply{"body_breaks_off", [](httplib::Response& r) { break_off(r, 200); },
                         client_failure(Kind::InvalidResponse, kBodyError),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{"error_body_breaks_off", [](httplib::Response& r) { break_off(r, 404); },
                         status_fallback(Kind::NotFound, "404 Not Found"),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{
                "gzip_bomb",
                [](httplib::Response& r) { hostile::bomb(r, 200, "gzip", hostile::gzip_bomb()); },
                client_failure(Kind::InvalidResponse, kBodyError),
                client_failure(Kind::Network, kBodyError)},
            FailingReply{"deflate_bomb",
                         [](httplib::Response& r) {
                             // Deflate is in neither source's codings list, yet both still end
                             // with a body error, not a decoding one.
                             hostile::bomb(r, 200, "deflate", hostile::deflate_bomb());
                         },
                         client_failure(Kind::InvalidResponse, kBodyError),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{
                "brotli_bomb",
                [](httplib::Response& r) { hostile::bomb(r, 200, "br", hostile::brotli_bomb()); },
                client_failure(Kind::InvalidResponse, kBodyError),
                client_failure(Kind::Network, kBodyError)},
            FailingReply{"endless_chunked_body",
                         [](httplib::Response& r) { hostile::endless_chunked(r, 200); },
                         client_failure(Kind::InvalidResponse, kBodyError),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{"ten_gigabytes_declared",
                         [](httplib::Response& r) { hostile::huge_declared_length(r, 200); },
                         client_failure(Kind::InvalidResponse, kBodyError),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{"endless_error_body",
                         [](httplib::Response& r) { hostile::endless_chunked(r, 503); },
                         status_fallback(Kind::InvalidResponse, "503 Service Unavailable"),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{"endless_server_error_body",
                         [](httplib::Response& r) { hostile::endless_chunked(r, 500); },
                         status_fallback(Kind::InvalidResponse, "500 Internal Server Error"),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{"ten_gigabytes_declared_error_body",
                         [](httplib::Response& r) { hostile::huge_declared_length(r, 404); },
                         status_fallback(Kind::NotFound, "404 Not Found"),
                         client_failure(Kind::Network, kBodyError)},
            FailingReply{
                "gzip_bomb_error_body",
                [](httplib::Response& r) { hostile::bomb(r, 403, "gzip", hostile::gzip_bomb()); },
                status_fallback(Kind::Validation, "403 Forbidden"),
                client_failure(Kind::Network, kBodyError)},
            FailingReply{
                "gzip_bomb_rate_limited",
                [](httplib::Response& r) { hostile::bomb(r, 429, "gzip", hostile::gzip_bomb()); },
                status_fallback(Kind::InvalidResponse, "429 Too Many Requests"),
                client_failure(Kind::Network, kBodyError)},
            FailingReply{"ten_gigabytes_declared_unauthorized",
                         [](httplib::Response& r) { hostile::huge_declared_length(r, 401); },
                         status_fallback(Kind::Validation, "401 Unauthorized"),
                         client_failure(Kind::Network, kBodyError)},
            // A bare token's refused first reply is dropped and the retry's body decides.
            FailingReply{"endless_unauthorized_bare_token",
                         [](httplib::Response& r) { hostile::endless_chunked(r, 401); },
                         status_fallback(Kind::Validation, "401 Unauthorized"),
                         client_failure(Kind::Network, kBodyError, 2), true})),
    [](const testing::TestParamInfo<std::tuple<Source, FailingReply>>& info) {
        // Names join the source and the reply, e.g. moysklad_gzip_bomb.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
