// A keyboard-wedge scan in the station, from its first key stroke until the product popup is on
// screen and stays, against a backend on loopback; next to the same key strokes in a minimal
// WebKitGTK page that shows the typed code in an overlay, in the same run. Seen from outside.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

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

const char* const PRODUCT = R"({"id":"p-1","name":"Молоко Простоквашино 3,2%","sku":"MLK-32",)"
                            R"("barcodes":["4600000000001"],"price":{"currency":"RUB","amountMinorUnits":8990},)"
                            R"("category":"Молочные продукты","description":"Пастеризованное молоко, 930 мл.","images":[]})";

VirtualScreen* screen = nullptr;
std::map<std::string, double> mean_seconds;

void scan(benchmark::State& state, const Program& program, const std::vector<std::string>& environment) {
    auto child = Child::spawn(program.path, {}, environment);
    if (!child) {
        state.SkipWithError(child.error().c_str());
        return;
    }
    auto window = screen->wait_for_window(program.title, 60s);
    if (!window || !screen->wait_until_settled(*window, 1500ms, 60s)) {
        state.SkipWithError("the window never showed a settled page");
        return;
    }
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        screen->focus(*window);
        screen->click(*window, EMPTY_X, EMPTY_Y);
        screen->wait_until_settled(*window, 500ms, 10s);
        auto before = screen->picture(*window);

        auto first_key = Clock::now();
        screen->keys(scan_keys(CODE), KEY_GAP);
        auto shown = screen->wait_until_settled(*window, 1000ms, 30s, before ? &*before : nullptr);
        if (!shown) {
            state.SkipWithError("no popup settled after the scan");
            return;
        }
        double seconds = std::chrono::duration<double>(*shown - first_key).count();
        state.SetIterationTime(seconds);
        total += seconds;
        ++runs;

        // Back to the start screen, once the station's status pill has gone too.
        screen->keys({"Escape"}, KEY_GAP);
        std::this_thread::sleep_for(3s);
    }
    mean_seconds[program.label] = total / runs;
}

}  // namespace

int main(int argc, char** argv) {
    auto started = begin(&argc, argv);
    screen = started.get();

    httplib::Server backend;
    backend.Get(R"(/api/products/by-barcode/(.+))", [](const httplib::Request& request, httplib::Response& response) {
        if (request.matches[1] == CODE) {
            response.set_content(PRODUCT, "application/json");
        } else {
            response.status = 404;
            response.set_content(R"({"message":"not found"})", "application/json");
        }
    });
    int port = backend.bind_to_any_port("127.0.0.1");
    std::thread serving([&backend] { backend.listen_after_bind(); });

    TempDir profiles;
    register_programs("scan",
                      {{"station", KTS_STATION_PATH, "k-tagscope",
                        {"BACKEND_BASE_URL=http://127.0.0.1:" + std::to_string(port) + "/"}},
                       {"minimal-webview", KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview", {}}},
                      profiles.path(), *screen, 5, scan);
    benchmark::RunSpecifiedBenchmarks();

    double typing = std::chrono::duration<double>(KEY_GAP).count() * static_cast<double>(scan_keys(CODE).size());
    if (mean_seconds.contains("station") && mean_seconds.contains("minimal-webview")) {
        std::printf("scan to the settled popup (%zu key strokes, %.3f s of typing): station %.3f s, "
                    "minimal WebKitGTK page %.3f s, ratio %.2f\n",
                    scan_keys(CODE).size(), typing, mean_seconds["station"], mean_seconds["minimal-webview"],
                    mean_seconds["station"] / mean_seconds["minimal-webview"]);
    }
    backend.stop();
    serving.join();
    benchmark::Shutdown();
    return 0;
}
