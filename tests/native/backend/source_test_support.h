// Test support for the product sources: an HTTP server on 127.0.0.1 that records what it was
// sent, and a way to run one provider operation to its end.
#pragma once

#include <httplib.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace source_test {

struct SeenRequest {
    std::string target;  // the request target as sent: path and query, still percent-encoded
    httplib::Headers headers;
    int remote_port = 0;

    std::vector<std::string> header_values(const std::string& name) const {
        std::vector<std::string> values;
        auto [first, last] = headers.equal_range(name);
        for (auto it = first; it != last; ++it) values.push_back(it->second);
        return values;
    }
};

// Answers every GET with the handler on its own thread pool, so slow answers overlap.
class LoopbackServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoopbackServer(Handler handler, std::size_t threads = 8)
        : handler_(std::move(handler)) {
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_keep_alive_max_count(1000);
        server_.set_keep_alive_timeout(1);
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back({request.target, request.headers, request.remote_port});
            }
            handler_(request, response);
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("no loopback port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", without a trailing slash.
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // Each TCP connection has its own client port.
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        std::set<int> ports;
        for (const auto& request : seen_) ports.insert(request.remote_port);
        return ports.size();
    }

  private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// A body the server sends as it is: the content type is one httplib never compresses itself.
inline void reply(httplib::Response& response, int status, const std::string& body) {
    response.status = status;
    response.set_content(body, "application/x-test");
}

// Drives one operation on a private pool and waits for its result, at most a minute.
template <class T>
T run_to_end(boost::asio::awaitable<T> operation) {
    static boost::asio::thread_pool pool(4);
    auto result = boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future);
    if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        // The operation still borrows the caller's objects: stopping here is the only safe end.
        std::fputs("operation did not finish within a minute\n", stderr);
        std::abort();
    }
    return result.get();
}

}  // namespace source_test
