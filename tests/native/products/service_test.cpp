/*
 * Checks ProductService against a provider that answers at once with canned results and records
 * each call. Before asking the provider, the service trims the query or the barcode. A query that
 * trims to nothing gets an empty list, and a barcode that trims to nothing gets a Validation
 * error; in both cases the provider is never called. A product that is not found becomes NotFound,
 * and lists, products and errors pass through unchanged. run_to_end drives each coroutine to its
 * end, so every test runs straight through.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_printing.h"
#include "products/provider.h"
#include "run.h"

namespace {

using support::PrintTo;

using namespace products;
using Kind = AppError::Kind;
using support::run_to_end;

// Answers at once with what the test put in, and remembers how it was called.
class RecordingProvider : public ProductProvider {
  public:
    // With these defaults a test that sets nothing sees an empty search and a look-up that finds
    // no product.
    Result<std::vector<ProductDetails>> search_result = std::vector<ProductDetails>{};
    Result<std::optional<ProductDetails>> lookup_result = std::nullopt;
    // Mutable because the overrides are const; each call appends what reached the provider, so
    // tests see both the trimmed input and the number of calls.
    mutable std::vector<std::pair<std::string, std::uint32_t>> searches;
    mutable std::vector<std::string> lookups;

    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const override {
        searches.emplace_back(query, limit);
        co_return search_result;
    }

    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override {
        lookups.emplace_back(barcode);
        co_return lookup_result;
    }
};

// Only id and name are set, which is enough to tell records apart in comparisons.
ProductDetails product(std::string id) {
    ProductDetails record;
    record.summary.id = id;
    record.summary.name = "product " + id;
    return record;
}

class ServiceTest : public testing::Test {
  protected:
    // The service shares this provider, so a test can still set results and read calls through the
    // pointer after the service is built.
    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    ProductService service{provider};
};

struct SearchCase {
    std::string query;
    std::optional<std::string> sent;  // none: the provider is not asked
    static constexpr auto key = &SearchCase::query;
};

class Search : public ServiceTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(Search, TrimsThenAsksForTwentyUnlessEmpty) {
    provider->search_result = std::vector{product("1")};
    const auto result = run_to_end(service.search_products(GetParam().query));
    ASSERT_TRUE(result.has_value());
    if (GetParam().sent) {
        // A search always asks for 20, whatever the trimmed query.
        EXPECT_EQ(provider->searches,
                  (std::vector<std::pair<std::string, std::uint32_t>>{{*GetParam().sent, 20}}));
        EXPECT_EQ(*result, std::vector{product("1")});
    } else {
        EXPECT_TRUE(provider->searches.empty());
        EXPECT_TRUE(result->empty());
    }
}

// Trimming removes ASCII whitespace and Unicode spaces such as U+00A0 and U+3000, and only at the
// ends. U+200B and U+FEFF do not count as spaces and stay, as do inner spaces.
INSTANTIATE_TEST_SUITE_P(Cases, Search,
                         testing::Values(SearchCase{"", std::nullopt},
                                         SearchCase{"   ", std::nullopt},
                                         SearchCase{"\t\n\u00A0\u3000", std::nullopt},
                                         SearchCase{" milk ", "milk"},
                                         SearchCase{"  red  milk ", "red  milk"},
                                         SearchCase{"\u00A0молоко\u3000", "молоко"},
                                         SearchCase{"\u200Bmilk\u200B", "\u200Bmilk\u200B"},
                                         SearchCase{"\uFEFF", "\uFEFF"}));

TEST_F(ServiceTest, SearchGivesTheProviderListUnchanged) {
    std::vector<ProductDetails> records;
    // Twenty-five records in descending order plus a second "7": the service does not cut the list
    // to the 20 it asked for, sort it, or remove duplicates.
    for (int i = 25; i > 0; --i) records.push_back(product(std::to_string(i)));
    records.push_back(product("7"));
    provider->search_result = records;
    EXPECT_EQ(run_to_end(service.search_products("x")), records);
}

TEST_F(ServiceTest, SearchGivesTheProviderErrorUnchanged) {
    const AppError error(Kind::InvalidResponse, "missing field `rows` at line 1 column 2");
    provider->search_result = std::unexpected(error);
    EXPECT_EQ(run_to_end(service.search_products("x")), std::unexpected(error));
}

struct LookupCase {
    std::string barcode;
    std::optional<std::string> sent;  // none: rejected as empty before the provider
    static constexpr auto key = &LookupCase::barcode;
};

class Lookup : public ServiceTest, public testing::WithParamInterface<LookupCase> {};

TEST_P(Lookup, TrimsAndRejectsAnEmptyBarcode) {
    const auto result = run_to_end(service.get_product_by_barcode(GetParam().barcode));
    if (GetParam().sent) {
        EXPECT_EQ(provider->lookups, std::vector{*GetParam().sent});
        EXPECT_EQ(result,
                  std::unexpected(AppError(
                      Kind::NotFound, "Товар со штрихкодом " + *GetParam().sent + " не найден")));
    } else {
        EXPECT_TRUE(provider->lookups.empty());
        EXPECT_EQ(result,
                  std::unexpected(AppError(Kind::Validation, "Штрихкод не должен быть пустым")));
    }
}

// U+2028 and U+205F also trim away. An inner space, quotes and angle brackets reach the provider
// as given, and the NotFound message quotes the trimmed barcode.
INSTANTIATE_TEST_SUITE_P(Cases, Lookup,
                         testing::Values(LookupCase{"", std::nullopt},
                                         LookupCase{"\t\n", std::nullopt},
                                         LookupCase{"\u2028\u205F", std::nullopt},
                                         LookupCase{"  4600000000000 ", "4600000000000"},
                                         LookupCase{"\u00A0123\u3000", "123"},
                                         LookupCase{"\u200B123\u200B", "\u200B123\u200B"},
                                         LookupCase{"12 34", "12 34"},
                                         LookupCase{"\"<x>\"", "\"<x>\""}));

// The size counts bytes: the message's 26 Cyrillic letters take two bytes each in UTF-8, and with
// four spaces that gives 52 + 4 = 56, against 30 characters.
TEST_F(ServiceTest, ValidationMessageIs56Bytes) {
    const auto result = run_to_end(service.get_product_by_barcode(" "));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message().size(), 56u);
}

TEST_F(ServiceTest, LookupGivesTheProviderProductOrErrorUnchanged) {
    provider->lookup_result = product("p-9");
    EXPECT_EQ(run_to_end(service.get_product_by_barcode(" 46 ")), product("p-9"));

    const AppError error(Kind::Network, "error sending request for url (http://127.0.0.1:1/)");
    provider->lookup_result = std::unexpected(error);
    EXPECT_EQ(run_to_end(service.get_product_by_barcode("46")), std::unexpected(error));
    // Both calls sent "46", the first one after trimming.
    EXPECT_EQ(provider->lookups, (std::vector<std::string>{"46", "46"}));
}

TEST(AppStateCreate, TheServiceTakesTheProviderOver) {
    auto provider = std::make_shared<RecordingProvider>();
    const ProductProvider* raw = provider.get();
    const AppState state = AppState::create(std::move(provider));
    ASSERT_NE(state.product_service, nullptr);
    // A use_count of 1 means the state holds the only reference to the service, and the address
    // check shows the service keeps the very provider it was given, not a copy.
    EXPECT_EQ(state.product_service.use_count(), 1);
    EXPECT_EQ(&state.product_service->provider(), raw);
}

}  // namespace
