/*
 * Implements the loopback servers and request helpers the client tests share. HttpServer runs a
 * cpp-httplib server (HTTPS when given a certificate and key) with its listen loop on a background
 * thread, and SelfSignedHttpsServer builds on it. RawServer accepts plain sockets on its own
 * thread and starts one thread per connection, handing each a Connection that reads request heads
 * and writes arbitrary bytes. get() runs one request through run() with the LIMIT deadline, and
 * send_error and body_error turn an Outcome into comparable text. A global gtest environment
 * clears the proxy variables before the tests run.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace loopback {

namespace {

std::string loopback_url(std::string_view scheme, int port, std::string_view path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Port 0 lets the kernel pick a free loopback port. listen() runs only when backlog is positive,
// so a backlog of 0 yields a bound socket that refuses connections.
int bound_socket(int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog > 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        // The descriptor is closed before throwing, so a failed bind or listen leaves no open
        // socket behind.
        throw std::runtime_error("bind");
    }
    return fd;
}

class DirectConnections : public ::testing::Environment {
public:
    void SetUp() override { clear_proxy_environment(); }
};

// The registration runs during static initialization, before main starts the tests; the pointer is
// kept only so that the call is made.
[[maybe_unused]] const ::testing::Environment* const DIRECT_CONNECTIONS =
    ::testing::AddGlobalTestEnvironment(new DirectConnections);

// Reads back the port the kernel assigned when port 0 was bound, converted from network byte
// order.
int port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Any poll event counts, including hang-up and error, so callers then see recv return 0 or less. A
// timeout or a poll failure gives false.
bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

HttpServer::HttpServer(const std::function<void(httplib::Server&)>& routes,
                       std::optional<std::pair<std::string, std::string>> cert_and_key) {
    // SSLServer derives from Server, so both kinds live in the same pointer and url() tells them
    // apart with dynamic_cast.
    if (cert_and_key) {
        server_ = std::make_unique<httplib::SSLServer>(cert_and_key->first.c_str(),
                                                       cert_and_key->second.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_keep_alive_max_count(1000);
    server_->set_keep_alive_timeout(1);
    // Routes are installed before binding and before the listen thread starts, so every request
    // sees all of them.
    routes(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ < 0) throw std::runtime_error("bind_to_any_port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server that has not started listening yet, so a server stopped
    // before its thread got going would keep its thread in accept() for ever.
    auto deadline = std::chrono::steady_clock::now() + LIMIT;
    // The wait is bounded by LIMIT, so the constructor returns even if the server never reports
    // that it is running.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

// stop() makes listen_after_bind return on the server thread, and that thread is joined before the
// server object is destroyed.
HttpServer::~HttpServer() {
    server_->stop();
    thread_.join();
}

// certificate_, served_ and body_ are declared before server_, so they exist before the server
// starts and outlive it, because server_ is destroyed first.
SelfSignedHttpsServer::SelfSignedHttpsServer(std::string body) : body_(std::move(body)) {
    server_ = std::make_unique<HttpServer>(
        [this](httplib::Server& routes) {
            routes.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
                // The handler runs on the server's worker threads, so the count is atomic.
                ++served_;
                response.set_content(body_, "application/json");
            });
        },
        std::pair{certificate_.certificate_path(), certificate_.key_path()});
}

std::string HttpServer::url(std::string_view path) const {
    return loopback_url(dynamic_cast<httplib::SSLServer*>(server_.get()) ? "https" : "http", port_,
                        path);
}

// The deadline covers every read of the call together. Bytes after the blank line stay in buffer_
// and begin the next head that is returned.
std::optional<std::string> Connection::read_request() {
    auto deadline = std::chrono::steady_clock::now() + LIMIT;
    for (;;) {
        if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = buffer_.substr(0, end + 4);
            buffer_.erase(0, end + 4);
            return head;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A remaining time of zero or less, or nothing arriving within it, ends the wait with no
        // head.
        if (left <= 0ms || !readable_within(fd_, left)) return std::nullopt;
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // 0 means the peer closed the connection and a negative value is a failed read; either way
        // no head is returned.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

// send may accept only part of the bytes, so the loop resends the rest. MSG_NOSIGNAL makes a write
// to a closed peer fail instead of raising SIGPIPE, and a failure ends the write silently.
void Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Incoming data is read and discarded until recv reports a close or an error (true), or the fixed
// deadline passes (false).
bool Connection::wait_closed(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !readable_within(fd_, left)) return false;
        char chunk[4096];
        if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) return true;
    }
}

// listen_fd_ is declared before port_, so port_of reads an already bound socket. The backlog of
// 512 lets many connection attempts queue while the acceptor polls.
RawServer::RawServer(std::function<void(Connection&)> serve)
    : serve_(std::move(serve)), listen_fd_(bound_socket(512)), port_(port_of(listen_fd_)) {
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first so that no new descriptor or thread is added. shutdown then wakes
// connection threads blocked in poll or recv, and descriptors are closed only after every thread
// has ended.
RawServer::~RawServer() {
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
    for (int fd : open_fds_) ::close(fd);
    ::close(listen_fd_);
}

std::string RawServer::url(std::string_view path) const {
    return loopback_url("http", port_, path);
}

void RawServer::accept_loop() {
    while (!stopping_) {
        // The 50 ms poll means stopping_ is checked at least that often, which bounds how long the
        // destructor waits for this loop.
        if (!readable_within(listen_fd_, 50ms)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        // The lock guards open_fds_, which the destructor shuts down under the same lock.
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        // The thread shuts its socket down after serve returns so that the client sees the close,
        // but the descriptor is closed only in the destructor.
        connections_.emplace_back([this, fd] {
            Connection connection(fd);
            serve_(connection);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

http::HttpClient make_client(const http::ClientBuilder& builder) {
    return builder.build().value();
}

// A request that does not end within LIMIT throws. A request that ends in failure is returned as
// an Outcome holding the error.
Outcome get(const http::HttpClient& client, std::string url, std::vector<http::Header> headers) {
    std::optional<Outcome> outcome = run(client.send({"GET", std::move(url), std::move(headers)}));
    if (!outcome) throw std::runtime_error("the request did not finish in time");
    return *outcome;
}

std::string send_error(const Outcome& outcome) {
    return outcome ? "a response" : outcome.error().text();
}

std::string body_error(const Outcome& outcome) {
    if (!outcome) return "no response: " + outcome.error().text();
    return outcome->body ? "a whole body" : outcome->body.error().text();
}

void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY", "REQUEST_METHOD"}) {
        unsetenv(name);
    }
}

int unused_port() {
    // Bound but never listening: connecting to it is refused for as long as the socket lives,
    // and nobody else can take the port meanwhile.
    static const int fd = bound_socket(0);
    // The socket is static, so it stays bound for the life of the process and every call returns
    // the same port.
    return port_of(fd);
}

}  // namespace loopback
