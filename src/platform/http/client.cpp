#include "platform/http/client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/runtime/runtime.h"
#include "platform/runtime/trace.h"

namespace http {

namespace asio = boost::asio;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds of curl work done at once after one event (a due time-out, a socket found ready while
// its wait was being set up); what is left goes on a later turn of the strand, so that one busy
// client cannot hold a worker.
constexpr int INLINE_ROUNDS = 8;

// Finished transfers kept in the multi handle while others still run (see Driver::finished_).
constexpr std::size_t MOST_FINISHED_KEPT = 64;

// Easy handles of ended transfers kept for the next requests (see Driver::idle_handles_).
constexpr std::size_t MOST_IDLE_HANDLES = 16;

Outcome not_sent(const Transfer& transfer) {
    return std::unexpected(Error{ErrorKind::Request, transfer.url()});
}

// The drivers of the process's clients. Never destroyed: it is still used while the process
// exits.
struct LiveClients {
    std::mutex mutex;
    std::vector<Driver*> drivers;
    bool exiting = false;
};

LiveClients& live_clients() {
    static auto* const live = new LiveClients();
    return *live;
}

}  // namespace

// One curl multi handle, driven on a strand of the run time's worker pool: curl's sockets and its
// timer are waited for by the pool's reactor, and every curl call runs on that strand, so that a
// request is sent from the worker that hands it over and a reply is read by the worker that the
// reactor wakes, with no thread of the client's own in between.
class Driver : public std::enable_shared_from_this<Driver> {
  public:
    struct Job {
        std::uint64_t id = 0;
        std::unique_ptr<Transfer> transfer;  // empty: abort the job with this id
        std::shared_ptr<Completion> completion;
    };

    static std::expected<std::shared_ptr<Driver>, Error> create();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // These four may be called from any thread.
    CURL* take_easy_handle() noexcept;
    void submit(Job job);
    void abort(std::uint64_t id);
    // Removes every transfer still running and closes the connections; the driver is done.
    void close();

    // Run at process exit, before the TLS library tears itself down: waits until no worker is
    // inside curl for any client and keeps every one out from then on, so that none is inside
    // curl or the TLS library when that happens. A client already dropped whose close has not
    // run yet is closed here, while the TLS library still stands: nothing would free it later.
    static void halt_all() noexcept;

    // curl's sockets for its connections are opened and closed here, so that each is made known
    // to the reactor once for the life of its connection instead of once for every request,
    // and leaves the reactor before it is closed.
    static curl_socket_t on_open_socket(void* self, curlsocktype purpose,
                                        curl_sockaddr* address) noexcept;
    static int on_close_socket(void* self, curl_socket_t fd) noexcept;

  private:
    using Strand = asio::strand<asio::thread_pool::executor_type>;

    // One socket curl wants watched. Waits in progress hold it, so it outlives its removal.
    //
    // curl closes some sockets behind the driver's back: one whose connect never completed (a
    // time-out while connecting, a transfer removed while connecting, the losing attempt of two
    // address families tried side by side) goes with a plain close(), with no close-socket
    // callback, and a CURL_POLL_REMOVE comes, if at all, only once the socket is gone. Its number
    // is free at once for the next socket of anyone in the process. So the reactor never waits
    // on curl's number: it waits on a duplicate that the watch owns and closes, which no one
    // else can be given while the watch lives, and curl's number is acted on only while it
    // still names the socket watched.
    struct Watch {
        Watch(const Strand& strand, curl_socket_t fd) : descriptor(strand), fd(fd) {}
        // Whether curl's number still names the socket this watch was made for.
        bool still_curls() const noexcept {
            struct stat now{};
            return ::fstat(fd, &now) == 0 && now.st_dev == device && now.st_ino == inode;
        }
        // Whether the socket has a peer: false for one whose connect never completed.
        bool connected() noexcept {
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            return ::getpeername(descriptor.native_handle(), reinterpret_cast<sockaddr*>(&peer),
                                 &length) == 0;
        }
        // Cancels the waits and closes the duplicate, which takes it out of the reactor.
        void end() noexcept;
        asio::posix::basic_stream_descriptor<Strand> descriptor;  // the duplicate, closed with it
        const curl_socket_t fd;                                   // curl's number
        dev_t device = 0;
        ino_t inode = 0;
        int wanted = 0;  // CURL_POLL_IN, CURL_POLL_OUT or both
        bool reading = false;
        bool writing = false;
        bool removed = false;
        // Opened here for a connection: it stays known to the reactor while curl keeps the
        // connection, waited for or not, until curl closes it.
        bool connection = false;
    };

