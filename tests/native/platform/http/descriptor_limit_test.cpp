// At the process's descriptor limit a request may find no number left for what it needs: it
// ends, failing alone as a request that could not be sent, and the requests already under way
// on the same client go on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "loopback.h"
#include "platform/http/http.h"
#include "resolver_stand_in.h"
#include "run.h"
#include "socket_record.h"

namespace {

using namespace std::chrono_literals;
using loopback::Outcome;

// The lowest limit that leaves exactly `free` numbers below it unused.
rlim_t limit_leaving(int free) {
    const std::set<int> open = socket_record::open_descriptors();
    int number = 0;
    for (;; ++number) {
        if (open.contains(number)) continue;
        if (free == 0) return static_cast<rlim_t>(number);
        --free;
    }
}

// Two numbers left: enough for curl's resolver to open its socket pair, not for the client to
// watch it as well.
TEST(HttpClientDescriptorLimit, ARequestWithoutNumbersLeftFailsAloneAndTheOthersGoOn) {
    loopback::DelayedServer slow(1000ms, "answered");
    loopback::RawServer served([](loopback::Connection& connection) {
        if (!connection.read_request()) return;
        connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok");
    });
    resolver::answer("at-the-limit.invalid", 0ms, {{AF_INET, served.port()}});
    auto client = loopback::make_client(http::ClientBuilder().timeout(10s));

    boost::asio::io_context context;
    std::optional<Outcome> under_way;
    boost::asio::co_spawn(context, client.send({"GET", slow.origin() + "/", {}}),
                          [&](std::exception_ptr, Outcome result) { under_way = result; });
    const auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    while (slow.requests() == 0 && std::chrono::steady_clock::now() < deadline)
        context.run_for(1ms);
    ASSERT_EQ(slow.requests(), 1u);

    rlimit usual{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
    rlimit tight = usual;
    tight.rlim_cur = limit_leaving(2);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::optional<Outcome> at_the_limit;
    boost::asio::co_spawn(context, client.send({"GET", "http://at-the-limit.invalid/", {}}),
                          [&](std::exception_ptr, Outcome result) { at_the_limit = result; });
    while (!at_the_limit && std::chrono::steady_clock::now() < deadline) context.run_for(1ms);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    while (!under_way && std::chrono::steady_clock::now() < deadline) context.run_for(1ms);

    ASSERT_TRUE(at_the_limit && under_way) << "a request never ended";
    if (!*at_the_limit) {
        EXPECT_EQ(at_the_limit->error().text(),
                  "error sending request for url (http://at-the-limit.invalid/)");
    }
    EXPECT_EQ(loopback::body_error(*under_way), "a whole body");
}

}  // namespace
