// Plain socket servers on 127.0.0.1, for replies no well-behaved server gives and for answers
// that take a set time: one thread per accepted connection, so any number may wait at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace loopback {

// "<scheme>://127.0.0.1:<port><path>".
std::string address(std::string_view scheme, int port, std::string_view path);

// One accepted connection of a RawServer.
class Connection {
  public:
    explicit Connection(int fd) : fd_(fd) {}
    // The request head up to its blank line; none when the peer closed or nothing came in time.
    std::optional<std::string> read_request();
    // All of `bytes` in as few sends as the socket takes, so no small-packet delay comes between.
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

// Answers the one request of each connection with a 200 reply carrying `body`, and closes the
// connection.
RawServer closing_server(const std::string& body);

// Answers every request with a 200 reply carrying `body` after a fixed delay (zero allowed).
// Requests carry no body here, so a request ends with its blank line.
class DelayedServer {
  public:
    DelayedServer(std::chrono::milliseconds delay, const std::string& body);

    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string origin() const { return address("http", server_.port(), ""); }
    int port() const { return server_.port(); }
    std::size_t requests() const { return requests_.load(); }

  private:
    std::chrono::milliseconds delay_;
    std::string response_;
    std::atomic<std::size_t> requests_{0};
    RawServer server_;  // last: its threads read the members above until it is gone
};

// A port on 127.0.0.1 that nothing listens on.
int unused_port();

// A listening port on 127.0.0.1, or on ::1, whose accept queue is full: the kernel drops every
// further connection attempt's SYN, so a connect to it stays in progress until room is made, or
// for as long as the object lives.
class FullAcceptQueue {
  public:
    explicit FullAcceptQueue(int family);
    ~FullAcceptQueue();
    FullAcceptQueue(const FullAcceptQueue&) = delete;
    FullAcceptQueue& operator=(const FullAcceptQueue&) = delete;

    int port() const { return port_; }

    // Lets one connection attempt in: the connections that fill the queue go. An attempt whose
    // SYN was dropped gets in when the kernel sends it again, a second or more after the first.
    void make_room();
    // The server's end of the next connection that got in; none when none came within `limit`.
    // It is closed with the queue.
    std::optional<int> accept(std::chrono::milliseconds limit);

  private:
    int listen_fd_ = -1;
    int port_ = -1;
    std::vector<int> queued_fds_;    // the connections that fill the queue
    std::vector<int> accepted_fds_;  // the server's ends of those let in
};

}  // namespace loopback
