#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "run.h"

namespace loopback {

namespace {

using namespace std::chrono_literals;

// As a global environment, its SetUp runs before the tests start, so no client built in a test
// sees a proxy variable from the surrounding environment.
class DirectConnections : public ::testing::Environment {
  public:
    void SetUp() override { clear_proxy_environment(); }
};

// Initialising this constant registers the environment before main runs the tests, and GoogleTest
// takes ownership of the object. Only that side effect matters, hence [[maybe_unused]].
[[maybe_unused]] const ::testing::Environment* const DIRECT_CONNECTIONS =
    ::testing::AddGlobalTestEnvironment(new DirectConnections);

}  // namespace

std::vector<std::string> SeenRequest::header_values(const std::string& name) const {
    std::vector<std::string> values;
    // Collects every value sent under the name, in stored order. A name that was not sent gives an
    // empty vector.
    auto [first, last] = headers.equal_range(name);
    for (auto it = first; it != last; ++it) values.push_back(it->second);
    return values;
}

HttpServer::HttpServer(const Routes& routes,
                       std::optional<std::pair<std::string, std::string>> cert_and_key) {
    if (cert_and_key) {
        server_ = std::make_unique<httplib::SSLServer>(cert_and_key->first.c_str(),
                                                       cert_and_key->second.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // A connection may carry up to 1000 requests and may stay idle for one second, so a client
    // that reuses a connection shows up as a single port in connections().
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(1);
    // This handler runs for every request before routing and returns Unhandled, so recording never
    // changes which route answers.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.target, request.headers, request.remote_port});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A negative port means no port could be bound, and the constructor throws before starting any
    // thread.
    if (port_ < 0) throw std::runtime_error("bind_to_any_port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that has not started listening yet, so a server stopped
    // before its thread got going would keep its thread in accept() for ever.
    auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    // The wait is bounded by support::LIMIT. If the server still is not running by then,
    // construction returns anyway.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

// Delegates with one GET route whose pattern ".*" matches every path.
HttpServer::HttpServer(Handler handler)
    : HttpServer(
          [handler = std::move(handler)](httplib::Server& routes) { routes.Get(".*", handler); }) {}

HttpServer::~HttpServer() {
    // stop makes listen_after_bind return, which lets the join finish.
    server_->stop();
    thread_.join();
}

std::string HttpServer::origin() const {
    return address(dynamic_cast<httplib::SSLServer*>(server_.get()) ? "https" : "http", port_, "");
}

std::vector<SeenRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so a test can read it while server threads keep
    // recording.
    return seen_;
}

std::size_t HttpServer::connections() const {
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    // Distinct client ports count distinct connections. For example, requests from ports 5001,
    // 5001 and 5002 give 2.
    for (const auto& request : seen_) ports.insert(request.remote_port);
    return ports.size();
}

// certificate_, served_ and body_ are declared before server_, so the PEM files exist and the
// handler's fields are built before the server starts. Destruction runs in reverse order, so the
// server stops before the certificate folder is removed.
SelfSignedHttpsServer::SelfSignedHttpsServer(std::string body) : body_(std::move(body)) {
    server_ = std::make_unique<HttpServer>(
        [this](httplib::Server& routes) {
            routes.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
                // Handlers run on the server's threads, which is why served_ is atomic.
                ++served_;
                response.set_content(body_, "application/json");
            });
        },
        std::pair{certificate_.certificate_path(), certificate_.key_path()});
}

void reply(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/x-test");
}

http::HttpClient make_client(const http::ClientBuilder& builder) {
    // value() throws when building fails, so a test stops at a bad builder rather than carrying on
    // with no client.
    return builder.build().value();
}

Outcome get(const http::HttpClient& client, std::string url, std::vector<http::Header> headers) {
    // run_until_done gives no value when the request does not finish in time, and that case
    // becomes an exception here.
    std::optional<Outcome> outcome =
        support::run_until_done(client.send({"GET", std::move(url), std::move(headers)}));
    if (!outcome) throw std::runtime_error("the request did not finish in time");
    return *outcome;
}

std::string send_error(const Outcome& outcome) {
    // Success reads as "a response", so a test that expected a failure shows what happened
    // instead.
    return outcome ? "a response" : outcome.error().text();
}

std::string body_error(const Outcome& outcome) {
    if (!outcome) return "no response: " + outcome.error().text();
    // Tells a request that failed before any response apart from a response whose body failed.
    return outcome->body ? "a whole body" : outcome->body.error().text();
}

void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "REQUEST_METHOD"}) {
        // Unsetting a variable that is not set changes nothing, so this list can be run any number
        // of times.
        unsetenv(name);
    }
}

}  // namespace loopback
