#include "platform/http/client.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace http {

namespace {

// Long enough that an idle client hardly ever wakes; curl_multi_poll waits less whenever curl's
// own timers are due, and curl_multi_wakeup ends the wait when work arrives.
constexpr int IDLE_WAIT_MS = 60'000;

Outcome not_sent(const Transfer& transfer) {
    return std::unexpected(Error{ErrorKind::Request, transfer.url()});
}

// The clients whose I/O thread runs. Never destroyed: it is still used while the process exits.
struct LiveClients {
    std::mutex mutex;
    std::vector<HttpClient::Shared*> clients;
    bool exiting = false;
};

LiveClients& live_clients() {
    static auto* const live = new LiveClients();
    return *live;
}

}  // namespace

void Completion::deliver(Outcome outcome) {
    // Delivering under the lock keeps a shutting-down execution context from being posted to
    // after it has taken the delivery away.
    std::lock_guard lock(mutex_);
    if (!deliver_) return;
    deliver_(std::move(outcome));
    deliver_ = nullptr;
}

Completion::Deliver Completion::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(deliver_, nullptr);
}

std::expected<std::shared_ptr<HttpClient::Shared>, Error> HttpClient::Shared::create(
    ClientSettings settings) {
    // curl has initialised the TLS library by now, and with it the library's own clean-up at
    // exit; exit handlers run in reverse order, so this one runs before that clean-up.
    static const bool halt_at_exit = std::atexit(&Shared::halt_all) == 0;
    static_cast<void>(halt_at_exit);

    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return std::unexpected(Error{ErrorKind::Builder, {}});
    std::shared_ptr<Shared> shared(new Shared(std::move(settings), multi));
    LiveClients& live = live_clients();
    std::lock_guard lock(live.mutex);
    if (live.exiting) return std::unexpected(Error{ErrorKind::Builder, {}});
    try {
        live.clients.reserve(live.clients.size() + 1);
        shared->io_thread_ = std::thread([raw = shared.get()] { raw->run(); });
    } catch (const std::exception&) {
        return std::unexpected(Error{ErrorKind::Builder, {}});
    }
    live.clients.push_back(shared.get());
    return shared;
}

HttpClient::Shared::Shared(ClientSettings settings, CURLM* multi)
    : settings(std::move(settings)), multi_(multi) {}

void HttpClient::Shared::halt_all() noexcept {
    LiveClients& live = live_clients();
    std::lock_guard lock(live.mutex);
    live.exiting = true;
    for (Shared* client : live.clients) {
        // A child made by fork() inherits the exit handlers but none of the I/O threads.
        if (client->process_ != getpid()) continue;
        client->stop_io_thread();
        client->halted_ = true;
    }
}

void HttpClient::Shared::stop_io_thread() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (io_thread_.joinable()) {
        curl_multi_wakeup(multi_);
        io_thread_.join();
    }
}

HttpClient::Shared::~Shared() {
    bool halted = false;
    {
        LiveClients& live = live_clients();
        std::lock_guard lock(live.mutex);
        std::erase(live.clients, this);
        halted = halted_;
    }
    if (halted) {
        // The process is exiting and the TLS library may be gone already: removing a transfer or
        // closing a connection could call into it, so curl's state is left as it stands.
        for (auto& [id, job] : running_) static_cast<void>(job.transfer.release());
        for (Job& job : queue_) static_cast<void>(job.transfer.release());
        return;
    }
    stop_io_thread();
    // Every awaiting coroutine holds the client, so anything left here was abandoned; it is
    // still told, in case its context can take the news.
    for (auto& [id, job] : running_) {
        curl_multi_remove_handle(multi_, job.transfer->easy());
        job.completion->deliver(not_sent(*job.transfer));
    }
    for (Job& job : queue_) {
        if (job.transfer) job.completion->deliver(not_sent(*job.transfer));
    }
    running_.clear();
    queue_.clear();
    curl_multi_cleanup(multi_);
}

void HttpClient::Shared::submit(std::uint64_t id, std::unique_ptr<Transfer> transfer,
                                std::shared_ptr<Completion> completion) {
    enqueue(Job{id, std::move(transfer), std::move(completion)});
}

void HttpClient::Shared::abort(std::uint64_t id) {
    enqueue(Job{id, nullptr, nullptr});
}

void HttpClient::Shared::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    curl_multi_wakeup(multi_);
}

void HttpClient::Shared::run() noexcept {
    std::vector<Job> batch;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            batch.swap(queue_);
        }
        // Submissions and aborts keep their order, so an abort never overtakes its transfer.
        for (Job& job : batch) {
            if (job.transfer) {
                start(std::move(job));
            } else {
                abort_running(job.id);
            }
        }
        batch.clear();

        int still_running = 0;
        curl_multi_perform(multi_, &still_running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
        }
        curl_multi_poll(multi_, nullptr, 0, IDLE_WAIT_MS, nullptr);
    }
}

void HttpClient::Shared::start(Job job) {
    // Ids are never reused, so the job always gets a fresh node; nodes do not move.
    auto slot = running_.emplace(job.id, std::move(job)).first;
    Job& placed = slot->second;
    CURL* easy = placed.transfer->easy();
    if (curl_easy_setopt(easy, CURLOPT_PRIVATE, &placed) != CURLE_OK ||
        curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        placed.completion->deliver(not_sent(*placed.transfer));
        running_.erase(slot);
    }
}

void HttpClient::Shared::finish(CURL* easy, CURLcode code) {
    Job* job = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
    curl_multi_remove_handle(multi_, easy);
    job->completion->deliver(job->transfer->finish(code));
    running_.erase(job->id);
}

void HttpClient::Shared::abort_running(std::uint64_t id) {
    auto found = running_.find(id);
    if (found == running_.end()) return;  // it finished first
    Job& job = found->second;
    curl_multi_remove_handle(multi_, job.transfer->easy());
    job.completion->deliver(not_sent(*job.transfer));
    running_.erase(found);
}

}  // namespace http
