// The client as an asynchronous operation: many at once, outliving its handle, cancelled,
// abandoned with the context that awaited it, and in flight when the process exits. Requests
// are named before they are awaited: g++ 12 destroys an aggregate temporary inside a co_await
// expression twice.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "loopback.h"
#include "platform/http/http.h"
#include "run.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using loopback::get;
using loopback::make_client;
using loopback::Outcome;

TEST(HttpClientAsync, TwoHundredSlowRequestsAtOnceAllComplete) {
    constexpr int COUNT = 200;
    loopback::DelayedServer server(50ms, "slow");
    auto client = make_client();
    asio::thread_pool workers(4);
    std::atomic<int> whole{0};
    std::atomic<int> on_workers{0};
    std::atomic<int> finished{0};
    std::promise<void> all_done;
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < COUNT; ++i) {
        asio::co_spawn(
            workers,
            [&]() -> asio::awaitable<void> {
                http::Request request{"GET", server.origin() + "/slow", {}};
                Outcome outcome = co_await client.send(std::move(request));
                if (workers.get_executor().running_in_this_thread()) ++on_workers;
                if (outcome && outcome->status == 200 && outcome->body == "slow") ++whole;
                if (++finished == COUNT) all_done.set_value();
            },
            asio::detached);
    }
    ASSERT_EQ(all_done.get_future().wait_for(support::LIMIT), std::future_status::ready);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cout << COUNT << " requests of 50 ms each took " << elapsed.count() << " ms\n";
    EXPECT_EQ(whole, COUNT);
    EXPECT_EQ(on_workers, COUNT) << "resumed on another thread than the awaiting executor's";
    workers.join();
}

// The operation is made from a handle that is gone before the operation is first awaited.
TEST(HttpClientAsync, AnOperationHoldsTheClientItWasMadeFrom) {
    loopback::RawServer server([](loopback::Connection& connection) {
        if (connection.read_request())
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nkept");
    });
    std::optional<http::HttpClient> client = make_client();
    http::Request request{"GET", server.url("/"), {}};
    auto operation = client->send(std::move(request));
    client.reset();
    std::optional<Outcome> outcome = support::run_until_done(std::move(operation));
    ASSERT_TRUE(outcome) << "the request did not finish in time";
    ASSERT_TRUE(*outcome) << outcome->error().text();
    EXPECT_EQ((*outcome)->body, "kept");
}

// A server that takes the request and never answers, reporting whether the client hung up.
struct SilentServer {
    std::promise<void> request_arrived;
    std::promise<bool> hung_up;
    loopback::RawServer server{[this](loopback::Connection& connection) {
        if (!connection.read_request()) return;
        request_arrived.set_value();
        hung_up.set_value(connection.wait_closed(support::LIMIT));
    }};
};

TEST(HttpClientAsync, CancelledSendRemovesItsTransfer) {
    using namespace asio::experimental::awaitable_operators;
    SilentServer silent;
    auto client = make_client();
    auto winner = support::run_until_done([&]() -> asio::awaitable<std::size_t> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
        http::Request request{"GET", silent.server.url("/never"), {}};
        auto first =
            co_await (client.send(std::move(request)) || timer.async_wait(asio::use_awaitable));
        co_return first.index();
    }());
    ASSERT_TRUE(winner);
    EXPECT_EQ(*winner, 1u) << "the timer should have won";
    auto hung_up = silent.hung_up.get_future();
    ASSERT_EQ(hung_up.wait_for(support::LIMIT), std::future_status::ready);
    EXPECT_TRUE(hung_up.get());

    loopback::RawServer answering([](loopback::Connection& connection) {
        if (connection.read_request()) connection.write("HTTP/1.1 204 No Content\r\n\r\n");
    });
    Outcome after = get(client, answering.url("/"));
    ASSERT_TRUE(after) << after.error().text();
    EXPECT_EQ(after->status, 204);
}

// The awaiting coroutine's context goes away while the transfer runs: the coroutine is destroyed
// without being resumed and the transfer is removed, whether or not anyone else holds the client.
TEST(HttpClientAsync, ContextDestroyedWhileWaitingRemovesTheTransfer) {
    for (bool test_keeps_client : {true, false}) {
        SilentServer silent;
        std::optional<http::HttpClient> client = make_client();
        std::atomic<bool> resumed{false};
        auto frame_alive = std::make_shared<int>(0);
        std::weak_ptr<int> frame_watch = frame_alive;
        auto request_arrived = silent.request_arrived.get_future();
        {
            asio::io_context context;
            asio::co_spawn(
                context,
                [&resumed, held = std::move(frame_alive),
                 own = test_keeps_client ? std::nullopt : std::move(client), &kept = client,
                 url = silent.server.url("/never")]() -> asio::awaitable<void> {
                    const http::HttpClient& sender = own ? *own : *kept;
                    http::Request request{"GET", url, {}};
                    co_await sender.send(std::move(request));
                    resumed = true;
                },
                asio::detached);
            auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
            while (request_arrived.wait_for(0ms) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < deadline) {
                context.run_for(10ms);
            }
            ASSERT_EQ(request_arrived.wait_for(0ms), std::future_status::ready);
        }
        EXPECT_FALSE(resumed);
        EXPECT_TRUE(frame_watch.expired()) << "the waiting coroutine was not destroyed";
        auto hung_up = silent.hung_up.get_future();
        ASSERT_EQ(hung_up.wait_for(support::LIMIT), std::future_status::ready);
        EXPECT_TRUE(hung_up.get()) << "keeps client: " << test_keeps_client;
    }
}

// Set by the process below, which leaves its client and workers to its end on purpose.
std::atomic<bool> leaks_left_on_purpose{false};

}  // namespace

// Asked at exit by the leak checker, in a build that has one.
extern "C" int __lsan_is_turned_off() {
    return leaks_left_on_purpose.load() ? 1 : 0;
}

namespace {

// The process ends while requests are setting up TLS connections. The TLS library tears itself
// down as the process exits; no worker may be inside it then.
TEST(HttpClientExitDeathTest, ExitWithTransfersInFlightEndsCleanly) {
    EXPECT_EXIT(
        {
            leaks_left_on_purpose = true;
            // Every connection is closed at once, so new handshakes start all the time.
            loopback::RawServer server([](loopback::Connection&) {});
            std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
            // Left alive on purpose, as the program leaves its client and its workers at exit.
            auto* client = new http::HttpClient(make_client());
            auto* workers = new asio::thread_pool(4);
            for (int i = 0; i < 32; ++i) {
                asio::co_spawn(
                    *workers,
                    [client, url]() -> asio::awaitable<void> {
                        for (;;) {
                            http::Request request{"GET", url, {}};
                            co_await client->send(std::move(request));
                        }
                    },
                    asio::detached);
            }
            std::this_thread::sleep_for(300ms);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
