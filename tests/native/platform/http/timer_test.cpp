// A client has one timer for curl, which every request of the client asks in turn for the next
// time it must run: a deadline set while the timer waits for another must still be kept, the
// earlier one as well as the later one. Each test sends two requests on one client, so that
// the second finds the timer armed by the first.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "loopback.h"
#include "platform/http/http.h"
#include "resolver_stand_in.h"
#include "run.h"

namespace {

using namespace std::chrono_literals;
using loopback::Outcome;

TEST(HttpClientTimer, ATimeOutAfterAnEarlierRequestStillEndsTheRequest) {
    loopback::DelayedServer quick(0ms, "quick");
    loopback::RawServer silent([](loopback::Connection& connection) {
        if (connection.read_request()) connection.wait_closed(support::LIMIT);
    });
    auto client = loopback::make_client(http::ClientBuilder().timeout(2s));
    ASSERT_TRUE(loopback::get(client, quick.origin() + "/"));

    const std::string url = silent.url("/never");
    EXPECT_EQ(loopback::send_error(loopback::get(client, url)),
              "error sending request for url (" + url + ")");
}

// curl tries the second address family 200 ms after the first; the client's own time-out lies
// far beyond the test's bound, so a look-up left waiting for it never ends here.
TEST(HttpClientTimer, AnEarlierDeadlineIsKeptWhileALaterOneIsArmed) {
    loopback::FullAcceptQueue unanswered(AF_INET6);
    const auto served = loopback::closing_server("found");
    resolver::answer("v6-unanswered.invalid", 0ms,
                     {{AF_INET6, unanswered.port()}, {AF_INET, served.port()}});
    auto client = loopback::make_client(http::ClientBuilder().timeout(30s));

    for (const char* look_up : {"first", "second"}) {
        Outcome outcome = loopback::get(client, "http://v6-unanswered.invalid/product");
        ASSERT_TRUE(outcome) << look_up << ": " << outcome.error().text();
        EXPECT_EQ(outcome->body, "found") << look_up;
    }
}

}  // namespace
