// Barcode look-ups through the command task against a backend on 127.0.0.1, next to their floor:
// a bare libcurl GET on the same server, and an empty task that answers at once (the two thread
// hops every command makes, to a worker and back). They alternate, one of each per round, so
// that all see the same load on the machine: back to back, and each after a pause that lets
// every thread fall asleep, as between two scans. A build with KTS_TRACE_STAGES on also prints
// the roads in stages: each hop between threads and each wait, p50 and p99 in microseconds.
// The process's resident memory before and after the rounds shows whether the road keeps any.
// Last, 200 look-ups in flight at once against a source that takes 50 ms per answer (the ideal
// being 50 ms).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/router.h"
#include "hostile.h"
#include "page_calls.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/trace.h"
#include "raw_server.h"
#include "stages.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::now_ns;
using bench::percentile;
using bench::Stages;
using runtime::trace::Stage;
constexpr const char* PRODUCT = R"({"id":"1","name":"A","barcodes":["4600000000000"]})";
constexpr auto BOUND = std::chrono::seconds(60);

// Counts the replies of the calls it was given and notes when the last one was written.
class Replies {
  public:
    class Channel final : public shell::ReplyChannel {
      public:
        explicit Channel(std::shared_ptr<Replies> owner) : owner_(std::move(owner)) {}
        void resolve(std::string) override { owner_->record(false); }
        void reject(json::Value) override { owner_->record(true); }

      private:
        std::shared_ptr<Replies> owner_;
    };

    void record(bool rejected) {
        const std::int64_t written = now_ns();
        std::lock_guard lock(mutex_);
        written_ns_ = written;
        ++count_;
        rejected_ += rejected ? 1 : 0;
        changed_.notify_all();
    }

    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, BOUND, [&] { return count_ >= count; });
    }

    std::int64_t written_ns() {
        std::lock_guard lock(mutex_);
        return written_ns_;
    }
    std::size_t rejected() {
        std::lock_guard lock(mutex_);
        return rejected_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
    std::size_t rejected_ = 0;
    std::int64_t written_ns_ = 0;
};

bool start_look_up(const shell::StateStore& station, const std::shared_ptr<Replies>& replies) {
    return app::route_command({"get_product_by_barcode",
                               *json::parse_value(R"({"barcode":"4600000000000"})"),
                               std::make_shared<Replies::Channel>(replies), &station});
}

const loopback::DelayedServer& quick_server() {
    static const loopback::DelayedServer server(std::chrono::milliseconds(0), PRODUCT);
    return server;
}

// The names of the stages of both sequential roads.
const std::vector<std::string> COMMAND_STAGES = {
    "bench thread -> task started on a worker (hop)",
    "task -> request handed to the client",
    "client -> transfer added to curl",
    "transfer added -> request sent",
    "request sent -> reply noticed (server, wake-up)",
    "reply noticed -> first byte read by curl",
    "first byte -> reply complete in curl",
    "reply complete -> coroutine resumed (hop)",
    "resumed -> reply written (decode, convert)",
    "reply written -> bench thread awake (hop)",
};
const std::vector<std::string> BARE_STAGES = {
    "perform called -> request sent",
    "request sent -> first byte (server, loopback)",
    "first byte -> perform returned",
};

// The bare GET's own marks, from its callbacks.
struct BareMarks {
    std::int64_t sent = 0;
    std::int64_t first_byte = 0;
};

int on_bare_prerequest(void* marks, char*, char*, int, int) {
    static_cast<BareMarks*>(marks)->sent = now_ns();
    return CURL_PREREQFUNC_OK;
}

