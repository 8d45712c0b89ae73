// A page call from the posted message to its one answer: the shell's intake and dispatcher, the
// router and a command task, with providers that fail by throwing instead of by a value.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/router.h"
#include "case_printing.h"
#include "platform/json/reader.h"
#include "platform/shell/authority.h"
#include "platform/shell/bridge.h"
#include "platform/shell/dispatch.h"
#include "products/provider.h"
#include "recording_reply.h"
#include "sample_product.h"

namespace {

using products::ProductDetails;
using products::Result;
using support::Answer;
using support::PrintTo;
using support::RecordingReply;

enum class Failure {
    None,            // answers with a product, an empty list
    InsideTheTask,   // a std::exception from within the provider's coroutine
    AtTheCall,       // a std::exception before the provider's coroutine exists
    NotAnException,  // a thrown value of no exception type
};

template <class T>
boost::asio::awaitable<T> fail_inside(Failure failure, T value) {
    if (failure == Failure::InsideTheTask) throw std::runtime_error("connection pool broken");
    if (failure == Failure::NotAnException) throw 42;
    co_return value;
}

class ThrowingProvider : public products::ProductProvider {
  public:
    explicit ThrowingProvider(Failure failure) : failure_(failure) {}

    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view, std::uint32_t) const override {
        if (failure_ == Failure::AtTheCall) throw std::length_error("query too long for the pool");
        return fail_inside<Result<std::vector<ProductDetails>>>(failure_,
                                                                std::vector<ProductDetails>{});
    }

    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override {
        if (failure_ == Failure::AtTheCall)
            throw std::length_error("barcode too long for the pool");
        return fail_inside<Result<std::optional<ProductDetails>>>(
            failure_, app_test::product(std::string(barcode)));
    }

  private:
    Failure failure_;
};

constexpr std::string_view TOKEN = "0123abcd";

// The message as the bridge script posts it: JSON.stringify of {token, cmd, args}.
std::string posted(std::string_view command, std::string_view args_json) {
    return R"({"token":")" + std::string(TOKEN) + R"(","cmd":")" + std::string(command) +
           R"(","args":)" + std::string(args_json) + "}";
}

std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct CallCase {
    std::string name;
    Failure failure;
    std::string message;
    // A rejection text, or "reader:<description>" for the reader's own text of the message.
    std::string rejection;
};

class PageCall : public testing::TestWithParam<CallCase> {};

TEST_P(PageCall, EndsWithOneRejectionHoldingAText) {
    const CallCase& c = GetParam();
    shell::StateStore store;
    store.manage(products::AppState::create(std::make_shared<ThrowingProvider>(c.failure)));
    const shell::Authority authority{shell::ResolvedGrant{}};
    const shell::Dispatcher dispatcher(authority, "main", {}, app::route_command, store);
    const shell::CallSink sink = [&dispatcher](shell::BridgeCall call,
                                               std::shared_ptr<shell::ReplyChannel> reply) {
        dispatcher.dispatch(std::move(call), std::move(reply));
    };

    auto reply = std::make_shared<RecordingReply>();
    shell::receive_message(c.message, TOKEN, sink, reply);
    const auto answer = reply->wait();
    ASSERT_TRUE(answer.has_value()) << "the call was never answered";
    // Once the task has let go of the channel, no second answer can come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reply.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(reply.use_count(), 1);
    EXPECT_EQ(reply->calls(), 1);

    EXPECT_FALSE(answer->resolved) << answer->text;
    std::string expected = c.rejection;
    if (expected.starts_with("reader:")) {
        const auto read = json::parse_value(c.message);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().description, expected.substr(7));
        expected = read.error().text();
    }
    EXPECT_EQ(answer->error, json::Value(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageCall,
    testing::Values(
        CallCase{"lone_surrogate_barcode", Failure::None,
                 posted("get_product_by_barcode", R"({"barcode":"460\ud800"})"),
                 "reader:unexpected end of hex escape"},
        CallCase{"lone_trailing_surrogate_query", Failure::None,
                 posted("search_products", R"({"query":"\udfff"})"),
                 "reader:lone leading surrogate in hex escape"},
        CallCase{"too_deep_arguments", Failure::None,
                 posted("search_products", R"({"query":"milk","more":)" + nested(130) + "}"),
                 "reader:recursion limit exceeded"},
        CallCase{"lookup_throws_inside", Failure::InsideTheTask,
                 posted("get_product_by_barcode", R"({"barcode":"4600"})"),
                 "command `get_product_by_barcode` failed: connection pool broken"},
        CallCase{"search_throws_inside", Failure::InsideTheTask,
                 posted("search_products", R"({"query":"milk"})"),
                 "command `search_products` failed: connection pool broken"},
        CallCase{"lookup_throws_at_the_call", Failure::AtTheCall,
                 posted("get_product_by_barcode", R"({"barcode":"4600"})"),
                 "command `get_product_by_barcode` failed: barcode too long for the pool"},
        CallCase{"search_throws_at_the_call", Failure::AtTheCall,
                 posted("search_products", R"({"query":"milk"})"),
                 "command `search_products` failed: query too long for the pool"},
        CallCase{"lookup_throws_no_exception", Failure::NotAnException,
                 posted("get_product_by_barcode", R"({"barcode":"4600"})"),
                 "command `get_product_by_barcode` failed: unknown exception"},
        CallCase{"search_throws_no_exception", Failure::NotAnException,
                 posted("search_products", R"({"query":"milk"})"),
                 "command `search_products` failed: unknown exception"}),
    [](const testing::TestParamInfo<CallCase>& info) { return info.param.name; });

// The same road without a fault answers as usual, so the cases above fail for their fault alone.
TEST(PageCallWithoutFault, Resolves) {
    shell::StateStore store;
    store.manage(products::AppState::create(std::make_shared<ThrowingProvider>(Failure::None)));
    const shell::Authority authority{shell::ResolvedGrant{}};
    const shell::Dispatcher dispatcher(authority, "main", {}, app::route_command, store);
    for (const auto& [message, text] :
         {std::pair{posted("search_products", R"({"query":"milk"})"), std::string("[]")},
          std::pair{
              posted("get_product_by_barcode", R"({"barcode":"4600"})"),
              std::string(
                  R"({"summary":{"id":"4600","name":"product 4600","sku":null,"barcode":null,)"
                  R"("price":null,"category":null,"primaryImage":null},"description":null,)"
                  R"("images":[],"additionalBarcodes":[]})")}}) {
        auto reply = std::make_shared<RecordingReply>();
        shell::receive_message(
            message, TOKEN,
            [&dispatcher](shell::BridgeCall call, std::shared_ptr<shell::ReplyChannel> r) {
                dispatcher.dispatch(std::move(call), std::move(r));
            },
            reply);
        const auto answer = reply->wait();
        ASSERT_TRUE(answer.has_value());
        EXPECT_TRUE(answer->resolved);
        EXPECT_EQ(answer->text, text);
    }
}

}  // namespace
