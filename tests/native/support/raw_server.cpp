#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "run.h"

namespace loopback {

namespace {

using namespace std::chrono_literals;

// A socket bound to a free port of the loopback address of `family`; listening when `backlog`
// is set.
int bound_socket(std::optional<int> backlog, int family = AF_INET) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_storage address{};
    socklen_t length = 0;
    // The port stays zero from the zeroed storage, so bind picks a free port; port_of reads that
    // port back.
    if (family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
        v6.sin6_family = AF_INET6;
        v6.sin6_addr = in6addr_loopback;
        length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<sockaddr_in&>(address);
        v4.sin_family = AF_INET;
        v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof v4;
    }
    // The socket is closed before throwing on either failure, so no fd is left open; a failed
    // listen also reports "bind".
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (backlog && ::listen(fd, *backlog) != 0)) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    return fd;
}

// Reads the port the kernel assigned and converts it from network byte order, choosing the address
// layout by the family it reports.
int port_of(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// Any event counts, so a hang-up also returns true and the following recv then sees 0.
bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace

std::string address(std::string_view scheme, int port, std::string_view path) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// One deadline covers every recv of the request. Bytes past the blank line stay in buffer_ for the
// next call, so with "A\r\n\r\nB\r\n\r\n" in one chunk, a first call returns "A\r\n\r\n" and a
// second returns "B\r\n\r\n" without reading.
std::optional<std::string> Connection::read_request() {
    auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
    for (;;) {
        if (auto end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = buffer_.substr(0, end + 4);
            buffer_.erase(0, end + 4);
            return head;
        }
        // The remaining time is recomputed on each pass, so many partial chunks still end at the
        // single deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms || !readable_within(fd_, left)) return std::nullopt;
        char chunk[4096];
        ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        // 0 means the peer closed and a negative value is an error; both give none.
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

void Connection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // for the test process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // On the first failed send it stops, and the rest is never sent.
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Any data the peer still sends is read and dropped; true comes only when recv reports close or
// error.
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
    : serve_(std::move(serve)), listen_fd_(bound_socket(512, AF_INET)), port_(port_of(listen_fd_)) {
    // The acceptor thread starts last, once every member it uses has its value.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first so that no fd or thread is added while the vectors are walked.
// Shutdown then wakes handlers blocked in poll or recv, and fds are closed only after the joins so
// their numbers are not reused while a handler holds them.
RawServer::~RawServer() {
    stopping_ = true;
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& connection : connections_) connection.join();
    // No lock is needed here: the only writer, the acceptor, has already been joined.
    for (int fd : open_fds_) ::close(fd);
    ::close(listen_fd_);
}

std::string RawServer::url(std::string_view path) const {
    return address("http", port_, path);
}

void RawServer::accept_loop() {
    while (!stopping_) {
        // The 50 ms poll keeps stopping_ checked that often, which bounds how long the destructor
        // waits for the join.
        if (!readable_within(listen_fd_, 50ms)) continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        // The handler shuts its fd down so the peer sees the end, but it does not close it; the
        // destructor closes it, which keeps the number from being reused while it is still listed.
        connections_.emplace_back([this, fd] {
            Connection connection(fd);
            serve_(connection);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

// Returned as a prvalue, so guaranteed copy elision applies even though RawServer cannot be
// copied.
RawServer closing_server(const std::string& body) {
    return RawServer([body](Connection& connection) {
        if (!connection.read_request()) return;
        connection.write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
    });
}

// server_ is built last, so its handler threads only ever see delay_, response_ and requests_
// already initialised.
DelayedServer::DelayedServer(std::chrono::milliseconds delay, const std::string& body)
    : delay_(delay),
      response_("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body),
      server_([this](Connection& connection) {
          // Keep-alive: each request head on the same connection gets one reply until the peer
          // closes or no new head arrives within LIMIT.
          while (connection.read_request()) {
              ++requests_;
              std::this_thread::sleep_for(delay_);
              connection.write(response_);
          }
      }) {}

// The socket is created once, on the first call, and stays open until the process exits.
int unused_port() {
    // Bound but never listening: connecting to it is refused for as long as the socket lives,
    // and nobody else can take the port meanwhile.
    static const int fd = bound_socket(std::nullopt);
    return port_of(fd);
}

FullAcceptQueue::FullAcceptQueue(int family)
    : listen_fd_(bound_socket(0, family)), port_(port_of(listen_fd_)) {
    // A backlog of 0 holds one connection; a second one makes sure, whatever the kernel counts.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // Nonblocking connects return at once, mostly with EINPROGRESS, which is ignored here.
    for (int i = 0; i < 2; ++i) {
        int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("socket");
        queued_fds_.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    }
    // The first is taken into the queue at once; by now the queue is full.
    pollfd entry{queued_fds_.front(), POLLOUT, 0};
    if (::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(support::LIMIT).count())) != 1)
        throw std::runtime_error("the accept queue did not fill");
}

FullAcceptQueue::~FullAcceptQueue() {
    for (int fd : queued_fds_) ::close(fd);
    for (int fd : accepted_fds_) ::close(fd);
    ::close(listen_fd_);
}

// Besides closing the client ends, it drains with accept and closes every server end already
// queued, which empties the queue.
void FullAcceptQueue::make_room() {
    // Closed first, the one still trying stops sending SYNs that would take the room again.
    for (int fd : queued_fds_) ::close(fd);
    queued_fds_.clear();
    // A 0 ms poll only checks without waiting; the loop ends as soon as nothing is queued.
    while (readable_within(listen_fd_, 0ms)) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        ::close(fd);
    }
}

// The returned fd stays in accepted_fds_ and is closed by the destructor, so the caller must not
// close it.
std::optional<int> FullAcceptQueue::accept(std::chrono::milliseconds limit) {
    if (!readable_within(listen_fd_, limit)) return std::nullopt;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return std::nullopt;
    accepted_fds_.push_back(fd);
    return fd;
}

}  // namespace loopback