std::size_t on_bare_header(char*, std::size_t size, std::size_t count, void* marks) {
    auto* bare = static_cast<BareMarks*>(marks);
    if (bare->first_byte == 0) bare->first_byte = now_ns();
    return size * count;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

boost::asio::awaitable<void> answer_at_once(std::shared_ptr<Replies> replies) {
    replies->record(false);
    co_return;
}

// Sequential rounds of the three roads, each road started `pause` after the one before: none
// keeps every thread busy and warm; a few milliseconds leave them all asleep, as between two
// scans at the till.
class Rounds {
  public:
    explicit Rounds(const char* title, std::chrono::microseconds pause)
        : title_(title), pause_(pause) {}

    void run(benchmark::State& state, int warm_up, int rounds) {
        const shell::StateStore station = support::backend_state(quick_server().origin());
        CURL* curl = curl_easy_init();
        const std::string address =
            quick_server().origin() + "/api/products/by-barcode/4600000000000";
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_bare_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &bare_);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &on_bare_prerequest);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &bare_);
        for (auto _ : state) {
            // Both roads open their connection before anything is kept.
            for (int round = 0; round < warm_up + rounds; ++round) {
                if (round == warm_up) resident_after_warm_up_kib_ = hostile::resident_kib();
                if (!one_round(curl, station, round >= warm_up)) {
                    state.SkipWithError("a request failed");
                    break;
                }
            }
            resident_at_end_kib_ = hostile::resident_kib();
            look_ups_ = rounds;
        }
        curl_easy_cleanup(curl);
        state.counters["lookup_p50_us"] = percentile(command_us_, 0.5);
        state.counters["lookup_p99_us"] = percentile(command_us_, 0.99);
        state.counters["bare_p50_us"] = percentile(bare_us_, 0.5);
        state.counters["bare_p99_us"] = percentile(bare_us_, 0.99);
    }

    void print() const {
        if (command_us_.empty() || bare_us_.empty()) return;
        const double look_up_p50 = percentile(command_us_, 0.5);
        const double look_up_p99 = percentile(command_us_, 0.99);
        const double bare_p50 = percentile(bare_us_, 0.5);
        const double bare_p99 = percentile(bare_us_, 0.99);
        const double empty_p50 = percentile(empty_task_us_, 0.5);
        std::printf("\n%-40s %9s %9s\n", title_, "p50 us", "p99 us");
        std::printf("%-40s %9.1f %9.1f\n", "look-up through the command task", look_up_p50,
                    look_up_p99);
        std::printf("%-40s %9.1f %9.1f\n", "bare libcurl GET (floor)", bare_p50, bare_p99);
        std::printf("%-40s %9.2f %9.2f\n", "ratio", look_up_p50 / bare_p50, look_up_p99 / bare_p99);
        std::printf("%-40s %9.1f %9.1f\n", "empty task, answered at once (2 hops)", empty_p50,
                    percentile(empty_task_us_, 0.99));
        std::printf("%-40s %9.1f\n", "bare GET + empty task (p50s added)", bare_p50 + empty_p50);
        std::printf("%-40s %9.2f\n", "look-up / (bare GET + empty task)",
                    look_up_p50 / (bare_p50 + empty_p50));
        std::printf(
            "resident memory over the %d rounds after the warm-up: %.1f MiB, then %.1f MiB\n",
            look_ups_, static_cast<double>(resident_after_warm_up_kib_) / 1024.0,
            static_cast<double>(resident_at_end_kib_) / 1024.0);
        if constexpr (runtime::trace::ENABLED) {
            command_stages_.print("  look-up through the command task, in stages:");
            bare_stages_.print("  bare libcurl GET, in stages:");
        }
    }

  private:
    // One round: a bare GET, an empty task, a look-up; false when one failed.
    bool one_round(CURL* curl, const shell::StateStore& station, bool keep) {
        bare_ = {};
        std::this_thread::sleep_for(pause_);
        const std::int64_t bare_start = now_ns();
        if (curl_easy_perform(curl) != CURLE_OK) return false;
        const std::int64_t bare_end = now_ns();

        std::this_thread::sleep_for(pause_);
        auto answered = std::make_shared<Replies>();
        const std::int64_t empty_start = now_ns();
        runtime::spawn_detached(answer_at_once(answered));
        if (!answered->wait_for(1)) return false;
        const std::int64_t empty_end = now_ns();

        std::this_thread::sleep_for(pause_);
        auto replies = std::make_shared<Replies>();
        const std::int64_t start = now_ns();
        start_look_up(station, replies);
        if (!replies->wait_for(1) || replies->rejected() != 0) return false;
        const std::int64_t end = now_ns();
        if (!keep) return true;

        bare_us_.push_back(bench::us_between(bare_start, bare_end));
        empty_task_us_.push_back(bench::us_between(empty_start, empty_end));
        command_us_.push_back(bench::us_between(start, end));
        if constexpr (runtime::trace::ENABLED) {
            bare_stages_.add({bare_start, bare_.sent, bare_.first_byte, bare_end});
            std::vector<std::int64_t> marks{start};
            for (Stage stage : {Stage::TaskStarted, Stage::RequestHanded, Stage::TransferAdded,
                                Stage::RequestSent, Stage::SocketWoken, Stage::FirstByte,
                                Stage::ReplyComplete, Stage::Resumed}) {
                marks.push_back(runtime::trace::last(stage));
            }
            marks.push_back(replies->written_ns());
            marks.push_back(end);
            command_stages_.add(marks);
        }
        return true;
    }

    const char* title_;
    std::chrono::microseconds pause_;
    BareMarks bare_;
    std::vector<double> command_us_;
    std::vector<double> bare_us_;
    std::vector<double> empty_task_us_;
    long resident_after_warm_up_kib_ = 0;
    long resident_at_end_kib_ = 0;
    int look_ups_ = 0;
    Stages command_stages_{COMMAND_STAGES};
    Stages bare_stages_{BARE_STAGES};
};

