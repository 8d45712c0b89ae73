// Sequential GET requests to a cpp-httplib server on 127.0.0.1: one client whose pooled
// connection serves every request, against a fresh client (its own pool, I/O thread and
// connection) built and dropped for each request.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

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

double median(std::vector<double> samples) {
    std::ranges::sort(samples);
    return samples[samples.size() / 2];
}

double percentile_99(std::vector<double> samples) {
    std::ranges::sort(samples);
    return samples[(samples.size() - 1) * 99 / 100];
}

double median_pooled_us = 0;
double median_fresh_us = 0;

void report(benchmark::State& state, const std::vector<double>& samples, double& median_us) {
    median_us = median(samples);
    state.counters["p50_us"] = median_us;
    state.counters["p99_us"] = percentile_99(samples);
    state.counters["connections"] = static_cast<double>(server().connections());
}

void BM_SequentialOverOnePooledConnection(benchmark::State& state) {
    asio::io_context context;
    const std::string url = server().url();
    auto client = builder().build();
    if (!client) {
        state.SkipWithError(client.error().text().c_str());
        return;
    }
    // The connection is made before the clock runs; every timed request reuses it.
    if (!send_one(context, *client, url)) state.SkipWithError("warm-up request failed");
    server().forget_connections();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!send_one(context, *client, url)) state.SkipWithError("request failed");
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples, median_pooled_us);
}
BENCHMARK(BM_SequentialOverOnePooledConnection)
    ->Iterations(2000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SequentialWithAFreshClientEach(benchmark::State& state) {
    asio::io_context context;
    const std::string url = server().url();
    server().forget_connections();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            auto client = builder().build();
            if (!client || !send_one(context, *client, url)) state.SkipWithError("request failed");
        }  // dropping the client stops its I/O thread and closes its connection
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples, median_fresh_us);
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
    if (median_pooled_us > 0 && median_fresh_us > 0) {
        std::printf(
            "median sequential request: one pooled connection %.1f us, a fresh client each "
            "%.1f us, ratio fresh/pooled %.2f\n",
            median_pooled_us, median_fresh_us, median_fresh_us / median_pooled_us);
    }
}
