// Start-up of the station next to a minimal WebKitGTK program that shows one static page, in the
// same run: the time from exec until the window shows the picture it then keeps (seen from
// outside, by its pixels), and the resident memory of the program's own process at that point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "desktop.h"

namespace {

using namespace desktop_bench;
using namespace std::chrono_literals;

struct Figures {
    double seconds = 0;
    double resident_mib = 0;
    int runs = 0;
};

VirtualScreen* screen = nullptr;
std::map<std::string, Figures> figures;

void start_up(benchmark::State& state, const Program& program, const std::vector<std::string>& environment) {
    Figures& sum = figures[program.label];
    for (auto _ : state) {
        auto exec = Clock::now();
        auto child = Child::spawn(program.path, {}, environment);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            return;
        }
        auto window = screen->wait_for_window(program.title, 60s);
        auto shown = window ? screen->wait_until_settled(*window, 1500ms, 60s) : std::nullopt;
        if (!shown) {
            state.SkipWithError("the window never showed a settled page");
            return;
        }
        double seconds = std::chrono::duration<double>(*shown - exec).count();
        state.SetIterationTime(seconds);
        sum.seconds += seconds;
        sum.resident_mib += static_cast<double>(child->resident_kib()) / 1024.0;
        ++sum.runs;
    }
    state.counters["resident_MiB"] = sum.resident_mib / sum.runs;
}

double mean_seconds(const Figures& f) { return f.seconds / f.runs; }
double mean_mib(const Figures& f) { return f.resident_mib / f.runs; }

}  // namespace

int main(int argc, char** argv) {
    auto started = begin(&argc, argv);
    screen = started.get();
    TempDir profiles;
    // The station's start-up needs a backend address that parses, not a backend.
    register_programs("startup",
                      {{"station", KTS_STATION_PATH, "k-tagscope", {"BACKEND_BASE_URL=http://127.0.0.1:9/"}},
                       {"minimal-webview", KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview", {}}},
                      profiles.path(), *screen, 3, start_up);
    benchmark::RunSpecifiedBenchmarks();

    const Figures& s = figures["station"];
    const Figures& m = figures["minimal-webview"];
    if (s.runs > 0 && m.runs > 0) {
        std::printf("start-up to the settled page: station %.3f s, minimal WebKitGTK program %.3f s, ratio %.2f\n",
                    mean_seconds(s), mean_seconds(m), mean_seconds(s) / mean_seconds(m));
        std::printf("resident memory of the process: station %.1f MiB, minimal WebKitGTK program %.1f MiB, ratio %.2f\n",
                    mean_mib(s), mean_mib(m), mean_mib(s) / mean_mib(m));
    }
    benchmark::Shutdown();
    return 0;
}
