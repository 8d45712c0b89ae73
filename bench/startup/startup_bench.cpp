// Start-up of the station next to two minimal WebKitGTK programs, in the same run: one showing
// one static page, and one showing the station's own built page from the app scheme, so that the
// station's own cost and its page's cost show apart. Each start is timed from exec until the
// window shows the picture it then keeps, and told in stages. Seen from outside: the window
// mapped, WebKit's helper processes appearing under the program in /proc, the first picture that
// is not blank, the settled picture, and the resident memory at that point. Seen from inside the
// program without anything in it: page_marks, put into each program with LD_PRELOAD, notes when
// the page is asked for and its start document and script are served, and reads the page's
// performance timeline (script evaluated, first render, paints). The first start of each
// program comes with a fresh profile and is told apart from the later ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

using namespace desktop_bench;
using namespace std::chrono_literals;

constexpr const char* STATION = "station";
constexpr const char* SAME_PAGE = "minimal-webview-page";
constexpr const char* STATIC_PAGE = "minimal-webview";
// The same page with parts of its look switched off, the same page painting on the CPU alone,
// and the station painting through OpenGL: what those cost. Without a GPU the station itself
// paints on the CPU.
constexpr const char* NO_BLUR = "minimal-webview-page-no-blur";
constexpr const char* NO_BLUR_NO_SHADOW = "minimal-webview-page-no-blur-no-shadow";
constexpr const char* STATION_GL = "station-gl-rendering";
constexpr const char* SAME_PAGE_CPU = "minimal-webview-page-cpu-rendering";

// The programs in the order of the tables, with their column headings.
const std::vector<std::pair<std::string, std::string>> COLUMNS = {
    {STATION, "station"},
    {SAME_PAGE, "same page"},
    {STATIC_PAGE, "static page"},
    {NO_BLUR, "page-blur"},
    {NO_BLUR_NO_SHADOW, "-blur-shadow"},
    {STATION_GL, "station-gl"},
    {SAME_PAGE_CPU, "page-cpu"},
};

constexpr int ROUNDS = 5;

// In the order a start usually goes through them; a stage a program does not have stays empty.
const std::vector<std::string> STAGES = {
    "network process started", "web process started",    "window mapped",
    "page asked for",          "document served",        "document received",
    "script served",           "script received",        "script evaluated",
    "load event ended",        "first render committed", "first-paint",
    "first-contentful-paint",  "first picture",          "settled",
};

// One start: seconds from exec by stage, and the memory and CPU time at the settled picture.
struct Start {
    std::map<std::string, double> stages;
    Footprint use;
};

VirtualScreen* screen = nullptr;
std::string marks_folder;
std::map<std::string, std::vector<Start>> starts;

