// Where requests go: redirects, the Authorization header across them, proxies from the
// environment, and the reuse of pooled connections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "environment_guard.h"
#include "loopback.h"
#include "platform/http/http.h"

namespace {

using loopback::get;
using loopback::make_client;
using loopback::Outcome;
using loopback::send_error;

// Each /hop/N redirects to /hop/N-1 until /hop/0 answers; for example /hop/3 goes 302 to /hop/2,
// 307 to /hop/1, then 302 to /hop/0, which is three redirects. Odd N gives 302 and even N gives
// 307, so both kinds are followed.
TEST(HttpClientRedirects, FollowedUpToTen) {
    loopback::HttpServer server([](httplib::Server& s) {
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            int left = std::stoi(request.matches[1]);
            if (left == 0) {
                response.set_content("arrived", "text/plain");
            } else {
                response.set_redirect("/hop/" + std::to_string(left - 1), left % 2 ? 302 : 307);
            }
        });
    });
    auto client = make_client();
    for (int hops : {1, 3, 10}) {
        Outcome outcome = get(client, server.url("/hop/" + std::to_string(hops)));
        ASSERT_TRUE(outcome) << hops << ": " << outcome.error().text();
        EXPECT_EQ(outcome->status, 200);
        EXPECT_EQ(outcome->body, "arrived");
    }
    // Eleven redirects, one past the ten that are allowed, must end as a redirect error and not as
    // a response.
    std::string eleven = server.url("/hop/11");
    EXPECT_EQ(send_error(get(client, eleven)), "error following redirect for url (" + eleven + ")");
}

TEST(HttpClientRedirects, RedirectToAnotherSchemeThanHttpFails) {
    loopback::HttpServer server([](httplib::Server& s) {
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            // The target uses a scheme other than http; the test expects a redirect error rather
            // than any body.
            response.set_redirect("file:///etc/passwd");
        });
    });
    std::string url = server.url("/to-file");
    EXPECT_EQ(send_error(get(make_client(), url)),
              "error following redirect for url (" + url + ")");
}

TEST(HttpClientRedirects, AuthorizationStaysWithItsOrigin) {
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(
            request.has_header("Authorization") ? request.get_header_value("Authorization") : "-",
            "text/plain");
    };
    loopback::HttpServer other_port([&](httplib::Server& s) { s.Get("/auth", echo); });
    // Filled in only after the server exists; the handler captures it by reference and reads it
    // when a request arrives, not when the handler is registered.
    int this_port = -1;
    loopback::HttpServer server([&](httplib::Server& s) {
        s.Get("/auth", echo);
        s.Get("/to-same", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/auth");
        });
        s.Get("/to-other-port", [&](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other_port.url("/auth"));
        });
        s.Get("/to-other-host", [&](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://localhost:" + std::to_string(this_port) + "/auth");
        });
    });
    this_port = server.port();
    struct Case {
        const char* path;
        const char* seen;
    };
    const Case cases[] = {
        {"/to-same", "Basic dXNlcjpwYXNz"}, {"/to-other-port", "-"}, {"/to-other-host", "-"}};
    auto client = make_client();
    for (const Case& c : cases) {
        Outcome outcome =
            get(client, server.url(c.path), {{"Authorization", "Basic dXNlcjpwYXNz"}});
        ASSERT_TRUE(outcome) << c.path << ": " << outcome.error().text();
        EXPECT_EQ(outcome->body, c.seen) << c.path;
    }
}

// Each case starts from an environment without proxy settings and leaves none behind.
class HttpClientProxy : public ::testing::Test {
  protected:
    // Clearing on both sides keeps proxy variables from the process or an earlier case out of each
    // case.
    void SetUp() override { loopback::clear_proxy_environment(); }
    void TearDown() override { loopback::clear_proxy_environment(); }
};

TEST_F(HttpClientProxy, TakenFromTheEnvironment) {
    loopback::HttpServer proxy([](httplib::Server& s) {
        s.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("proxied " + request.target, "text/plain");
        });
    });
    loopback::HttpServer target([](httplib::Server& s) {
        s.Get("/where", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("direct", "text/plain");
        });
    });
    // The proxy echoes the request target, which in a proxied request is the full URL, so a
    // proxied reply names the target's whole address.
    const std::string proxied = "proxied " + target.url("/where");
    struct Case {
        std::vector<std::pair<const char*, std::string>> environment;
        std::string reply;
    };
    const Case cases[] = {
        {{}, "direct"},
        {{{"http_proxy", proxy.url("")}}, proxied},
        {{{"HTTP_PROXY", proxy.url("")}}, proxied},
        {{{"ALL_PROXY", proxy.url("")}}, proxied},
        {{{"all_proxy", proxy.url("")}}, proxied},
        {{{"HTTP_PROXY", proxy.url("")}, {"REQUEST_METHOD", "GET"}}, "direct"},
        {{{"HTTPS_PROXY", proxy.url("")}}, "direct"},
        {{{"http_proxy", proxy.url("")}, {"no_proxy", "127.0.0.1"}}, "direct"},
        {{{"HTTP_PROXY", proxy.url("")}, {"NO_PROXY", "127.0.0.1"}}, "direct"},
        {{{"ALL_PROXY", proxy.url("")}, {"NO_PROXY", "*"}}, "direct"},
    };
    for (const Case& c : cases) {
        // Cleared again for each case because setenv from the previous case would otherwise still
        // be in force.
        loopback::clear_proxy_environment();
        std::string described;
        for (const auto& [name, value] : c.environment) {
            setenv(name, value.c_str(), 1);
            described += std::string(name) + "=" + value + " ";
        }
        Outcome outcome = get(make_client(), target.url("/where"));
        ASSERT_TRUE(outcome) << described << outcome.error().text();
        EXPECT_EQ(outcome->body, c.reply) << described;
    }
}