    struct Ready {
        std::shared_ptr<Watch> watch;
        int events;
    };

    Driver(CURLM* multi, Strand strand);

    // Runs `step` on the strand's side with the gate held, unless curl is off limits: halted at
    // exit, or closed. False when it did not run.
    template <typename Step>
    bool guarded(Step&& step) noexcept {
        // Checked before the gate too: a worker taking the gate step after step would otherwise
        // keep halt_all waiting for it.
        if (halting_.load(std::memory_order_acquire)) return false;
        std::lock_guard lock(gate_);
        if (halted_ || multi_ == nullptr) return false;
        step();
        return true;
    }

    // Hands a job to the strand. Jobs wait in the inbox, in order, so that an abort never
    // overtakes its transfer and a burst of requests is started in one turn of the strand.
    void enqueue(Job job);
    void drain() noexcept;

    // Everything below runs on the strand with the gate held.
    void start(Job job) noexcept;
    void abort_running(std::uint64_t id) noexcept;
    void close_all() noexcept;
    void finish(CURL* easy, CURLcode code) noexcept;
    // Ends a job whose transfer has left the multi handle; its easy handle is kept for a later
    // request while there is room.
    void retire(std::unordered_map<std::uint64_t, Job>::iterator job) noexcept;
    void remove_finished(std::size_t keep) noexcept;
    void act(curl_socket_t fd, int events) noexcept;
    // The same for a socket whose wait has ended: curl tells only of changes to what it wants,
    // so the wait is set up again afterwards unless curl has let the socket go.
    void act_on(const std::shared_ptr<Watch>& watch, int events) noexcept;
    void settle() noexcept;
    void arm(const std::shared_ptr<Watch>& watch);
    void arm_timer(Clock::time_point at);
    void timer_fired(std::uint64_t round) noexcept;
    void want_timeout(long timeout_ms) noexcept;
    int want_socket(CURL* easy, curl_socket_t fd, int what) noexcept;
    // Marks the transfer of `easy` to fail once the curl call under way has returned: a socket
    // of its that cannot be watched must not fail every transfer of the multi handle.
    int fail_unwatchable(CURL* easy) noexcept;
    curl_socket_t open_socket(curl_sockaddr& address) noexcept;
    int close_socket(curl_socket_t fd) noexcept;

    using Watches = std::unordered_map<curl_socket_t, std::shared_ptr<Watch>>;
    // A watch of `fd` on a duplicate of its own; none when the socket cannot be watched.
    std::shared_ptr<Watch> watch(curl_socket_t fd);
    // Ends the watch and forgets it; curl's socket is left alone.
    Watches::iterator drop(Watches::iterator found) noexcept;
    // False, and the watch dropped, when curl's number names another socket by now, or none.
    bool still_watched(const std::shared_ptr<Watch>& watch) noexcept;
    // Drops the watches of every socket curl has closed without a word.
    void drop_lost() noexcept;

    static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket) noexcept;
    static int on_timer(CURLM* multi, long timeout_ms, void* self) noexcept;

    Strand strand_;
    std::mutex inbox_mutex_;  // guards inbox_ and drain_due_
    std::vector<Job> inbox_;
    bool drain_due_ = false;
    std::vector<Job> batch_;  // the strand's: the jobs taken from the inbox in one turn
    // Held around every curl call, so that halt_all can wait for the one in progress. Only
    // halt_all ever waits for it: the strand already keeps curl calls one at a time.
    std::mutex gate_;
    bool halted_ = false;
    // Set by halt_all before it waits at the gate: no new step starts, and one under way stops
    // after the curl call it is in.
    std::atomic<bool> halting_{false};
    CURLM* multi_;  // null once closed
    std::atomic<bool> close_requested_{false};

