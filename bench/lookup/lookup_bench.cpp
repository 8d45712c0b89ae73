// Barcode look-ups through the command task against a backend on 127.0.0.1: sequential
// latency next to a bare libcurl loop on the same server (the floor), and 200 look-ups in
// flight at once against a source that takes 50 ms per answer (the ideal being 50 ms).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "page_calls.h"
#include "raw_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::RecordingReply;
constexpr const char* kProduct = R"({"id":"1","name":"A","barcodes":["4600000000000"]})";
constexpr auto kBound = std::chrono::seconds(60);

double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

double median_command_us = 0;
double median_curl_us = 0;

void report_latencies(benchmark::State& state, const std::vector<double>& samples, double& median) {
    median = percentile(samples, 0.5);
    state.counters["p50_us"] = median;
    state.counters["p99_us"] = percentile(samples, 0.99);
}

const loopback::DelayedServer& quick_server() {
    static const loopback::DelayedServer server(std::chrono::milliseconds(0), kProduct);
    return server;
}

void BM_SequentialLookUpThroughCommand(benchmark::State& state) {
    const shell::StateStore station = support::backend_state(quick_server().origin());
    std::vector<double> samples;
    for (auto _ : state) {
        auto replies = std::make_shared<RecordingReply>();
        const auto start = Clock::now();
        support::start_look_up(station, replies, "4600000000000");
        if (!replies->wait_for(1, kBound)) state.SkipWithError("no reply");
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report_latencies(state, samples, median_command_us);
}
BENCHMARK(BM_SequentialLookUpThroughCommand)->Iterations(2000)->Unit(benchmark::kMicrosecond);

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void BM_SequentialBareCurlGet(benchmark::State& state) {
    CURL* curl = curl_easy_init();
    const std::string address = quick_server().origin() + "/api/products/by-barcode/4600000000000";
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        curl_easy_perform(curl);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    curl_easy_cleanup(curl);
    report_latencies(state, samples, median_curl_us);
}
BENCHMARK(BM_SequentialBareCurlGet)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_200ConcurrentLookUpsAgainst50msSource(benchmark::State& state) {
    constexpr std::size_t kCalls = 200;
    const loopback::DelayedServer slow(std::chrono::milliseconds(50), kProduct);
    const shell::StateStore station = support::backend_state(slow.origin());
    double wall_ms = 0;
    for (auto _ : state) {
        auto replies = std::make_shared<RecordingReply>();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < kCalls; ++i)
            support::start_look_up(station, replies, "4600000000000");
        if (!replies->wait_for(kCalls, kBound)) state.SkipWithError("replies missing");
        wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto lines = replies->lines();
        if (std::ranges::any_of(
                lines, [](const std::string& line) { return line.starts_with("reject"); })) {
            state.SkipWithError("a look-up failed");
        }
    }
    state.counters["wall_ms"] = wall_ms;
    state.counters["vs_50ms_ideal"] = wall_ms / 50.0;
}
BENCHMARK(BM_200ConcurrentLookUpsAgainst50msSource)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (median_command_us > 0 && median_curl_us > 0) {
        std::printf(
            "median look-up through the command task: %.1f us, bare libcurl GET: %.1f us, ratio "
            "%.2f\n",
            median_command_us, median_curl_us, median_command_us / median_curl_us);
    }
}
