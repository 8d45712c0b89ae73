// Sequential GET requests to a cpp-httplib server on 127.0.0.1: one client whose pooled
// connection serves every request, awaited on an io_context of the bench thread and on a worker
// of the run time (as a command awaits it, two thread hops included), alternating round by round
// with a bare libcurl GET on the same server (the floor), so that all see the same load; and a
// fresh client (its own pool and connection) built and dropped for each request. A build with
// KTS_TRACE_STAGES on also prints the io_context road in stages.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/trace.h"
#include "stages.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using bench::now_ns;
using bench::percentile;

constexpr const char* BODY = R"({"id":"1","name":"Молоко 3,2%","barcodes":["4600000000000"],)"
                             R"("price":{"currency":"RUB","amountMinorUnits":8900}})";

// Counts the connections it served by their remote ports.
class PriceServer {
  public:
    PriceServer() {
        server_.set_keep_alive_max_count(1'000'000);
        server_.set_keep_alive_timeout(30);
        // Headers and body leave in two writes; with Nagle's algorithm the second would wait
        // for the client's delayed acknowledgement, some 40 ms on every reused connection.
        server_.set_tcp_nodelay(true);
        server_.Get("/price", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex_);
                ports_.insert(request.remote_port);
            }
            // Not a type cpp-httplib compresses: brotli at its default quality costs the
            // server about a millisecond per reply, which would drown what is measured here.
            response.set_content(BODY, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing to a server that has not started listening yet.
        while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~PriceServer() {
        server_.stop();
        thread_.join();
    }
    PriceServer(const PriceServer&) = delete;
    PriceServer& operator=(const PriceServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/price"; }
    std::size_t connections() {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }
    void forget_connections() {
        std::lock_guard lock(mutex_);
        ports_.clear();
    }

  private:
    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::set<int> ports_;
};

PriceServer& server() {
    static PriceServer price_server;
    return price_server;
}

http::ClientBuilder builder() {
    http::ClientBuilder builder;
    builder.timeout(10s).default_header("Accept", "application/json");
    return builder;
}

// One request awaited to its end on `context`; whether the whole expected reply came back.
bool send_one(asio::io_context& context, const http::HttpClient& client, const std::string& url) {
    bool whole = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            http::Request request{"GET", url, {}};
            auto outcome = co_await client.send(std::move(request));
            whole = outcome && outcome->status == 200 && outcome->body && *outcome->body == BODY;
        },
        asio::detached);
    context.run();
    context.restart();
    return whole;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

std::vector<double> pooled_us;
std::vector<double> on_worker_us;
std::vector<double> bare_us;
std::vector<double> fresh_us;

// The pooled client's road on the io_context, from one stage mark to the next.
constexpr runtime::trace::Stage STAGE_MARKS[] = {
    runtime::trace::Stage::RequestHanded, runtime::trace::Stage::TransferAdded,
    runtime::trace::Stage::RequestSent,   runtime::trace::Stage::SocketWoken,
    runtime::trace::Stage::FirstByte,     runtime::trace::Stage::ReplyComplete,
    runtime::trace::Stage::Resumed,
};
bench::Stages pooled_stages({
    "request handed -> transfer added to curl",
    "transfer added -> request sent",
    "request sent -> reply noticed (server, wake-up)",
    "reply noticed -> first byte read by curl",
    "first byte -> reply complete in curl",
    "reply complete -> coroutine resumed (hop)",
});

// One request awaited on a worker of the run time, the bench thread waiting for its end.
bool send_from_a_worker(const http::HttpClient& client, const std::string& url) {
    // Shared, so that a request that outlives the wait still has somewhere to report.
    auto whole = std::make_shared<std::promise<bool>>();
    auto done = whole->get_future();
    runtime::spawn_detached(
        [](http::HttpClient sender, std::string address,
           std::shared_ptr<std::promise<bool>> result) -> asio::awaitable<void> {
            http::Request request{"GET", std::move(address), {}};
            auto outcome = co_await sender.send(std::move(request));
            result->set_value(outcome && outcome->status == 200 && outcome->body &&
                              *outcome->body == BODY);
        }(client, url, whole));
    return done.wait_for(10s) == std::future_status::ready && done.get();
}

void BM_SequentialPooledClientAndBareGetAlternating(benchmark::State& state) {
    asio::io_context context;
    const std::string url = server().url();
    auto client = builder().build();
    if (!client) {
        state.SkipWithError(client.error().text().c_str());
        return;
    }
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // Both connections are made before the clock runs; every timed request reuses its own.
    if (!send_one(context, *client, url) || curl_easy_perform(curl) != CURLE_OK)
        state.SkipWithError("warm-up request failed");
    server().forget_connections();
    for (auto _ : state) {
        const std::int64_t bare_start = now_ns();
        if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("bare request failed");
        const std::int64_t start = now_ns();
        if (!send_one(context, *client, url)) state.SkipWithError("request failed");
        const std::int64_t end = now_ns();
        if constexpr (runtime::trace::ENABLED) {
            std::vector<std::int64_t> marks;
            for (runtime::trace::Stage stage : STAGE_MARKS)
                marks.push_back(runtime::trace::last(stage));
            pooled_stages.add(std::move(marks));
        }
        if (!send_from_a_worker(*client, url)) state.SkipWithError("request failed");
        const std::int64_t worker_end = now_ns();
        bare_us.push_back(bench::us_between(bare_start, start));
        pooled_us.push_back(bench::us_between(start, end));
        on_worker_us.push_back(bench::us_between(end, worker_end));
    }
    curl_easy_cleanup(curl);
    state.counters["client_p50_us"] = percentile(pooled_us, 0.5);
    state.counters["client_p99_us"] = percentile(pooled_us, 0.99);
    state.counters["bare_p50_us"] = percentile(bare_us, 0.5);
    state.counters["bare_p99_us"] = percentile(bare_us, 0.99);
    state.counters["connections"] = static_cast<double>(server().connections());
}
BENCHMARK(BM_SequentialPooledClientAndBareGetAlternating)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SequentialWithAFreshClientEach(benchmark::State& state) {
    asio::io_context context;
    const std::string url = server().url();
    server().forget_connections();
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto client = builder().build();
            if (!client || !send_one(context, *client, url)) state.SkipWithError("request failed");
        }  // dropping the client closes its connection
        fresh_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["p50_us"] = percentile(fresh_us, 0.5);
    state.counters["p99_us"] = percentile(fresh_us, 0.99);
    state.counters["connections"] = static_cast<double>(server().connections());
}
BENCHMARK(BM_SequentialWithAFreshClientEach)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (pooled_us.empty() || bare_us.empty()) return 0;
    std::printf("\n%-44s %9s %9s\n", "sequential GET", "p50 us", "p99 us");
    const auto row = [](const char* name, const std::vector<double>& samples) {
        std::printf("%-44s %9.1f %9.1f\n", name, percentile(samples, 0.5),
                    percentile(samples, 0.99));
    };
    const auto ratio = [](const char* name, const std::vector<double>& samples) {
        std::printf("%-44s %9.2f %9.2f\n", name,
                    percentile(samples, 0.5) / percentile(bare_us, 0.5),
                    percentile(samples, 0.99) / percentile(bare_us, 0.99));
    };
    row("client, one pooled connection, io_context", pooled_us);
    row("the same, awaited on a run-time worker", on_worker_us);
    row("bare libcurl GET (floor)", bare_us);
    ratio("ratio, io_context", pooled_us);
    ratio("ratio, run-time worker", on_worker_us);
    if (!fresh_us.empty()) row("client, a fresh one for each request", fresh_us);
    if constexpr (runtime::trace::ENABLED)
        pooled_stages.print("the pooled client on the io_context in stages:");
}