    // Each easy handle's private pointer is its job; nodes do not move. A job stays here after
    // its outcome was delivered, until its easy handle has left the multi handle.
    std::unordered_map<std::uint64_t, Job> running_;
    // The delivered ones among them, oldest first. curl sizes its pool of idle connections by
    // the transfers its multi handle holds, and closes one as it comes back to a pool that is
    // over that size: removing each transfer the moment it ends would shrink the pool to
    // nothing at the end of a burst of look-ups, and the next burst would connect all over
    // again. So they leave when no transfer is running any more, or when too many wait.
    std::vector<std::uint64_t> finished_;
    // Easy handles that ended transfers left, reset: a new one costs more to make and to free
    // than the rest of setting a request up, and the floor of a plain curl program reuses its
    // one handle too. Taken from any thread, so under their own lock.
    std::mutex idle_mutex_;
    std::vector<CURL*> idle_handles_;
    Watches watches_;
    // A transfer has run since the last look for sockets curl closed without a word; they are
    // looked for whenever the multi handle is left without transfers.
    bool lost_check_due_ = false;
    // Set by curl's callbacks, acted upon once the curl call that ran them has returned.
    std::vector<std::shared_ptr<Watch>> to_arm_;
    std::vector<std::uint64_t> unwatchable_;  // jobs to fail
    std::vector<Ready> ready_;
    bool timeout_due_ = false;
    bool settle_posted_ = false;

    // curl's one timer. The asio timer is moved only to an earlier time: when curl asks for a
    // later one, the armed wait ends early and is armed again, which saves cancelling a wait
    // (and waking a worker for the cancelled handler) on every request.
    std::optional<Clock::time_point> deadline_;
    asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Strand> timer_;
    bool timer_armed_ = false;
    Clock::time_point timer_at_;
    std::uint64_t timer_round_ = 0;

    // The process whose workers drive this client: a child made by fork() inherits the exit
    // handlers but none of the threads.
    const pid_t process_ = getpid();
};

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
    auto driver = Driver::create();
    if (!driver) return std::unexpected(driver.error());
    // The connections live in the multi handle's pool, which the driver outlives.
    settings.socket_owner = driver->get();
    settings.open_socket = &Driver::on_open_socket;
    settings.close_socket = &Driver::on_close_socket;
    return std::shared_ptr<Shared>(new Shared(std::move(settings), std::move(*driver)));
}

HttpClient::Shared::Shared(ClientSettings settings, std::shared_ptr<Driver> driver)
    : settings(std::move(settings)), driver_(std::move(driver)) {}

HttpClient::Shared::~Shared() {
    driver_->close();
}

void HttpClient::Shared::submit(std::uint64_t id, std::unique_ptr<Transfer> transfer,
                                std::shared_ptr<Completion> completion) {
    driver_->submit(Driver::Job{id, std::move(transfer), std::move(completion)});
}

void HttpClient::Shared::abort(std::uint64_t id) {
    driver_->abort(id);
}

CURL* HttpClient::Shared::take_easy_handle() {
    return driver_->take_easy_handle();
}

std::expected<std::shared_ptr<Driver>, Error> Driver::create() {
    // curl has initialised the TLS library by now, and with it the library's own clean-up at
    // exit; exit handlers run in reverse order, so this one runs before that clean-up.
    static const bool halt_at_exit = std::atexit(&Driver::halt_all) == 0;
    static_cast<void>(halt_at_exit);

    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return std::unexpected(Error{ErrorKind::Builder, {}});
    std::shared_ptr<Driver> driver;
    try {
        driver.reset(new Driver(multi, asio::make_strand(runtime::pool().get_executor())));
    } catch (const std::exception&) {
        curl_multi_cleanup(multi);
        return std::unexpected(Error{ErrorKind::Builder, {}});
    }
    bool ok = curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Driver::on_socket) == CURLM_OK;
    ok = ok && curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, driver.get()) == CURLM_OK;
    ok = ok && curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Driver::on_timer) == CURLM_OK;
    ok = ok && curl_multi_setopt(multi, CURLMOPT_TIMERDATA, driver.get()) == CURLM_OK;
    if (!ok) return std::unexpected(Error{ErrorKind::Builder, {}});

    LiveClients& live = live_clients();
    std::lock_guard lock(live.mutex);
    if (live.exiting) return std::unexpected(Error{ErrorKind::Builder, {}});
    try {
        live.drivers.push_back(driver.get());
    } catch (const std::exception&) {
        return std::unexpected(Error{ErrorKind::Builder, {}});
    }
    return driver;
}

Driver::Driver(CURLM* multi, Strand strand)
    : strand_(std::move(strand)), multi_(multi), timer_(strand_) {}

