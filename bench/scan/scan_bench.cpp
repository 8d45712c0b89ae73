// A keyboard-wedge scan in the station, from its first key stroke until the product popup is on
// screen and stays, against a backend on loopback; next to the same key strokes in a minimal
// WebKitGTK page that shows the typed code in an overlay, in the same run. Told in the stages
// that show from outside: the last key stroke, the request reaching the backend and its reply
// sent (timed by the backend here), the popup's first picture and the settled popup; and in the
// ones page_marks (put into every program with LD_PRELOAD) notes inside: the page asking the
// shell, the reply handed to WebKit, the page holding it, the popup committed and the animation
// frames after it. Both programs run again with WebKit painting one way or the other, and the
// station with parts of its page's look switched off and with other WebKit settings, for
// comparison.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// One pixel in the window's corner that blurs what is behind it from the start, so that WebKit
// sets up its backdrop blur before the first popup needs it; the pixel is all it changes.
constexpr const char* BLUR_WARM_UP =
    "KTS_PAGE_STYLE=body::after{content:'';position:fixed;left:0;top:0;width:1px;height:1px;"
    "pointer-events:none;-webkit-backdrop-filter:blur(12px);backdrop-filter:blur(12px)}";

constexpr const char* WHOLE = "first key to settled popup";
// In the order of the road; the second group is what page_marks notes, from the first one
// after the moment given in PageStage.
const std::vector<std::string> STAGES = {"page asked the shell",
                                         "request reached the backend",
                                         "reply sent",
                                         "reply handed to the page",
                                         "page has the reply",
                                         "popup committed",
                                         "next animation frame",
                                         "frame done in the page",
                                         "second animation frame",
                                         "popup painted",
                                         "popup settled"};

// A stage page_marks notes and what it is looked for after: the page's replies to anything but
// the scan come before the scan's reply was sent.
struct PageStage {
    const char* name;
    bool after_reply;
};
constexpr PageStage PAGE_STAGES[] = {
    {"page asked the shell", false},  {"reply handed to the page", true},
    {"page has the reply", true},     {"popup committed", false},
    {"next animation frame", false},  {"frame done in the page", false},
    {"second animation frame", false}};
constexpr std::string_view STYLE_MARK = "popup style ";

VirtualScreen* screen = nullptr;
BackendClock backend_clock;
std::map<std::string, Stages> stages;
// What the popup's computed style held, as page_marks read it after the first popup.
std::map<std::string, std::string> popup_styles;

std::string marks_path(const std::vector<std::string>& environment) {
    constexpr std::string_view KEY = "KTS_PAGE_MARKS=";
    for (const std::string& entry : environment) {
        if (entry.starts_with(KEY)) return entry.substr(KEY.size());
    }
    return {};
}

// The marks page_marks has written so far, "<CLOCK_MONOTONIC ns> <stage>" a line, in order.
std::vector<std::pair<Clock::time_point, std::string>> read_marks(const std::string& path) {
    std::vector<std::pair<Clock::time_point, std::string>> marks;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        std::int64_t ns = std::strtoll(line.c_str(), nullptr, 10);
        marks.emplace_back(Clock::time_point(std::chrono::nanoseconds(ns)), line.substr(space + 1));
    }
    return marks;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void save_picture(const Picture& picture, const std::string& path) {
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    for (std::uint32_t pixel : picture.pixels) {
        char rgb[3] = {static_cast<char>(pixel >> 16 & 0xff), static_cast<char>(pixel >> 8 & 0xff),
                       static_cast<char>(pixel & 0xff)};
        file.write(rgb, sizeof rgb);
    }
}

void add_page_stages(Stages& sum, const std::string& label,
                     const std::vector<std::pair<Clock::time_point, std::string>>& marks,
                     Clock::time_point last_key, std::optional<Clock::time_point> replied) {
    for (const PageStage& stage : PAGE_STAGES) {
        Clock::time_point from = stage.after_reply && replied ? *replied : last_key;
        auto found = std::find_if(marks.begin(), marks.end(), [&](const auto& mark) {
            return mark.second == stage.name && mark.first >= from;
        });
        if (found != marks.end()) sum.add(stage.name, seconds_between(last_key, found->first));
    }
    if (popup_styles.contains(label)) return;
    for (const auto& [moment, stage] : marks) {
        if (moment >= last_key && stage.starts_with(STYLE_MARK)) {
            popup_styles[label] = stage.substr(STYLE_MARK.size());
            break;
        }
    }
}

