// HTTP servers on 127.0.0.1 standing in for the sources and for the client's peers: one
// cpp-httplib server that records what it was sent (over TLS too), a raw socket server for
// replies that no well-behaved server gives (raw_server.h), and requests run to their end.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "platform/http/http.h"
#include "raw_server.h"

namespace loopback {

struct SeenRequest {
    std::string target;  // the request target as sent: path and query, still percent-encoded
    httplib::Headers headers;
    int remote_port = 0;

    std::vector<std::string> header_values(const std::string& name) const;
};

class HttpServer {
  public:
    using Routes = std::function<void(httplib::Server&)>;
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // The routes are set by `routes`; a certificate and key make it an HTTPS server.
    explicit HttpServer(
        const Routes& routes,
        std::optional<std::pair<std::string, std::string>> cert_and_key = std::nullopt);
    // Answers every GET with `handler`, on the server's pool of threads, so slow answers overlap.
    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https), without a trailing slash.
    std::string origin() const;
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    // Every request that reached the server, in the order they came.
    std::vector<SeenRequest> requests() const;
    // Each TCP connection has its own client port.
    std::size_t connections() const;

  private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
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

// A body the server sends as it is: the content type is one httplib never compresses itself.
void reply(httplib::Response& response, int status, const std::string& body);

// Unsets every variable that could send a request through a proxy. Run before every test as
// well, so that loopback servers are reached directly whatever the surrounding environment says.
void clear_proxy_environment();

using Outcome = std::expected<http::Response, http::Error>;

http::HttpClient make_client(const http::ClientBuilder& builder = {});
// One request, run to its end; throws when it does not end within support::LIMIT.
Outcome get(const http::HttpClient& client, std::string url,
            std::vector<http::Header> headers = {});
// The failure's text, or "a response".
std::string send_error(const Outcome& outcome);
// The body's failure text, or "a whole body".
std::string body_error(const Outcome& outcome);

}  // namespace loopback