Driver::~Driver() {
    bool exiting = false;
    {
        LiveClients& live = live_clients();
        std::lock_guard lock(live.mutex);
        std::erase(live.drivers, this);
        exiting = live.exiting;
    }
    if (halted_ || exiting) {
        // The process is exiting and the TLS library may be gone already: removing a transfer or
        // closing a connection could call into it, so curl's state is left as it stands.
        for (auto& [id, job] : running_) static_cast<void>(job.transfer.release());
        return;
    }
    // Nothing waits on the strand any more, so this thread is the only one left to touch curl.
    if (multi_ != nullptr) close_all();
}

void Driver::halt_all() noexcept {
    LiveClients& live = live_clients();
    std::lock_guard lock(live.mutex);
    live.exiting = true;
    for (Driver* driver : live.drivers) {
        if (driver->process_ == getpid()) driver->halting_.store(true, std::memory_order_release);
    }
    for (Driver* driver : live.drivers) {
        if (driver->process_ != getpid()) continue;
        std::lock_guard gate(driver->gate_);
        if (driver->close_requested_.load(std::memory_order_acquire) && driver->multi_ != nullptr)
            driver->close_all();
        driver->halted_ = true;
    }
}

CURL* Driver::take_easy_handle() noexcept {
    {
        std::lock_guard lock(idle_mutex_);
        if (!idle_handles_.empty()) {
            CURL* easy = idle_handles_.back();
            idle_handles_.pop_back();
            return easy;
        }
    }
    return curl_easy_init();
}

void Driver::submit(Job job) {
    enqueue(std::move(job));
}

void Driver::abort(std::uint64_t id) {
    enqueue(Job{id, nullptr, nullptr});
}

void Driver::enqueue(Job job) {
    bool schedule = false;
    const std::uint64_t id = job.id;
    const Transfer* const transfer = job.transfer.get();
    {
        std::lock_guard lock(inbox_mutex_);
        inbox_.push_back(std::move(job));
        schedule = !std::exchange(drain_due_, true);
    }
    if (!schedule) return;
    try {
        // Dispatched: on a worker, with the strand free, the transfer starts right here.
        asio::dispatch(strand_, [self = shared_from_this()]() noexcept { self->drain(); });
    } catch (...) {
        // The caller learns of the failure from the exception, so the job leaves the inbox
        // untold; any queued behind it wait for the next one to bring a drain along.
        std::lock_guard lock(inbox_mutex_);
        std::erase_if(inbox_, [&](const Job& queued) {
            return queued.id == id && queued.transfer.get() == transfer;
        });
        drain_due_ = false;
        throw;
    }
}

void Driver::drain() noexcept {
    {
        std::lock_guard lock(inbox_mutex_);
        batch_.swap(inbox_);
        drain_due_ = false;
    }
    const bool ran = guarded([&] {
        for (Job& job : batch_) {
            if (job.transfer) {
                start(std::move(job));
            } else {
                abort_running(job.id);
            }
        }
        // curl asks, through its timer, to be run at once for each new transfer: one run sends
        // them all.
        settle();
    });
    if (!ran) {
        // Halted at exit: the transfers are left to the process's end, untouched.
        for (Job& job : batch_) static_cast<void>(job.transfer.release());
    }
    batch_.clear();
}

void Driver::close() {
    close_requested_.store(true, std::memory_order_release);
    asio::post(strand_, [self = shared_from_this()]() noexcept {
        self->guarded([&] { self->close_all(); });
    });
}

void Driver::start(Job job) noexcept {
    try {
        // Ids are never reused, so the job always gets a fresh node.
        auto slot = running_.emplace(job.id, std::move(job)).first;
        Job& placed = slot->second;
        CURL* easy = placed.transfer->easy();
        if (curl_easy_setopt(easy, CURLOPT_PRIVATE, &placed) != CURLE_OK ||
            curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            placed.completion->deliver(not_sent(*placed.transfer));
            running_.erase(slot);
            return;
        }
    } catch (const std::exception&) {
        // No room for the job: it was never placed.
        if (job.completion && job.transfer) job.completion->deliver(not_sent(*job.transfer));
        return;
    }
    lost_check_due_ = true;
    runtime::trace::mark(runtime::trace::Stage::TransferAdded);
}

