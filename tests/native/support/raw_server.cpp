#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "run.h"

namespace loopback {

namespace {

using namespace std::chrono_literals;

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
        throw std::runtime_error("bind");
    }
    return fd;
}

int port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

std::string address(std::string_view scheme, int port, std::string_view path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

std::optional<std::string> Connection::read_request() {
    auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    for (;;) {
        if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = buffer_.substr(0, end + 4);
            buffer_.erase(0, end + 4);
            return head;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !readable_within(fd_, left)) return std::nullopt;
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

void Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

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

RawServer::RawServer(std::function<void(Connection&)> serve)
    : serve_(std::move(serve)), listen_fd_(bound_socket(512)), port_(port_of(listen_fd_)) {
    acceptor_ = std::thread([this] { accept_loop(); });
}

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
    return address("http", port_, path);
}

void RawServer::accept_loop() {
    while (!stopping_) {
        if (!readable_within(listen_fd_, 50ms)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        connections_.emplace_back([this, fd] {
            Connection connection(fd);
            serve_(connection);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

DelayedServer::DelayedServer(std::chrono::milliseconds delay, const std::string& body)
    : delay_(delay),
      response_("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body),
      server_([this](Connection& connection) {
          while (connection.read_request()) {
              ++requests_;
              std::this_thread::sleep_for(delay_);
              connection.write(response_);
          }
      }) {}

int unused_port() {
    // Bound but never listening: connecting to it is refused for as long as the socket lives,
    // and nobody else can take the port meanwhile.
    static const int fd = bound_socket(0);
    return port_of(fd);
}

}  // namespace loopback