void scan(benchmark::State& state, const Program& program,
          const std::vector<std::string>& environment) {
    std::string marks = marks_path(environment);
    std::filesystem::remove(marks);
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
    // KTS_SCAN_PICTURES names a folder for the first picture that counted as the popup and the
    // settled one of each scan, to see what is measured.
    const char* pictures = std::getenv("KTS_SCAN_PICTURES");
    int scans_done = 0;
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
        std::optional<Picture> first_answer;
        auto answer = screen->wait_for_answer(
            *window,
            [&](const Picture& now) {
                bool passes = now.share_unlike(*before) >= ANSWER_SHARE;
                if (passes && !first_answer) first_answer = now;
                return passes;
            },
            1000ms, 30s);
        if (!answer) {
            state.SkipWithError("no popup settled after the scan");
            return;
        }
        if (pictures != nullptr) {
            std::string name =
                std::string(pictures) + "/" + program.label + "-" + std::to_string(scans_done);
            if (first_answer) save_picture(*first_answer, name + "-painted.ppm");
            if (auto settled = screen->picture(*window))
                save_picture(*settled, name + "-settled.ppm");
        }
        ++scans_done;
        double seconds = seconds_between(first_key, answer->settled);
        state.SetIterationTime(seconds);
        sum.add(WHOLE, seconds);
        sum.add("popup painted", seconds_between(last_key, answer->painted));
        sum.add("popup settled", seconds_between(last_key, answer->settled));
        auto [arrived, replied] = backend_clock.read();
        if (arrived) sum.add("request reached the backend", seconds_between(last_key, *arrived));
        if (replied) sum.add("reply sent", seconds_between(last_key, *replied));

        // Back to the start screen, once the station's status pill has gone too; page_marks
        // has written the popup's lines by then.
        screen->keys({"Escape"}, KEY_GAP);
        std::this_thread::sleep_for(3s);
        add_page_stages(sum, program.label, read_marks(marks), last_key, replied);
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
        "\nscan to the settled popup%s (%zu key strokes, %.3f s of typing), all %zu scans: "
        "station %.3f s, minimal WebKitGTK page %.3f s, ratio %.2f\n",
        how, scan_keys(CODE).size(), typing, station.of(WHOLE)->size(), *station.mean(WHOLE),
        *minimal.mean(WHOLE), *station.mean(WHOLE) / *minimal.mean(WHOLE));
    if (station.mean(WHOLE, 1) && minimal.mean(WHOLE, 1)) {
        std::printf(
            "the same after the first scan: station %.3f s, minimal page %.3f s, ratio %.2f\n",
            *station.mean(WHOLE, 1), *minimal.mean(WHOLE, 1),
            *station.mean(WHOLE, 1) / *minimal.mean(WHOLE, 1));
    }
    std::printf(
        "scan in stages%s, seconds from the last key stroke (Enter): the first scan, then the "
        "mean and the most of the later ones\n",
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
            "%.3f s, ratio %.2f\n",
            how, *station.mean("popup painted", 1), *minimal.mean("popup painted", 1),
            *station.mean("popup painted", 1) / *minimal.mean("popup painted", 1));
    }
}