void Driver::abort_running(std::uint64_t id) noexcept {
    auto found = running_.find(id);
    if (found == running_.end()) return;  // it finished first
    Job& job = found->second;
    curl_multi_remove_handle(multi_, job.transfer->easy());
    // Nothing more reaches a job whose outcome went out already.
    job.completion->deliver(not_sent(*job.transfer));
    retire(found);
    std::erase(finished_, id);
}

void Driver::retire(std::unordered_map<std::uint64_t, Job>::iterator job) noexcept {
    {
        std::lock_guard lock(idle_mutex_);
        if (idle_handles_.size() < MOST_IDLE_HANDLES) {
            try {
                idle_handles_.push_back(nullptr);
                idle_handles_.back() = job->second.transfer->release_reset_easy();
            } catch (const std::exception&) {
                // No room to keep it: it goes with its transfer.
            }
        }
    }
    running_.erase(job);
}

void Driver::close_all() noexcept {
    // Every awaiting coroutine holds the client, so anything left here was abandoned; it is
    // still told, in case its context can take the news.
    for (auto& [id, job] : running_) {
        curl_multi_remove_handle(multi_, job.transfer->easy());
        job.completion->deliver(not_sent(*job.transfer));
    }
    running_.clear();
    finished_.clear();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    {
        std::lock_guard lock(idle_mutex_);
        for (CURL* easy : idle_handles_) curl_easy_cleanup(easy);
        idle_handles_.clear();
    }
    // Connections were closed through close_socket; what is left are the watches' own
    // duplicates, never curl's numbers.
    for (auto found = watches_.begin(); found != watches_.end();) found = drop(found);
    to_arm_.clear();
    unwatchable_.clear();
    ready_.clear();
    deadline_.reset();
    timer_.cancel();
}

void Driver::finish(CURL* easy, CURLcode code) noexcept {
    Job* job = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job);
    runtime::trace::mark(runtime::trace::Stage::ReplyComplete);
    job->completion->deliver(job->transfer->finish(code));
    try {
        finished_.push_back(job->id);
    } catch (const std::exception&) {
        curl_multi_remove_handle(multi_, easy);
        running_.erase(job->id);
    }
}

void Driver::remove_finished(std::size_t keep) noexcept {
    if (finished_.size() <= keep) return;
    const auto leaving = finished_.begin() + static_cast<std::ptrdiff_t>(finished_.size() - keep);
    for (auto id = finished_.begin(); id != leaving; ++id) {
        auto found = running_.find(*id);
        if (found == running_.end()) continue;  // aborted meanwhile
        curl_multi_remove_handle(multi_, found->second.transfer->easy());
        retire(found);
    }
    finished_.erase(finished_.begin(), leaving);
}

void Driver::act(curl_socket_t fd, int events) noexcept {
    int running = 0;
    curl_multi_socket_action(multi_, fd, events, &running);
    settle();
}

void Driver::act_on(const std::shared_ptr<Watch>& watch, int events) noexcept {
    if (!still_watched(watch)) return;
    try {
        to_arm_.push_back(watch);
    } catch (const std::exception&) {
        // Out of memory: the process's end is near.
    }
    act(watch->fd, events);
}

