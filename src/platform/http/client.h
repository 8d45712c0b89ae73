// The state behind every copy of one HttpClient: its settings, its curl multi handle (one
// connection pool) and the I/O thread that drives it.
#pragma once

#include <curl/curl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/transfer.h"

namespace http {

// The way back to one awaiting coroutine. The I/O thread delivers through it at most once; the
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

struct HttpClient::Shared {
    ~Shared();
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    static std::expected<std::shared_ptr<Shared>, Error> create(ClientSettings settings);

    std::uint64_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }
    // Hands a prepared transfer to the I/O thread; its outcome goes to `completion`.
    void submit(std::uint64_t id, std::unique_ptr<Transfer> transfer,
                std::shared_ptr<Completion> completion);
    // Removes the transfer if it is still running; it then completes as not sent.
    void abort(std::uint64_t id);

    const ClientSettings settings;

  private:
    struct Job {
        std::uint64_t id;
        std::unique_ptr<Transfer> transfer;  // empty: abort the job with this id
        std::shared_ptr<Completion> completion;
    };

    Shared(ClientSettings settings, CURLM* multi);
    // Run at process exit, before the TLS library tears itself down: stops every client's I/O
    // thread, so that none is inside curl or the TLS library when that happens.
    static void halt_all() noexcept;
    void stop_io_thread() noexcept;
    void run() noexcept;
    void enqueue(Job job);
    void start(Job job);
    void finish(CURL* easy, CURLcode code);
    void abort_running(std::uint64_t id);

    CURLM* const multi_;
    std::atomic<std::uint64_t> next_id_{1};

    std::mutex mutex_;  // guards queue_ and stopping_
    std::vector<Job> queue_;
    bool stopping_ = false;

    // Owned by the I/O thread while it runs; each easy handle's private pointer is its job.
    std::unordered_map<std::uint64_t, Job> running_;

    // The process whose thread drives this client, and whether halt_all has stopped that
    // thread (set under the lock of the list of live clients).
    const pid_t process_ = getpid();
    bool halted_ = false;

    std::thread io_thread_;
};

}  // namespace http