// The station's variants against the station itself, stage by stage, after the first scan.
void print_variants(const std::vector<std::string>& labels) {
    const Stages& base = stages["station"];
    if (!base.mean(WHOLE)) return;
    std::printf(
        "\nthe station's variants, seconds from the last key stroke: the first scan / the mean of "
        "the later ones\n%-24s",
        "stage");
    for (const std::string& label : labels) std::printf(" %15.15s", label.c_str());
    std::printf("\n");
    for (const std::string& stage : STAGES) {
        std::printf("%-24.24s", stage.c_str());
        for (const std::string& label : labels) {
            const Stages& of = stages[label];
            std::string both = cell(of.first(stage)) + " / " + cell(of.mean(stage, 1));
            std::printf(" %15s", both.c_str());
        }
        std::printf("\n");
    }
    std::printf(
        "\nthe popup's computed look (backdrop-filter, filter and box-shadow of its elements)\n");
    for (const auto& [label, style] : popup_styles) {
        std::printf("%-30s %s\n", label.c_str(), style.c_str());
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
    // Stopped before it listens, the server would never stop.
    for (int waited = 0; waited < 5000 && !backend.is_running(); ++waited)
        std::this_thread::sleep_for(1ms);

    TempDir profiles;
    std::string backend_url = "BACKEND_BASE_URL=http://127.0.0.1:" + std::to_string(port) + "/";
    // Then both programs again, unchanged, with WebKit painting on the CPU alone and through
    // Mesa's software GL, and the station with parts of its page's look switched off by a user
    // style sheet that page_marks lays over it and with other WebKit settings: measured only.
    std::string no_blur = std::string("KTS_PAGE_STYLE=") + BLUR_OFF;
    std::string no_blur_no_shadow = std::string("KTS_PAGE_STYLE=") + BLUR_OFF + SHADOW_OFF;
    std::vector<Program> programs = {
        {"station", KTS_STATION_PATH, "k-tagscope", {backend_url}},
        {"minimal-webview", KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview", {}},
        {"station-cpu-rendering", KTS_STATION_PATH, "k-tagscope", {backend_url, CPU_RENDERING}},
        {"minimal-webview-cpu-rendering",
         KTS_MINIMAL_WEBVIEW_PATH,
         "minimal-webview",
         {CPU_RENDERING}},
        {"station-gl-rendering", KTS_STATION_PATH, "k-tagscope", {backend_url, GL_RENDERING}},
        {"minimal-webview-gl-rendering",
         KTS_MINIMAL_WEBVIEW_PATH,
         "minimal-webview",
         {GL_RENDERING}},
        {"station-no-blur", KTS_STATION_PATH, "k-tagscope", {backend_url, no_blur}},
        {"station-no-blur-no-shadow",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, no_blur_no_shadow}},
        {"station-gl-no-blur",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, GL_RENDERING, no_blur}},
        {"station-gl-no-blur-no-shadow",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, GL_RENDERING, no_blur_no_shadow}},
        {"station-no-dmabuf",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, "WEBKIT_DISABLE_DMABUF_RENDERER=1"}},
        {"station-no-compositing",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, "WEBKIT_DISABLE_COMPOSITING_MODE=1"}},
        {"station-acceleration-never",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, "KTS_PAGE_ACCELERATION=never"}},
        {"station-blur-warm-up", KTS_STATION_PATH, "k-tagscope", {backend_url, BLUR_WARM_UP}},
        {"station-gl-blur-warm-up",
         KTS_STATION_PATH,
         "k-tagscope",
         {backend_url, GL_RENDERING, BLUR_WARM_UP}},
    };
    // page_marks in every program, each with a marks file of its own.
    for (Program& program : programs) {
        program.environment.push_back("LD_PRELOAD=" KTS_PAGE_MARKS_LIBRARY);
        program.environment.push_back("KTS_PAGE_MARKS=" + profiles.path() + "/" + program.label +
                                      "-marks");
    }
    register_programs("scan", programs, profiles.path(), *screen, 5, scan);
    benchmark::RunSpecifiedBenchmarks();

    print_figures("", stages["station"], stages["minimal-webview"]);
    print_figures(" with CPU rendering", stages["station-cpu-rendering"],
                  stages["minimal-webview-cpu-rendering"]);
    print_figures(" with GL rendering", stages["station-gl-rendering"],
                  stages["minimal-webview-gl-rendering"]);
    print_figures(" with the page's blur off", stages["station-no-blur"],
                  stages["minimal-webview"]);
    print_figures(" with the page's blur and shadows off", stages["station-no-blur-no-shadow"],
                  stages["minimal-webview"]);
    std::vector<std::string> variants;
    for (const Program& program : programs) {
        if (program.label.starts_with("station") && stages[program.label].mean(WHOLE))
            variants.push_back(program.label);
    }
    print_variants(variants);
    backend.stop();
    serving.join();
    benchmark::Shutdown();
    return 0;
}