void Driver::settle() noexcept {
    try {
        for (int round = 0; round < INLINE_ROUNDS; ++round) {
            if (halting_.load(std::memory_order_acquire)) return;
            for (std::uint64_t id : std::exchange(unwatchable_, {})) abort_running(id);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            remove_finished(running_.size() == finished_.size() ? 0 : MOST_FINISHED_KEPT);
            if (running_.empty() && lost_check_due_) {
                lost_check_due_ = false;
                drop_lost();
            }
            for (const auto& watch : std::exchange(to_arm_, {})) arm(watch);
            if (!timeout_due_ && ready_.empty()) return;
            int running = 0;
            if (timeout_due_) {
                // curl asked for zero time: run it now, outside the callback that asked.
                timeout_due_ = false;
                curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            for (const Ready& ready : std::exchange(ready_, {})) {
                if (halting_.load(std::memory_order_acquire) || !still_watched(ready.watch))
                    continue;
                to_arm_.push_back(ready.watch);
                if ((ready.events & CURL_CSELECT_IN) != 0)
                    runtime::trace::mark(runtime::trace::Stage::SocketWoken);
                curl_multi_socket_action(multi_, ready.watch->fd, ready.events, &running);
            }
        }
        if (!settle_posted_) {
            settle_posted_ = true;
            asio::post(strand_, [self = shared_from_this()]() noexcept {
                self->guarded([&] {
                    self->settle_posted_ = false;
                    self->settle();
                });
            });
        }
    } catch (const std::exception&) {
        // Out of memory for a wait: the process's end is near. Nothing crosses the strand.
    }
}

void Driver::arm(const std::shared_ptr<Watch>& watch) {
    if (watch->removed) return;
    short events = 0;
    if ((watch->wanted & CURL_POLL_IN) != 0 && !watch->reading) {
        watch->reading = true;
        events |= POLLIN;
        watch->descriptor.async_wait(
            asio::posix::descriptor_base::wait_read,
            [self = shared_from_this(), watch](boost::system::error_code error) noexcept {
                runtime::trace::mark(runtime::trace::Stage::SocketWoken);
                self->guarded([&] {
                    watch->reading = false;
                    if (!error && !watch->removed) self->act_on(watch, CURL_CSELECT_IN);
                });
            });
    }
    int ready = 0;
    if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing) {
        // A socket is writable far more often than not, a connection on this machine as soon
        // as it is made: asked first, it needs no wait at all.
        pollfd probe{watch->descriptor.native_handle(), POLLOUT, 0};
        if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLOUT | POLLHUP | POLLERR)) != 0)
            ready |= CURL_CSELECT_OUT | ((probe.revents & POLLERR) != 0 ? CURL_CSELECT_ERR : 0);
    }
    if ((watch->wanted & CURL_POLL_OUT) != 0 && !watch->writing && ready == 0) {
        watch->writing = true;
        events |= POLLOUT;
        watch->descriptor.async_wait(
            asio::posix::descriptor_base::wait_write,
            [self = shared_from_this(), watch](boost::system::error_code error) noexcept {
                self->guarded([&] {
                    watch->writing = false;
                    if (!error && !watch->removed) self->act_on(watch, CURL_CSELECT_OUT);
                });
            });
    }
    if (events != 0) {
        // The reactor reports changes, not states: what became ready before the wait was queued
        // raised no event for it. So the socket is asked once, after queueing; a ready one is
        // acted on now and its wait simply ends on a later change.
        pollfd probe{watch->descriptor.native_handle(), events, 0};
        if (poll(&probe, 1, 0) > 0) {
            if ((probe.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && (events & POLLIN) != 0)
                ready |= CURL_CSELECT_IN;
            if ((probe.revents & (POLLOUT | POLLHUP | POLLERR)) != 0 && (events & POLLOUT) != 0)
                ready |= CURL_CSELECT_OUT;
            if ((probe.revents & POLLERR) != 0) ready |= CURL_CSELECT_ERR;
        }
    }
    if (ready != 0) ready_.push_back({watch, ready});
}

int Driver::on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void*) noexcept {
    return static_cast<Driver*>(self)->want_socket(easy, fd, what);
}

std::shared_ptr<Driver::Watch> Driver::watch(curl_socket_t fd) {
    auto watch = std::make_shared<Watch>(strand_, fd);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    struct stat identity{};
    boost::system::error_code error;
    try {
        if (::fstat(own, &identity) == 0) watch->descriptor.assign(own, error);
    } catch (...) {
        ::close(own);
        throw;
    }
    if (!watch->descriptor.is_open()) {
        ::close(own);
        return nullptr;
    }
    watch->device = identity.st_dev;
    watch->inode = identity.st_ino;
    return watch;
}

void Driver::Watch::end() noexcept {
    removed = true;
    boost::system::error_code ignored;
    descriptor.close(ignored);
}

Driver::Watches::iterator Driver::drop(Watches::iterator found) noexcept {
    found->second->end();
    return watches_.erase(found);
}

bool Driver::still_watched(const std::shared_ptr<Watch>& watch) noexcept {
    if (watch->removed) return false;
    if (watch->still_curls()) return true;
    if (auto found = watches_.find(watch->fd); found != watches_.end() && found->second == watch) {
        drop(found);
    } else {
        watch->end();
    }
    return false;
}

void Driver::drop_lost() noexcept {
    for (auto found = watches_.begin(); found != watches_.end();) {
        found = found->second->still_curls() ? std::next(found) : drop(found);
    }
}

