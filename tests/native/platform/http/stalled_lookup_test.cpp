// A host name whose look-up never ends while the test holds it: the request still ends at its
// time-out or when it is given up, and the client goes on serving other requests meanwhile,
// whatever the name server does.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <string>

#include "loopback.h"
#include "platform/http/http.h"
#include "resolver_stand_in.h"
#include "run.h"

namespace {

using namespace std::chrono_literals;
using loopback::Outcome;
using resolver::STALLED_HOST;

class HttpClientStalledLookUp : public testing::Test {
  protected:
    void SetUp() override { resolver::hold_stalled(); }
    void TearDown() override { resolver::release_stalled(); }
};

TEST_F(HttpClientStalledLookUp, TimeOutEndsTheRequestWhileTheLookUpHangs) {
    auto client = loopback::make_client(http::ClientBuilder().timeout(1s));
    const std::string url = std::string("http://") + STALLED_HOST + "/product";

    Outcome outcome = loopback::get(client, url);

    EXPECT_EQ(resolver::stalled_returned(), 0) << "the request waited for the look-up";
    EXPECT_EQ(loopback::send_error(outcome), "error sending request for url (" + url + ")");
}

TEST_F(HttpClientStalledLookUp, GivingUpFreesTheClientWhileTheLookUpHangs) {
    loopback::HttpServer server([](httplib::Server& s) {
        s.Get("/product", [](const httplib::Request&, httplib::Response& response) {
            loopback::reply(response, 200, "found");
        });
    });
    auto client = loopback::make_client();
    const std::string stalled_url = std::string("http://") + STALLED_HOST + "/product";
    {
        // Given up once its look-up has begun: the context ends, which cancels the request.
        boost::asio::io_context context;
        boost::asio::co_spawn(context, client.send(http::Request{"GET", stalled_url, {}}),
                              [](std::exception_ptr, Outcome) {});
        ASSERT_TRUE(support::run_until(context, [] { return resolver::stalled_waiting() > 0; }));
    }

    Outcome outcome = loopback::get(client, server.url("/product"));

    EXPECT_EQ(resolver::stalled_returned(), 0) << "the client waited for the given-up look-up";
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->body, "found");
}

}  // namespace
