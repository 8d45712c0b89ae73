// Many page look-ups in flight at once against a slow source: none waits for another.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "page_calls.h"
#include "raw_server.h"

namespace {

TEST(ConcurrentLookUps, TwoHundredSlowLookUpsAllFinish) {
    constexpr std::size_t kCalls = 200;
    loopback::DelayedServer server(std::chrono::milliseconds(50), R"({"id":"1","name":"A"})");
    const shell::StateStore state = support::backend_state(server.origin());

    auto replies = std::make_shared<support::RecordingReply>();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kCalls; ++i)
        ASSERT_TRUE(support::start_look_up(state, replies, std::to_string(i)));
    ASSERT_TRUE(replies->wait_for(kCalls, std::chrono::seconds(30)));
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    // A figure to read, not a pass mark: bench/lookup measures it properly.
    std::printf("%zu look-ups against a 50 ms source took %.0f ms\n", kCalls, elapsed.count());

    const std::string page =
        R"(resolve {"summary":{"id":"1","name":"A","sku":null,"barcode":null,"price":null,"category":null,)"
        R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";
    const auto lines = replies->lines();
    EXPECT_EQ(lines.size(), kCalls);
    for (const auto& line : lines) EXPECT_EQ(line, page);
    EXPECT_EQ(server.requests(), kCalls);
}

}  // namespace
