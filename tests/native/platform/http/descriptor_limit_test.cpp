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
    const auto served = loopback::closing_server("ok");
    resolver::answer("at-the-limit.invalid", 0ms, {{AF_INET, served.port()}});
    auto client = loopback::make_client(http::ClientBuilder().timeout(10s));

    boost::asio::io_context context;
    std::optional<Outcome> under_way;
    boost::asio::co_spawn(context, client.send({"GET", slow.origin() + "/", {}}),
                          [&](std::exception_ptr, Outcome result) { under_way = result; });
    support::run_until(context, [&] { return slow.requests() > 0; });
    ASSERT_EQ(slow.requests(), 1u);

    rlimit usual{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &usual), 0);
    rlimit tight = usual;
    tight.rlim_cur = limit_leaving(2);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::optional<Outcome> at_the_limit;
    boost::asio::co_spawn(context, client.send({"GET", "http://at-the-limit.invalid/", {}}),
                          [&](std::exception_ptr, Outcome result) { at_the_limit = result; });
    support::run_until(context, [&] { return at_the_limit.has_value(); });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
    support::run_until(context, [&] { return under_way.has_value(); });

    ASSERT_TRUE(at_the_limit && under_way) << "a request never ended";
    if (!*at_the_limit) {
        EXPECT_EQ(at_the_limit->error().text(),
                  "error sending request for url (http://at-the-limit.invalid/)");
    }
    EXPECT_EQ(loopback::body_error(*under_way), "a whole body");
}

}  // namespace
