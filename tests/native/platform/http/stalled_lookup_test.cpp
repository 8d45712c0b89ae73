// A host name whose look-up never ends while the test holds it: the request still ends at its
// time-out or when it is given up, and the client goes on serving other requests meanwhile,
// whatever the name server does. The look-up is this program's own getaddrinfo, which curl's
// resolver threads call in place of the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "loopback.h"
#include "platform/http/http.h"
#include "run.h"

namespace {

using namespace std::chrono_literals;
using loopback::Outcome;

constexpr const char* STALLED_HOST = "stalled.invalid";

// Look-ups of STALLED_HOST wait here until released, or for a bound, and then fail.
struct StalledLookUps {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int waiting = 0;
    int returned = 0;
};

StalledLookUps& stalled() {
    static StalledLookUps lookups;
    return lookups;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    static const auto real =
        reinterpret_cast<decltype(&getaddrinfo)>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node == nullptr || std::strcmp(node, STALLED_HOST) != 0)
        return real(node, service, hints, result);
    StalledLookUps& lookups = stalled();
    std::unique_lock lock(lookups.mutex);
    ++lookups.waiting;
    lookups.changed.notify_all();
    lookups.changed.wait_for(lock, support::LIMIT, [&] { return lookups.released; });
    ++lookups.returned;
    return EAI_NONAME;
}

namespace {

class HttpClientStalledLookUp : public testing::Test {
  protected:
    void SetUp() override {
        std::lock_guard lock(stalled().mutex);
        stalled().released = false;
        stalled().waiting = 0;
        stalled().returned = 0;
    }
    void TearDown() override { release(); }

    static void release() {
        std::lock_guard lock(stalled().mutex);
        stalled().released = true;
        stalled().changed.notify_all();
    }
    static int returned() {
        std::lock_guard lock(stalled().mutex);
        return stalled().returned;
    }
};

TEST_F(HttpClientStalledLookUp, TimeOutEndsTheRequestWhileTheLookUpHangs) {
    auto client = loopback::make_client(http::ClientBuilder().timeout(1s));
    const std::string url = std::string("http://") + STALLED_HOST + "/product";

    Outcome outcome = loopback::get(client, url);

    EXPECT_EQ(returned(), 0) << "the request waited for the look-up";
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
        std::unique_lock lock(stalled().mutex);
        while (stalled().waiting == 0) {
            lock.unlock();
            context.run_for(10ms);
            lock.lock();
        }
    }

    Outcome outcome = loopback::get(client, server.url("/product"));

    EXPECT_EQ(returned(), 0) << "the client waited for the given-up look-up";
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->body, "found");
}

}  // namespace
