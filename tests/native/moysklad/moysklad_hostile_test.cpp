// The MoySklad source against a hostile server on 127.0.0.1: compression bombs, bodies that
// never end and a 10 GB declared length are refused as bodies that break off, a network error
// whatever the status; a reply of ordinary size still comes through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

#include "fixtures.h"
#include "hostile.h"
#include "products/moysklad/client.h"
#include "source_test_support.h"

namespace {

using products::AppError;
using products::moysklad::MoySkladClient;
using source_test::LoopbackServer;
using source_test::run_to_end;

// Builds the query the client is expected to request, e.g. search "1" with limit 10 gives
// "?limit=10&offset=0&expand=images&search=1", and form encoding handles other characters.
std::string query_of(std::string_view search, std::uint32_t limit) {
    std::string query = "?limit=" + std::to_string(limit) + "&offset=0&expand=images&search=";
    url::form_urlencode(search, query);
    return query;
}

// Far longer than run_to_end waits: a look-up that ends at all was refused, not timed out.
MoySkladClient patient_client(const std::string& base, std::string token) {
    // A 600-second timeout cannot end any of these look-ups within the wait, so any error they
    // return comes from the body being refused.
    auto http_client = http::ClientBuilder().timeout(std::chrono::seconds(600)).build();
    if (!http_client) throw std::runtime_error(http_client.error().text());
    return MoySkladClient(*http_client, *url::Url::parse(base), std::move(token));
}

// One hostile reply: serve writes it into the response, token is what the client sends, and
// requests is how many requests one operation makes.
struct HostileCase {
    const char* name;
    void (*serve)(httplib::Response&);
    std::string token = "user:pass";
    std::size_t requests = 1;  // per operation
    // Lets gtest print a case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

// The bombs are built once per suite in SetUpTestSuite, so their cost falls outside the timed and
// measured look-ups.
class MoySkladHostileReply : public testing::TestWithParam<HostileCase> {
  protected:
    // Made before any look-up is timed.
    static void SetUpTestSuite() { hostile::make_bombs(); }
};

TEST_P(MoySkladHostileReply, IsRefusedAsANetworkError) {
    const auto& param = GetParam();
    // Atomic because the handler runs on the server's thread while the test reads the count.
    std::atomic<std::size_t> requests = 0;
    LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        param.serve(response);
    });
    const auto client = patient_client(server.origin() + "/", param.token);
    // The expected error names the full request URL, so it also checks the path and query the
    // client used.
    const auto body_error = [&](std::string_view search, std::uint32_t limit) {
        return AppError(AppError::Kind::Network, "request or response body error for url (" +
                                                     server.origin() + "/entity/product" +
                                                     query_of(search, limit) + ")");
    };
    {
        hostile::MemoryReport report(std::string("MoySklad look-up, ") + param.name);
        // The barcode look-up requests with limit 10, and the search below with the limit it is
        // given.
        const auto found = run_to_end(client.get_product_by_barcode("1"));
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), body_error("1", 10)) << found.error().fmt();
    }
    {
        hostile::MemoryReport report(std::string("MoySklad search, ") + param.name);
        const auto list = run_to_end(client.search_products("x", 20));
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), body_error("x", 20)) << list.error().fmt();
    }
    // Two operations each make param.requests requests, so a client that retried a refused body
    // more often would fail here.
    EXPECT_EQ(requests, 2 * param.requests);
}

// The last argument names each instance after its case, so failures read as e.g.
// Replies/MoySkladHostileReply.IsRefusedAsANetworkError/gzip_bomb.
INSTANTIATE_TEST_SUITE_P(
    Replies, MoySkladHostileReply,
    testing::Values(
        HostileCase{
            "gzip_bomb",
            [](httplib::Response& r) { hostile::bomb(r, 200, "gzip", hostile::gzip_bomb()); }},
        HostileCase{"deflate_bomb",
                    [](httplib::Response& r) {
                        hostile::bomb(r, 200, "deflate", hostile::deflate_bomb());
                    }},
        HostileCase{
            "brotli_bomb",
            [](httplib::Response& r) { hostile::bomb(r, 200, "br", hostile::brotli_bomb()); }},
        HostileCase{"endless_chunked_body",
                    [](httplib::Response& r) { hostile::endless_chunked(r, 200); }},
        HostileCase{"ten_gigabytes_declared",
                    [](httplib::Response& r) { hostile::huge_declared_length(r, 200); }},
        // The body is read before the status is judged, so these never reach the status table.
        HostileCase{"endless_error_body",
                    [](httplib::Response& r) { hostile::endless_chunked(r, 500); }},
        HostileCase{
            "gzip_bomb_rate_limited",
            [](httplib::Response& r) { hostile::bomb(r, 429, "gzip", hostile::gzip_bomb()); }},
        HostileCase{"ten_gigabytes_declared_unauthorized",
                    [](httplib::Response& r) { hostile::huge_declared_length(r, 401); }},
        // A bare token's refused first reply is dropped and the retry's body decides.
        HostileCase{"endless_unauthorized_bare_token",
                    [](httplib::Response& r) { hostile::endless_chunked(r, 401); }, "tok", 2}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// A legitimate reply near the hostile sizes must still parse, both plain and gzip-encoded, with
// the long description kept whole.
TEST(MoySkladOrdinaryReply, AMebibyteOfRowsStillResolves) {
    // 1 << 20 = 1,048,576 characters of 'd'.
    const std::string description(1 << 20, 'd');
    const std::string body = R"({"rows":[{"id":"m1","name":"Сыр","barcodes":[{"ean13":"1"}],)"
                             R"("description":")" +
                             description + R"("}]})";
    for (const bool gzipped : {false, true}) {
        // A new server per pass keeps the plain and gzip replies apart.
        LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
            source_test::reply(response, 200, gzipped ? fixtures::gzip(body) : body);
            // Marks the compressed body as gzip so the client must decode it before parsing.
            if (gzipped) response.set_header("Content-Encoding", "gzip");
        });
        const auto client = patient_client(server.origin() + "/", "user:pass");
        hostile::MemoryReport report(gzipped ? "MoySklad look-up, 1 MiB reply, gzip"
                                             : "MoySklad look-up, 1 MiB reply");
        const auto found = run_to_end(client.get_product_by_barcode("1"));
        ASSERT_TRUE(found.has_value()) << found.error().fmt();
        // The outer value is the call's success and the inner one is whether a product was found.
        ASSERT_TRUE(found->has_value());
        EXPECT_EQ((*found)->description, description);
        const auto list = run_to_end(client.search_products("x", 20));
        ASSERT_TRUE(list.has_value()) << list.error().fmt();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().description, description);
    }
}

}  // namespace
