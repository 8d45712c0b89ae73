// A keyboard-wedge scan in the station, from its first key stroke until the product popup is on
// screen and stays, against a backend on loopback; next to the same key strokes in a minimal
// WebKitGTK page that shows the typed code in an overlay, in the same run. Told in the stages
// that show from outside: the last key stroke, the request reaching the backend and its reply
// sent (timed by the backend here), the popup's first picture and the settled popup. Both
// programs run a second time with WebKit painting on the CPU alone, and the station with parts of
// its page's look switched off, for comparison.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

using namespace desktop_bench;
using namespace std::chrono_literals;

constexpr const char* CODE = "4600000000001";
constexpr auto KEY_GAP = 15ms;  // a fast scanner's pace
// An empty spot of both pages in an 800 x 600 window: a click there takes the focus out of any
// text field, so the key strokes are a scan and not a search.
constexpr int EMPTY_X = 400;
constexpr int EMPTY_Y = 590;
// Both answers cover most of the window (the station's popup all of it behind its backdrop, the
// minimal page's overlay all but a margin); the status pill the station shows while the code is
// typed covers a few hundredths of it.
constexpr double ANSWER_SHARE = 0.2;

const char* const PRODUCT =
    R"({"id":"p-1","name":"Молоко Простоквашино 3,2%","sku":"MLK-32",)"
    R"("barcodes":["4600000000001"],"price":{"currency":"RUB","amountMinorUnits":8990},)"
    R"("category":"Молочные продукты","description":"Пастеризованное молоко, 930 мл.","images":[]})";

// When the backend last took a request and sent its reply; read once the popup has settled.
class BackendClock {
  public:
    void reset() {
        std::lock_guard lock(mutex_);
        arrived_.reset();
        replied_.reset();
    }
    void arrived() {
        std::lock_guard lock(mutex_);
        if (!arrived_) arrived_ = Clock::now();
    }
    void replied() {
        std::lock_guard lock(mutex_);
        if (!replied_) replied_ = Clock::now();
    }
    std::pair<std::optional<Clock::time_point>, std::optional<Clock::time_point>> read() {
        std::lock_guard lock(mutex_);
        return {arrived_, replied_};
    }

  private:
    std::mutex mutex_;
    std::optional<Clock::time_point> arrived_;
    std::optional<Clock::time_point> replied_;
};

// The stages of one program's scans in seconds, in the order of the scans; each from the last
// key stroke but the first, which is the whole scan as the floor measures it. The first scan is
// the first popup the page paints since it started, which costs more than the later ones.
struct Stages {
    std::map<std::string, std::vector<double>> seconds;
    void add(const std::string& stage, double value) { seconds[stage].push_back(value); }
    const std::vector<double>* of(const std::string& stage) const {
        auto found = seconds.find(stage);
        return found == seconds.end() || found->second.empty() ? nullptr : &found->second;
    }
    std::optional<double> mean(const std::string& stage, std::size_t from = 0) const {
        const auto* values = of(stage);
        if (values == nullptr || values->size() <= from) return std::nullopt;
        double sum = 0;
        for (std::size_t i = from; i < values->size(); ++i) sum += (*values)[i];
        return sum / static_cast<double>(values->size() - from);
    }
    std::optional<double> first(const std::string& stage) const {
        const auto* values = of(stage);
        return values == nullptr ? std::nullopt : std::optional<double>(values->front());
    }
    std::optional<double> later_most(const std::string& stage) const {
        const auto* values = of(stage);
        if (values == nullptr || values->size() < 2) return std::nullopt;
        return *std::max_element(values->begin() + 1, values->end());
    }
};

constexpr const char* WHOLE = "first key to settled popup";
const std::vector<std::string> STAGES = {"request reached the backend", "reply sent",
                                         "popup painted", "popup settled"};

VirtualScreen* screen = nullptr;
BackendClock backend_clock;
std::map<std::string, Stages> stages;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void scan(benchmark::State& state, const Program& program,
          const std::vector<std::string>& environment) {
    auto child = Child::spawn(program.path, program.args, environment);
    if (!child) {
        state.SkipWithError(child.error().c_str());
        return;
    }
    auto window = screen->wait_for_window(program.title, 60s);
    if (!window || !screen->wait_until_settled(*window, 1500ms, 60s)) {
        state.SkipWithError("the window never showed a settled page");
        return;
    }
    Stages& sum = stages[program.label];
    for (auto _ : state) {
        screen->focus(*window);
        screen->click(*window, EMPTY_X, EMPTY_Y);
        screen->wait_until_settled(*window, 500ms, 10s);
        auto before = screen->picture(*window);
        if (!before) {
            state.SkipWithError("the window showed nothing before the scan");
            return;
        }
        backend_clock.reset();

        auto first_key = Clock::now();
        auto last_key = screen->keys(scan_keys(CODE), KEY_GAP);
        auto answer = screen->wait_for_answer(
            *window, [&](const Picture& now) { return now.share_unlike(*before) >= ANSWER_SHARE; },
            1000ms, 30s);
        if (!answer) {
            state.SkipWithError("no popup settled after the scan");
            return;
        }
        double seconds = seconds_between(first_key, answer->settled);
        state.SetIterationTime(seconds);
        sum.add(WHOLE, seconds);
        sum.add("popup painted", seconds_between(last_key, answer->painted));
        sum.add("popup settled", seconds_between(last_key, answer->settled));
        auto [arrived, replied] = backend_clock.read();
        if (arrived) sum.add("request reached the backend", seconds_between(last_key, *arrived));
        if (replied) sum.add("reply sent", seconds_between(last_key, *replied));

        // Back to the start screen, once the station's status pill has gone too.
        screen->keys({"Escape"}, KEY_GAP);
        std::this_thread::sleep_for(3s);
    }
}