// Notes when WebKit's helpers first appear under the program, polling /proc from its own thread.
class HelperWatch {
  public:
    explicit HelperWatch(pid_t program)
        : thread_([this, program](std::stop_token stop) {
              while (!stop.stop_requested() && (!web_ || !network_)) {
                  auto now = Clock::now();
                  for (const Descendant& helper : descendants(program)) {
                      if (!web_ && helper.name == WEB_PROCESS) web_ = now;
                      if (!network_ && helper.name == NETWORK_PROCESS) network_ = now;
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}

    // Ends the watch; the moments are read after it.
    void finish() {
        thread_.request_stop();
        if (thread_.joinable()) thread_.join();
    }
    std::optional<Clock::time_point> web() const { return web_; }
    std::optional<Clock::time_point> network() const { return network_; }

  private:
    std::optional<Clock::time_point> web_;
    std::optional<Clock::time_point> network_;
    std::jthread thread_;
};

// The stages page_marks wrote, in CLOCK_MONOTONIC nanoseconds, which steady_clock reads too.
std::map<std::string, Clock::time_point> read_marks(const std::string& path,
                                                    Clock::duration timeout) {
    std::map<std::string, Clock::time_point> marks;
    auto deadline = Clock::now() + timeout;
    while (!std::filesystem::exists(path) && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::ifstream file(path);
    long long ns = 0;
    std::string stage;
    while (file >> ns && std::getline(file >> std::ws, stage)) {
        marks.emplace(stage, Clock::time_point(std::chrono::nanoseconds(ns)));
    }
    return marks;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void start_up(benchmark::State& state, const Program& program,
              const std::vector<std::string>& environment) {
    // Each start writes a file of its own: a late writer of an earlier start is never read.
    static int marks_files = 0;
    for (auto _ : state) {
        std::string marks_path = marks_folder + "/marks-" + std::to_string(marks_files++);
        std::vector<std::string> with_marks = environment;
        with_marks.push_back("LD_PRELOAD=" KTS_PAGE_MARKS_LIBRARY);
        with_marks.push_back("KTS_PAGE_MARKS=" + marks_path);

        auto exec = Clock::now();
        auto child = Child::spawn(program.path, program.args, with_marks);
        if (!child) {
            state.SkipWithError(child.error().c_str());
            return;
        }
        HelperWatch helpers(child->pid());
        auto window = screen->wait_for_window(program.title, 60s);
        auto mapped = Clock::now();
        auto painted = window ? screen->wait_for_picture(
                                    *window, [](const Picture&) { return true; }, 60s)
                              : std::nullopt;
        auto shown = painted ? screen->wait_until_settled(*window, 1500ms, 60s) : std::nullopt;
        helpers.finish();
        if (!shown) {
            state.SkipWithError("the window never showed a settled page");
            return;
        }
        Start start;
        start.use = footprint(child->pid());
        start.stages["window mapped"] = seconds_between(exec, mapped);
        start.stages["first picture"] = seconds_between(exec, *painted);
        start.stages["settled"] = seconds_between(exec, *shown);
        if (helpers.web())
            start.stages["web process started"] = seconds_between(exec, *helpers.web());
        if (helpers.network())
            start.stages["network process started"] = seconds_between(exec, *helpers.network());
        for (const auto& [stage, moment] : read_marks(marks_path, 10s)) {
            start.stages[stage] = seconds_between(exec, moment);
        }
        std::filesystem::remove(marks_path);
        state.SetIterationTime(start.stages["settled"]);
        starts[program.label].push_back(std::move(start));
    }
    if (const auto& done = starts[program.label]; !done.empty()) {
        state.counters["resident_MiB"] = static_cast<double>(done.back().use.program_kib) / 1024.0;
    }
}

// Which of a program's starts a figure is over: the first comes with a fresh profile (no shader
// cache of Mesa's software GL, no web caches), as on the day a station is set up; the later ones
// find it in place, as on every other morning.
enum class Span { all, first, later };

std::vector<const Start*> starts_in(const std::string& label, Span span) {
    std::vector<const Start*> chosen;
    const auto& list = starts[label];
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (span == Span::all || (span == Span::first) == (i == 0)) chosen.push_back(&list[i]);
    }
    return chosen;
}

// The mean of a stage over a program's starts, or nothing when a start lacked it.
std::optional<double> mean_stage(const std::string& label, const std::string& stage, Span span) {
    auto chosen = starts_in(label, span);
    if (chosen.empty()) return std::nullopt;
    double sum = 0;
    for (const Start* s : chosen) {
        auto found = s->stages.find(stage);
        if (found == s->stages.end()) return std::nullopt;
        sum += found->second;
    }
    return sum / static_cast<double>(chosen.size());
}

template <typename Part>
double mean_of(const std::string& label, Part part, Span span) {
    auto chosen = starts_in(label, span);
    double sum = 0;
    for (const Start* s : chosen) sum += static_cast<double>(part(s->use));
    return chosen.empty() ? 0 : sum / static_cast<double>(chosen.size());
}

template <typename Part>
double mean_mib(const std::string& label, Part part, Span span) {
    return mean_of(label, part, span) / 1024.0;
}

std::string cell(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

void print_heading(const char* first_column) {
    std::printf("%-24s", first_column);
    for (const auto& column : COLUMNS) std::printf(" %12s", column.second.c_str());
    std::printf("\n");
}

void print_stages(Span span, const char* title) {
    std::printf("\n%s, seconds from exec\n", title);
    print_heading("stage");
    for (const std::string& stage : STAGES) {
        bool seen = std::ranges::any_of(COLUMNS, [&](const auto& column) {
            return mean_stage(column.first, stage, span).has_value();
        });
        if (!seen) continue;
        std::printf("%-24s", stage.c_str());
        for (const auto& column : COLUMNS)
            std::printf(" %12s", cell(mean_stage(column.first, stage, span)).c_str());
        std::printf("\n");
    }
}

void print_use(Span span) {
    std::printf("\nresident memory at the settled page, MiB, later starts\n");
    print_heading("process");
    auto memory_row = [&](const char* name, auto part) {
        std::printf("%-24s", name);
        for (const auto& column : COLUMNS)
            std::printf(" %12.1f", mean_mib(column.first, part, span));
        std::printf("\n");
    };
    memory_row("program", [](const Footprint& f) { return f.program_kib; });
    memory_row("web process", [](const Footprint& f) { return f.web_kib; });
    memory_row("network process", [](const Footprint& f) { return f.network_kib; });
    memory_row("other helpers", [](const Footprint& f) { return f.other_kib; });
    memory_row("all", [](const Footprint& f) { return f.total_kib(); });

    std::printf("\nCPU time used up to the settled page, s, later starts\n");
    print_heading("process");
    auto cpu_row = [&](const char* name, auto part) {
        std::printf("%-24s", name);
        for (const auto& column : COLUMNS)
            std::printf(" %12.2f", mean_of(column.first, part, span));
        std::printf("\n");
    };
    cpu_row("program", [](const Footprint& f) { return f.program_cpu_s; });
    cpu_row("web process", [](const Footprint& f) { return f.web_cpu_s; });
    cpu_row("network process", [](const Footprint& f) { return f.network_cpu_s; });
    cpu_row("other helpers", [](const Footprint& f) { return f.other_cpu_s; });
}

// The settled times and their ratios over one span of starts.
void print_ratios(Span span, const char* which) {
    auto station = mean_stage(STATION, "settled", span);
    auto same = mean_stage(SAME_PAGE, "settled", span);
    auto minimal = mean_stage(STATIC_PAGE, "settled", span);
    if (!station || !same || !minimal) return;
    std::printf(
        "%s: station %.3f s, same page in a minimal program %.3f s, static page %.3f s; "
        "station/static %.2f, station/same page %.2f\n",
        which, *station, *same, *minimal, *station / *minimal, *station / *same);
    std::printf(
        "  of the station's %.3f s over the static page: %.3f s the page itself (same page - "
        "static), %.3f s the station's own (station - same page)\n",
        *station - *minimal, *same - *minimal, *station - *same);
    auto station_gl = mean_stage(STATION_GL, "settled", span);
    auto same_cpu = mean_stage(SAME_PAGE_CPU, "settled", span);
    if (!station_gl || !same_cpu) return;
    std::printf(
        "  painting: the station %.3f s, through OpenGL %.3f s (station-gl); the same page "
        "painted on the CPU %.3f s (page-cpu), station/page-cpu %.2f\n",
        *station, *station_gl, *same_cpu, *station / *same_cpu);
}

}  // namespace

int main(int argc, char** argv) {
    auto started = begin(&argc, argv);
    screen = started.get();
    TempDir profiles;
    marks_folder = profiles.path();
    // One start of each program a round, so that a change in the machine's load during the run
    // falls on all of them alike; every round of a program reuses its profile. The station's
    // start-up needs a backend address that parses, not a backend.
    for (int round = 0; round < ROUNDS; ++round) {
        register_programs(
            "startup",
            {{STATION, KTS_STATION_PATH, "k-tagscope", {"BACKEND_BASE_URL=http://127.0.0.1:9/"}},
             {SAME_PAGE, KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview-page", {}, {"--built-page"}},
             {STATIC_PAGE, KTS_MINIMAL_WEBVIEW_PATH, "minimal-webview", {}},
             {NO_BLUR,
              KTS_MINIMAL_WEBVIEW_PATH,
              "minimal-webview-page",
              {std::string("KTS_PAGE_STYLE=") + BLUR_OFF},
              {"--built-page"}},
             {NO_BLUR_NO_SHADOW,
              KTS_MINIMAL_WEBVIEW_PATH,
              "minimal-webview-page",
              {std::string("KTS_PAGE_STYLE=") + BLUR_OFF + SHADOW_OFF},
              {"--built-page"}},
             {STATION_GL,
              KTS_STATION_PATH,
              "k-tagscope",
              {"BACKEND_BASE_URL=http://127.0.0.1:9/", GL_RENDERING}},
             {SAME_PAGE_CPU,
              KTS_MINIMAL_WEBVIEW_PATH,
              "minimal-webview-page",
              {CPU_RENDERING},
              {"--built-page"}}},
            profiles.path(), *screen, 1, start_up);
    }
    benchmark::RunSpecifiedBenchmarks();

    auto station = mean_stage(STATION, "settled", Span::all);
    auto minimal = mean_stage(STATIC_PAGE, "settled", Span::all);
    auto program_kib = [](const Footprint& f) { return f.program_kib; };
    auto all_kib = [](const Footprint& f) { return f.total_kib(); };
    if (!station || !minimal) {
        benchmark::Shutdown();
        return 0;
    }
    std::printf(
        "start-up to the settled page, all %d starts: station %.3f s, minimal WebKitGTK program "
        "%.3f s, ratio %.2f\n",
        ROUNDS, *station, *minimal, *station / *minimal);
    std::printf(
        "resident memory of the process: station %.1f MiB, minimal WebKitGTK program %.1f MiB, "
        "ratio %.2f\n",
        mean_mib(STATION, program_kib, Span::all), mean_mib(STATIC_PAGE, program_kib, Span::all),
        mean_mib(STATION, program_kib, Span::all) / mean_mib(STATIC_PAGE, program_kib, Span::all));
    std::printf("\n");
    print_ratios(Span::first, "first start, fresh profile");
    print_ratios(Span::later, "later starts, profile in place");
    std::printf(
        "resident memory, program and its helpers, later starts: station %.1f MiB, same page "
        "%.1f MiB, static page %.1f MiB; station/static %.2f, station/same page %.2f\n",
        mean_mib(STATION, all_kib, Span::later), mean_mib(SAME_PAGE, all_kib, Span::later),
        mean_mib(STATIC_PAGE, all_kib, Span::later),
        mean_mib(STATION, all_kib, Span::later) / mean_mib(STATIC_PAGE, all_kib, Span::later),
        mean_mib(STATION, all_kib, Span::later) / mean_mib(SAME_PAGE, all_kib, Span::later));
    std::printf(
        "\npage-blur: the same page with its blur filters off; -blur-shadow: with its blur and "
        "shadows off (user style sheets laid over it; the page itself is unchanged); "
        "station-gl: the station with %s; page-cpu: the same page with %s\n",
        GL_RENDERING, CPU_RENDERING);
    print_stages(Span::first, "first start, fresh profile, in stages");
    print_stages(Span::later, "later starts, profile in place, in stages (mean)");
    print_use(Span::later);
    benchmark::Shutdown();
    return 0;
}
