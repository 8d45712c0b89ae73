// Command tasks on a private io_context, against a provider whose operations finish only when
// the test opens their gate: the order of completion and the fate of an abandoned task are
// then the test's to choose.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "products/provider.h"
#include "recording_reply.h"
#include "sample_product.h"

namespace {

using app_test::product;
using products::ProductDetails;
using products::Result;
using support::RecordingReply;

// Each operation waits on a gate named by its text; every record it gives is named after it.
// Everything runs on one test thread, so nothing here needs a lock.
class GatedProvider : public products::ProductProvider {
  public:
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t) const override {
        co_await pass_gate(std::string(query));
        co_return std::vector{product(std::string(query))};
    }

    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override {
        co_await pass_gate(std::string(barcode));
        co_return product(std::string(barcode));
    }

    void open(const std::string& name) const { gates_.at(name)->cancel(); }
    std::size_t waiting() const { return gates_.size(); }
    // Operations begun and not yet finished or destroyed.
    int live_operations() const { return live_operations_; }

  private:
    struct Live {
        const GatedProvider& provider;
        std::string name;
        explicit Live(const GatedProvider& p, std::string n) : provider(p), name(std::move(n)) {
            ++provider.live_operations_;
        }
        ~Live() {
            provider.gates_.erase(name);
            --provider.live_operations_;
        }
    };

    boost::asio::awaitable<void> pass_gate(std::string name) const {
        const Live live(*this, name);
        boost::asio::steady_timer gate(co_await boost::asio::this_coro::executor,
                                       boost::asio::steady_timer::time_point::max());
        gates_[name] = &gate;
        co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }

    mutable std::map<std::string, boost::asio::steady_timer*> gates_;
    mutable int live_operations_ = 0;
};

class GatedCommands : public testing::Test {
  protected:
    GatedCommands() { store.manage(products::AppState::create(provider)); }

    std::shared_ptr<RecordingReply> start(
        boost::asio::io_context& context,
        boost::asio::awaitable<void> (*task)(shell::InvokeRequest), std::string key,
        std::string text) {
        auto reply = std::make_shared<RecordingReply>();
        boost::asio::co_spawn(context,
                              task(shell::InvokeRequest{
                                  "cmd", json::Object{{key, json::Value(text)}}, reply, &store}),
                              boost::asio::detached);
        return reply;
    }

    // Lets the named operation finish and runs everything that follows from it.
    void release(boost::asio::io_context& context, const std::string& name) {
        provider->open(name);
        context.poll();
    }

    long service_references() const {
        return store.try_get<products::AppState>()->product_service.use_count();
    }

    std::shared_ptr<GatedProvider> provider = std::make_shared<GatedProvider>();
    shell::StateStore store;
};

std::string list_text(const std::string& name) {
    std::string out;
    products::serialize(std::vector{product(name)}, out);
    return out;
}

class TwoSearches : public GatedCommands,
                    public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(TwoSearches, CompleteInEitherOrderEachWithItsOwnResult) {
    const auto& [first, second] = GetParam();
    boost::asio::io_context context;
    auto reply_a = start(context, &app::search_products, "query", "a");
    auto reply_b = start(context, &app::search_products, "query", "b");
    context.poll();
    ASSERT_EQ(provider->waiting(), 2u);
    EXPECT_EQ(service_references(), 3);
    auto& reply_first = first == "a" ? reply_a : reply_b;
    auto& reply_second = first == "a" ? reply_b : reply_a;
    // A finished task has let go of its operation and its service handle before it answers.
    long references_at_first_answer = 0;
    int operations_at_first_answer = 0;
    reply_first->on_answer = [&] {
        references_at_first_answer = service_references();
        operations_at_first_answer = provider->live_operations();
    };

    release(context, first);
    ASSERT_TRUE(reply_first->answer().has_value());
    EXPECT_EQ(reply_first->answer()->text, list_text(first));
    EXPECT_FALSE(reply_second->answer().has_value());
    EXPECT_EQ(references_at_first_answer, 2);
    EXPECT_EQ(operations_at_first_answer, 1);

    release(context, second);
    ASSERT_TRUE(reply_second->answer().has_value());
    EXPECT_EQ(reply_second->answer()->text, list_text(second));
    EXPECT_EQ(reply_first->calls() + reply_second->calls(), 2);
    EXPECT_EQ(service_references(), 1);
    EXPECT_EQ(provider->live_operations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Orders, TwoSearches,
                         testing::Values(std::pair<std::string, std::string>{"a", "b"},
                                         std::pair<std::string, std::string>{"b", "a"}));

TEST_F(GatedCommands, SlowSearchDoesNotHoldBackALookup) {
    boost::asio::io_context context;
    auto search = start(context, &app::search_products, "query", "slow");
    auto lookup = start(context, &app::get_product_by_barcode, "barcode", "4600");
    context.poll();
    release(context, "4600");
    ASSERT_TRUE(lookup->answer().has_value());
    EXPECT_TRUE(lookup->answer()->resolved);
    EXPECT_FALSE(search->answer().has_value());
    release(context, "slow");
    EXPECT_TRUE(search->answer().has_value());
}

TEST_F(GatedCommands, DestroyedTaskReleasesItsOperationAndItsServiceReference) {
    auto context = std::make_unique<boost::asio::io_context>();
    auto reply = start(*context, &app::get_product_by_barcode, "barcode", "4600");
    context->poll();
    ASSERT_EQ(provider->live_operations(), 1);
    EXPECT_EQ(service_references(), 2);

    context.reset();
    EXPECT_EQ(provider->live_operations(), 0);
    EXPECT_EQ(provider->waiting(), 0u);
    EXPECT_EQ(service_references(), 1);
    EXPECT_EQ(reply->calls(), 0);
    EXPECT_EQ(reply.use_count(), 1);

    // The provider serves the next command as if nothing had happened.
    boost::asio::io_context next;
    auto next_reply = start(next, &app::get_product_by_barcode, "barcode", "4600");
    next.poll();
    release(next, "4600");
    ASSERT_TRUE(next_reply->answer().has_value());
    EXPECT_TRUE(next_reply->answer()->resolved);
    EXPECT_EQ(service_references(), 1);
}

}  // namespace