std::string cell(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

void print_figures(const char* how, const Stages& station, const Stages& minimal) {
    if (!station.mean(WHOLE) || !minimal.mean(WHOLE)) return;
    double typing = std::chrono::duration<double>(KEY_GAP).count() *
                    static_cast<double>(scan_keys(CODE).size() - 1);
    std::printf(
        "\nscan to the settled popup%s (%zu key strokes, %.3f s of typing), all %zu scans: station "
        "%.3f s, "
        "minimal WebKitGTK page %.3f s, ratio %.2f\n",
        how, scan_keys(CODE).size(), typing, station.of(WHOLE)->size(), *station.mean(WHOLE),
        *minimal.mean(WHOLE), *station.mean(WHOLE) / *minimal.mean(WHOLE));
    if (station.mean(WHOLE, 1) && minimal.mean(WHOLE, 1)) {
        std::printf(
            "the same after the first scan: station %.3f s, minimal page %.3f s, ratio %.2f\n",
            *station.mean(WHOLE, 1), *minimal.mean(WHOLE, 1),
            *station.mean(WHOLE, 1) / *minimal.mean(WHOLE, 1));
    }
    std::printf(
        "scan in stages%s, seconds from the last key stroke (Enter): the first scan, then the mean "
        "and the "
        "most of the later ones\n",
        how);
    std::printf("%-30s %10s %10s %10s %14s %14s\n", "stage", "station 1st", "later", "later most",
                "minimal 1st", "later");
    for (const std::string& stage : STAGES) {
        std::printf("%-30s %10s %10s %10s %14s %14s\n", stage.c_str(),
                    cell(station.first(stage)).c_str(), cell(station.mean(stage, 1)).c_str(),
                    cell(station.later_most(stage)).c_str(), cell(minimal.first(stage)).c_str(),
                    cell(minimal.mean(stage, 1)).c_str());
    }
    if (station.mean("popup painted", 1) && minimal.mean("popup painted", 1)) {
        std::printf(
            "last key to the painted popup%s, after the first scan: station %.3f s, minimal page "
            "%.3f s, "
            "ratio %.2f\n",
            how, *station.mean("popup painted", 1), *minimal.mean("popup painted", 1),
            *station.mean("popup painted", 1) / *minimal.mean("popup painted", 1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto started = begin(&argc, argv);
    screen = started.get();

    httplib::Server backend;
    backend.Get(R"(/api/products/by-barcode/(.+))",
                [](const httplib::Request& request, httplib::Response& response) {
                    backend_clock.arrived();
                    if (request.matches[1] == CODE) {
                        response.set_content(PRODUCT, "application/json");
                    } else {
                        response.status = 404;
                        response.set_content(R"({"message":"not found"})", "application/json");
                    }
                });
    // The logger runs once the reply has been written to the connection.
    backend.set_logger(
        [](const httplib::Request&, const httplib::Response&) { backend_clock.replied(); });
    int port = backend.bind_to_any_port("127.0.0.1");
    std::thread serving([&backend] { backend.listen_after_bind(); });

    TempDir profiles;
    std::string backend_url = "BACKEND_BASE_URL=http://127.0.0.1:" + std::to_string(port) + "/";
    // Then both programs again, unchanged, with WebKit painting on the CPU alone instead of
    // through Mesa's software GL, and the station with parts of its page's look switched off by
    // a user style sheet that page_marks lays over it: measured only.
    std::string preload = "LD_PRELOAD=" KTS_PAGE_MARKS_LIBRARY;
    register_programs(
        "scan",
        {{"station", KTS_STATION_PATH, "k-tagscope", {backend_url}},
         {"minimal-webview", KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview", {}},
         {"station-cpu-rendering", KTS_STATION_PATH, "k-tagscope", {backend_url, CPU_RENDERING}},
         {"minimal-webview-cpu-rendering",
          KTS_MINIMAL_WEBVIEW_PATH,
          "minimal-webview",
          {CPU_RENDERING}},
         {"station-no-blur",
          KTS_STATION_PATH,
          "k-tagscope",
          {backend_url, preload, std::string("KTS_PAGE_STYLE=") + BLUR_OFF}},
         {"station-no-blur-no-shadow",
          KTS_STATION_PATH,
          "k-tagscope",
          {backend_url, preload, std::string("KTS_PAGE_STYLE=") + BLUR_OFF + SHADOW_OFF}}},
        profiles.path(), *screen, 5, scan);
    benchmark::RunSpecifiedBenchmarks();

    print_figures("", stages["station"], stages["minimal-webview"]);
    print_figures(" with CPU rendering", stages["station-cpu-rendering"],
                  stages["minimal-webview-cpu-rendering"]);
    print_figures(" with the page's blur off", stages["station-no-blur"],
                  stages["minimal-webview"]);
    print_figures(" with the page's blur and shadows off", stages["station-no-blur-no-shadow"],
                  stages["minimal-webview"]);
    backend.stop();
    serving.join();
    benchmark::Shutdown();
    return 0;
}
