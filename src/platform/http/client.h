// The state behind every copy of one HttpClient: its settings and the driver of its curl multi
// handle (one connection pool), which runs on the run time's workers through their reactor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/http/http.h"
#include "platform/http/transfer.h"

namespace http {

// The way back to one awaiting coroutine. The driver delivers through it at most once; the
// awaiting side's execution context may instead take it away when it shuts down, after which
// nothing is delivered.
class Completion {
  public:
    using Deliver = std::move_only_function<void(Outcome)>;
    explicit Completion(Deliver deliver) : deliver_(std::move(deliver)) {}

    void deliver(Outcome outcome);
    Deliver take();

  private:
    std::mutex mutex_;
    Deliver deliver_;
};

class Driver;

struct HttpClient::Shared {
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static std::expected<std::shared_ptr<Shared>, Error> create(ClientSettings settings);

    std::uint64_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }
    // An easy handle in its default state for a new transfer, one that an ended transfer left
    // when there is one; null when curl cannot make one.
    CURL* take_easy_handle();
    // Hands a prepared transfer to the driver; its outcome goes to `completion`. On a worker of
    // the run time the transfer is started, and its request sent, before this returns.
    void submit(std::uint64_t id, std::unique_ptr<Transfer> transfer,
                std::shared_ptr<Completion> completion);
    // Removes the transfer if it is still running; it then completes as not sent.
    void abort(std::uint64_t id);

    const ClientSettings settings;

  private:
    Shared(ClientSettings settings, std::shared_ptr<Driver> driver);

    std::atomic<std::uint64_t> next_id_{1};
    const std::shared_ptr<Driver> driver_;
};

}  // namespace http
