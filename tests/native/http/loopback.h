// Servers on 127.0.0.1 for the client's tests, and waits that always end: a cpp-httplib server
// for ordinary routes, a raw socket server for replies that no well-behaved server gives, and
// requests run to their end.
#pragma once

#include <httplib.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "platform/http/http.h"

namespace loopback {

using namespace std::chrono_literals;

// No wait in these tests lasts longer than this.
inline constexpr std::chrono::seconds LIMIT = 20s;

class HttpServer {
public:
    // The routes are set by `routes`; a certificate and key make it an HTTPS server.
    explicit HttpServer(
        const std::function<void(httplib::Server&)>& routes,
        std::optional<std::pair<std::string, std::string>> cert_and_key = std::nullopt);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
};

// An HTTPS server with a fresh self-signed certificate that answers every GET with `body` and
// counts what it served: a verifying client must refuse it before anything is served.
class SelfSignedHttpsServer {
public:
    explicit SelfSignedHttpsServer(std::string body);
    std::string url(std::string_view path) const { return server_->url(path); }
    int served() const { return served_.load(); }

private:
    fixtures::SelfSignedCertificate certificate_;
    std::atomic<int> served_{0};
    std::string body_;
    std::unique_ptr<HttpServer> server_;
};

// One accepted connection of a RawServer.
class Connection {
public:
    explicit Connection(int fd) : fd_(fd) {}
    // The request head up to its blank line; none when the peer closed or nothing came in time.
    std::optional<std::string> read_request();
    void write(std::string_view bytes);
    // Whether the peer closed the connection within `limit`.
    bool wait_closed(std::chrono::milliseconds limit);

private:
    int fd_;
    std::string buffer_;
};

class RawServer {
public:
    // `serve` runs on a thread of its own for every accepted connection.
    explicit RawServer(std::function<void(Connection&)> serve);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path) const;
    int accepted() const { return accepted_.load(); }

private:
    void accept_loop();

    std::function<void(Connection&)> serve_;
    int listen_fd_ = -1;
    int port_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// Unsets every variable that could send a request through a proxy. Run before every test as
// well, so that loopback servers are reached directly whatever the surrounding environment says.
void clear_proxy_environment();

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

// Runs `task` on an io_context of its own; none when it did not finish within LIMIT.
template <typename T>
std::optional<T> run(boost::asio::awaitable<T> task) {
    boost::asio::io_context context;
    std::optional<T> result;
    boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        if (!error) result = std::move(value);
    });
    context.run_for(LIMIT);
    return result;
}

using Outcome = std::expected<http::Response, http::Error>;

http::HttpClient make_client(const http::ClientBuilder& builder = {});
// One request, run to its end; throws when it does not end within LIMIT.
Outcome get(const http::HttpClient& client, std::string url,
            std::vector<http::Header> headers = {});
// The failure's text, or "a response".
std::string send_error(const Outcome& outcome);
// The body's failure text, or "a whole body".
std::string body_error(const Outcome& outcome);

}  // namespace loopback