curl_socket_t Driver::on_open_socket(void* self, curlsocktype, curl_sockaddr* address) noexcept {
    return static_cast<Driver*>(self)->open_socket(*address);
}

int Driver::on_close_socket(void* self, curl_socket_t fd) noexcept {
    return static_cast<Driver*>(self)->close_socket(fd);
}

curl_socket_t Driver::open_socket(curl_sockaddr& address) noexcept {
    // Not inherited by the programs the station starts (the browser for a link).
    const curl_socket_t fd =
        ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
    if (fd == CURL_SOCKET_BAD) return fd;
    try {
        // A socket curl closed without a word may have left a watch behind under this number.
        if (auto stale = watches_.find(fd); stale != watches_.end()) drop(stale);
        if (auto made = watch(fd)) {
            made->connection = true;
            watches_.emplace(fd, std::move(made));
            return fd;
        }
    } catch (const std::exception&) {
    }
    ::close(fd);
    return CURL_SOCKET_BAD;
}

int Driver::close_socket(curl_socket_t fd) noexcept {
    if (auto found = watches_.find(fd); found != watches_.end()) drop(found);
    return ::close(fd);
}

int Driver::want_socket(CURL* easy, curl_socket_t fd, int what) noexcept {
    try {
        auto found = watches_.find(fd);
        if (what == CURL_POLL_REMOVE) {
            if (found == watches_.end()) return 0;
            // Decided on the watch's own duplicate: curl's number may be closed by now, and
            // given to a socket that another thread is opening.
            if (found->second->connection && found->second->connected()) {
                // An idle connection in the pool: nothing to wait for until it is used again.
                found->second->wanted = 0;
            } else {
                drop(found);
            }
            return 0;
        }
        // curl tells of this number, so it is curl's now: a watch that names another socket
        // was left by one curl closed without a word.
        if (found != watches_.end() && !found->second->still_curls()) {
            drop(found);
            found = watches_.end();
        }
        if (found == watches_.end()) {
            auto made = watch(fd);
            if (!made) return fail_unwatchable(easy);
            found = watches_.emplace(fd, std::move(made)).first;
        }
        found->second->wanted = what;
        to_arm_.push_back(found->second);
    } catch (const std::exception&) {
        return -1;  // curl fails the transfer
    }
    return 0;
}

int Driver::fail_unwatchable(CURL* easy) noexcept {
    Job* job = nullptr;
    if (easy == nullptr || curl_easy_getinfo(easy, CURLINFO_PRIVATE, &job) != CURLE_OK ||
        job == nullptr)
        return -1;
    try {
        unwatchable_.push_back(job->id);
    } catch (const std::exception&) {
        return -1;  // curl fails every transfer
    }
    return 0;
}

int Driver::on_timer(CURLM*, long timeout_ms, void* self) noexcept {
    static_cast<Driver*>(self)->want_timeout(timeout_ms);
    return 0;
}

void Driver::want_timeout(long timeout_ms) noexcept {
    if (timeout_ms < 0) {
        deadline_.reset();
        return;
    }
    if (timeout_ms == 0) {
        // curl must not be called from inside its callback: settle runs it once this call ends.
        deadline_.reset();
        timeout_due_ = true;
        return;
    }
    deadline_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (timer_armed_ && timer_at_ <= *deadline_) return;
    try {
        arm_timer(*deadline_);
    } catch (const std::exception&) {
        timer_armed_ = false;
    }
}

void Driver::arm_timer(Clock::time_point at) {
    timer_armed_ = true;
    timer_at_ = at;
    const std::uint64_t round = ++timer_round_;
    // Moving the timer ends a wait in progress; that one's handler sees an older round.
    timer_.expires_at(at);
    timer_.async_wait([self = shared_from_this(), round](boost::system::error_code) noexcept {
        self->guarded([&] { self->timer_fired(round); });
    });
}

void Driver::timer_fired(std::uint64_t round) noexcept {
    if (round != timer_round_) return;
    timer_armed_ = false;
    if (!deadline_) return;
    if (*deadline_ > Clock::now()) {
        try {
            arm_timer(*deadline_);
        } catch (const std::exception&) {
            timer_armed_ = false;
        }
        return;
    }
    deadline_.reset();
    act(CURL_SOCKET_TIMEOUT, 0);
}

}  // namespace http