Rounds back_to_back("sequential, back to back", std::chrono::microseconds(0));
Rounds after_a_pause("sequential, each after a 5 ms pause", std::chrono::microseconds(5000));

void BM_SequentialBackToBack(benchmark::State& state) {
    back_to_back.run(state, 50, 2000);
}
BENCHMARK(BM_SequentialBackToBack)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SequentialAfterAPause(benchmark::State& state) {
    after_a_pause.run(state, 20, 300);
}
BENCHMARK(BM_SequentialAfterAPause)->Iterations(1)->Unit(benchmark::kMillisecond);

double concurrent_wall_ms = 0;
// For a build with stage marks: when, after the start, the last of the 200 reached each stage.
Stages concurrent_stages({
    "start -> last task started",
    "last task started -> last request sent",
    "last request sent -> last reply complete in curl",
    "last reply complete -> last coroutine resumed",
    "last resumed -> last reply written",
});

void BM_200ConcurrentLookUpsAgainst50msSource(benchmark::State& state) {
    constexpr std::size_t CALLS = 200;
    const loopback::DelayedServer slow(std::chrono::milliseconds(50), PRODUCT);
    const shell::StateStore station = support::backend_state(slow.origin());
    std::vector<double> walls;
    for (auto _ : state) {
        auto replies = std::make_shared<Replies>();
        const std::int64_t start_ns = now_ns();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < CALLS; ++i) start_look_up(station, replies);
        if (!replies->wait_for(CALLS)) state.SkipWithError("replies missing");
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if constexpr (runtime::trace::ENABLED) {
            std::vector<std::int64_t> marks{start_ns};
            for (Stage stage :
                 {Stage::TaskStarted, Stage::RequestSent, Stage::ReplyComplete, Stage::Resumed})
                marks.push_back(runtime::trace::last(stage));
            marks.push_back(replies->written_ns());
            concurrent_stages.add(marks);
        }
        if (replies->rejected() != 0) state.SkipWithError("a look-up failed");
    }
    concurrent_wall_ms = percentile(walls, 0.5);
    state.counters["wall_ms_median"] = concurrent_wall_ms;
    state.counters["wall_ms_max"] = percentile(walls, 1.0);
    state.counters["vs_50ms_ideal"] = concurrent_wall_ms / 50.0;
}
BENCHMARK(BM_200ConcurrentLookUpsAgainst50msSource)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    back_to_back.print();
    after_a_pause.print();
    if constexpr (!runtime::trace::ENABLED)
        std::printf("\n(stages: configure with -DKTS_TRACE_STAGES=ON)\n");
    if (concurrent_wall_ms > 0) {
        if constexpr (runtime::trace::ENABLED)
            concurrent_stages.print(
                "200 look-ups at once, when the last one reached each stage (ms x 1000):");
        std::printf("\n200 look-ups at once against a 50 ms source: %.1f ms, %.2fx the ideal\n",
                    concurrent_wall_ms, concurrent_wall_ms / 50.0);
    }
}
