// The backend source against a hostile server on 127.0.0.1: compression bombs, bodies that never
// end and a 10 GB declared length are refused as bodies that break off, with the error each
// status maps such a body to; a product of ordinary size still comes through.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "fixtures.h"
#include "hostile.h"
#include "products/backend/config.h"
#include "source_test_support.h"

namespace {

using products::AppError;
using products::backend::BackendConfig;
using products::backend::BackendProvider;
using products::backend::Seconds;
using source_test::LoopbackServer;
using source_test::run_to_end;

// Far longer than run_to_end waits: a look-up that ends at all was refused, not timed out.
constexpr Seconds kPatientTimeout(600);

BackendProvider patient_provider(const std::string& base) {
    auto provider = BackendProvider::create(BackendConfig{*url::Url::parse(base), kPatientTimeout});
    if (!provider) throw std::runtime_error(provider.error().fmt());
    return *std::move(provider);
}

const std::string kFallback = "Backend запрос завершился со статусом ";

struct HostileCase {
    const char* name;
    void (*serve)(httplib::Response&);
    // none: the body error of the client, as a 2xx reply gives it; else the status's error.
    std::optional<AppError> status_error;
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

class BackendHostileReply : public testing::TestWithParam<HostileCase> {
  protected:
    // Made before any look-up is timed.
    static void SetUpTestSuite() { hostile::make_bombs(); }
};

TEST_P(BackendHostileReply, IsRefusedAsABodyThatBreaksOff) {
    const auto& param = GetParam();
    LoopbackServer server(
        [&](const httplib::Request&, httplib::Response& response) { param.serve(response); });
    const auto provider = patient_provider(server.origin() + "/");
    const AppError expected = param.status_error.value_or(AppError(
        AppError::Kind::InvalidResponse, "request or response body error for url (" +
                                             server.origin() + "/api/products/by-barcode/1)"));
    {
        hostile::MemoryReport report(std::string("backend look-up, ") + param.name);
        const auto product = run_to_end(provider.get_product_by_barcode("1"));
        ASSERT_FALSE(product.has_value());
        EXPECT_EQ(product.error(), expected) << product.error().fmt();
    }
    {
        hostile::MemoryReport report(std::string("backend search, ") + param.name);
        const auto list = run_to_end(provider.search_products("1", 20));
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), expected) << list.error().fmt();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BackendHostileReply,
    testing::Values(
        HostileCase{
            "gzip_bomb",
            [](httplib::Response& r) { hostile::bomb(r, 200, "gzip", hostile::gzip_bomb()); },
            std::nullopt},
        HostileCase{
            "deflate_bomb",
            [](httplib::Response& r) { hostile::bomb(r, 200, "deflate", hostile::deflate_bomb()); },
            std::nullopt},
        HostileCase{
            "brotli_bomb",
            [](httplib::Response& r) { hostile::bomb(r, 200, "br", hostile::brotli_bomb()); },
            std::nullopt},
        HostileCase{"endless_chunked_body",
                    [](httplib::Response& r) { hostile::endless_chunked(r, 200); }, std::nullopt},
        HostileCase{"ten_gigabytes_declared",
                    [](httplib::Response& r) { hostile::huge_declared_length(r, 200); },
                    std::nullopt},
        // A body that cannot be read counts as empty: the status alone gives the message.
        HostileCase{
            "endless_error_body", [](httplib::Response& r) { hostile::endless_chunked(r, 503); },
            AppError(AppError::Kind::InvalidResponse, kFallback + "503 Service Unavailable")},
        HostileCase{"ten_gigabytes_declared_error_body",
                    [](httplib::Response& r) { hostile::huge_declared_length(r, 404); },
                    AppError(AppError::Kind::NotFound, kFallback + "404 Not Found")},
        HostileCase{
            "gzip_bomb_error_body",
            [](httplib::Response& r) { hostile::bomb(r, 403, "gzip", hostile::gzip_bomb()); },
            AppError(AppError::Kind::Validation, kFallback + "403 Forbidden")}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST(BackendOrdinaryReply, AProductOfAMebibyteStillResolves) {
    const std::string description(1 << 20, 'd');
    const std::string body =
        R"({"id":"7","name":"Хлеб","barcodes":["1"],"description":")" + description + R"("})";
    for (const bool gzipped : {false, true}) {
        LoopbackServer server([&](const httplib::Request&, httplib::Response& response) {
            source_test::reply(response, 200, gzipped ? fixtures::gzip(body) : body);
            if (gzipped) response.set_header("Content-Encoding", "gzip");
        });
        const auto provider = patient_provider(server.origin() + "/");
        hostile::MemoryReport report(gzipped ? "backend look-up, 1 MiB product, gzip"
                                             : "backend look-up, 1 MiB product");
        const auto product = run_to_end(provider.get_product_by_barcode("1"));
        ASSERT_TRUE(product.has_value()) << product.error().fmt();
        ASSERT_TRUE(product->has_value());
        EXPECT_EQ((*product)->description, description);
    }
}

}  // namespace
