// An HTTP server on 127.0.0.1 that answers every request after a fixed delay (zero allowed),
// with any number of requests waiting at once: one thread, timers, a deep accept queue, and
// each reply written in one write, so no small-packet delay skews a measurement.
#pragma once

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <string>
#include <thread>

namespace source_test {

class DelayedServer {
  public:
    DelayedServer(std::chrono::milliseconds delay, const std::string& body)
        : delay_(delay),
          response_("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body) {
        using boost::asio::ip::tcp;
        const tcp::endpoint loopback(boost::asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(loopback.protocol());
        acceptor_.bind(loopback);
        acceptor_.listen(tcp::socket::max_listen_connections);
        boost::asio::co_spawn(io_, accept_all(), boost::asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    ~DelayedServer() {
        io_.stop();
        thread_.join();
    }

    std::string origin() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    std::size_t requests() const { return requests_; }

  private:
    static constexpr auto kNoThrow = boost::asio::as_tuple(boost::asio::use_awaitable);

    boost::asio::awaitable<void> accept_all() {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(kNoThrow);
            if (error) co_return;
            boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
        }
    }

    // Requests carry no body here, so a request ends with its blank line.
    boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
        boost::asio::streambuf incoming;
        for (;;) {
            auto [read_error, length] =
                co_await boost::asio::async_read_until(socket, incoming, "\r\n\r\n", kNoThrow);
            if (read_error) co_return;
            incoming.consume(length);
            ++requests_;
            boost::asio::steady_timer timer(io_, delay_);
            co_await timer.async_wait(kNoThrow);
            auto [write_error, written] =
                co_await boost::asio::async_write(socket, boost::asio::buffer(response_), kNoThrow);
            if (write_error) co_return;
        }
    }

    std::chrono::milliseconds delay_;
    std::string response_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
    std::atomic<std::size_t> requests_ = 0;
};

}  // namespace source_test