// HTTP_PROXY names the proxy of plain-http addresses only: an https address goes through the
// proxy that the https variables name, or straight to its host when none does.
TEST_F(HttpClientProxy, HttpsAddressesTakeTheHttpsProxyOnly) {
    // Records the tunnels asked of it and refuses them, so that the request ends there.
    struct StandIn {
        std::mutex mutex;
        std::vector<std::string> asked;
        // Records only the request line of each request and refuses with 403, so a request through
        // this proxy fails without reaching a server.
        loopback::RawServer server{[this](loopback::Connection& connection) {
            const auto head = connection.read_request();
            if (!head) return;
            {
                std::lock_guard lock(mutex);
                asked.push_back(head->substr(0, head->find("\r\n")));
            }
            connection.write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        }};
        std::vector<std::string> tunnels() {
            std::lock_guard lock(mutex);
            // exchange empties the record, so each case sees only the tunnels it caused.
            return std::exchange(asked, {});
        }
    };
    StandIn for_http;
    StandIn for_https;
    // A port with nothing listening means a direct attempt fails as well, so every case ends in a
    // sending error and only the tunnels tell the cases apart.
    const std::string authority = "127.0.0.1:" + std::to_string(loopback::unused_port());
    const std::string url = "https://" + authority + "/p";
    const std::vector<std::string> tunnel{"CONNECT " + authority + " HTTP/1.1"};

    struct Case {
        const char* name;
        std::vector<std::pair<const char*, StandIn*>> environment;
        bool tunnelled;  // through the https proxy; else straight to the host
    };
    const Case cases[] = {
        {"HTTP_PROXY alone", {{"HTTP_PROXY", &for_http}}, false},
        {"http_proxy alone", {{"http_proxy", &for_http}}, false},
        {"HTTP_PROXY and HTTPS_PROXY",
         {{"HTTP_PROXY", &for_http}, {"HTTPS_PROXY", &for_https}},
         true},
        {"HTTP_PROXY and https_proxy",
         {{"HTTP_PROXY", &for_http}, {"https_proxy", &for_https}},
         true},
        {"HTTPS_PROXY alone", {{"HTTPS_PROXY", &for_https}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::EnvironmentGuard environment;
        for (const auto& [name, proxy] : c.environment)
            environment.set(name, proxy->server.url(""));
        EXPECT_EQ(send_error(get(make_client(), url)),
                  "error sending request for url (" + url + ")");
        // The http-only proxy must never be asked, in any case.
        EXPECT_EQ(for_http.tunnels(), std::vector<std::string>{});
        EXPECT_EQ(for_https.tunnels(), c.tunnelled ? tunnel : std::vector<std::string>{});
    }
}

// An HTTPS request goes through a tunnel that the proxy opens with CONNECT. Whatever becomes of
// the tunnel, nothing has come from the server itself, so the request was not sent.
TEST_F(HttpClientProxy, FailuresInsideTheTunnelAreSendingErrors) {
    struct Case {
        const char* name;
        const char* answer;  // to the CONNECT request; the connection is closed after it
    };
    const Case cases[] = {
        {"tunnel opened, then closed before TLS", "HTTP/1.1 200 Connection established\r\n\r\n"},
        {"tunnel opened, then no TLS but text",
         "HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK\r\n\r\n"},
        {"tunnel refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
        {"proxy wants credentials",
         "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // Only a CONNECT gets the case's answer; anything else is left unanswered.
        loopback::RawServer proxy([&](loopback::Connection& connection) {
            if (auto head = connection.read_request(); head && head->starts_with("CONNECT "))
                connection.write(c.answer);
        });
        setenv("https_proxy", proxy.url("").c_str(), 1);
        std::string url = "https://127.0.0.1:" + std::to_string(loopback::unused_port()) + "/p";
        EXPECT_EQ(send_error(get(make_client(), url)),
                  "error sending request for url (" + url + ")")
            << c.name;
        // Exactly one connection to the proxy per case, so the failure is not retried.
        EXPECT_EQ(proxy.accepted(), 1) << c.name;
    }
}

// Answers every request on a connection, keeping it open, until the client closes it.
void keep_alive(loopback::Connection& connection) {
    // read_request gives an empty result once the client closes, which ends the loop and the
    // connection.
    while (connection.read_request())
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

TEST(HttpClientPool, SequentialRequestsShareOneConnection) {
    loopback::RawServer server(keep_alive);
    auto client = make_client();
    // Odd rounds go through the copy, so six requests spread over both handles, and the single
    // accepted connection shows that the copy and the original share one pool.
    http::HttpClient copy = client;
    for (int i = 0; i < 6; ++i) {
        Outcome outcome = get(i % 2 ? copy : client, server.url("/again"));
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->body, "ok");
    }
    EXPECT_EQ(server.accepted(), 1);
}

TEST(HttpClientPool, SeparateClientsDoNotShare) {
    loopback::RawServer server(keep_alive);
    // Each fresh client has its own pool, so two requests open two connections.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(get(make_client(), server.url("/")));
    EXPECT_EQ(server.accepted(), 2);
}

}  // namespace
