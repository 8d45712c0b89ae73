// A day at the till: 2,000 look-ups through the station's real window under a private Xvfb,
// against the end-to-end tests' backend stand-in on loopback. They go round five steps: a scanned
// code that is found, one that is not, another found scan, a found code typed into the search
// field, and a search that finds nothing. Every 200 look-ups it prints the resident memory
// and CPU time of the program and of its WebKit helpers, and the latency from the last key
// stroke (Enter) to the answer's first picture: the popup, the scan's error pill, or the failed
// search's red flash. Before and after, what the idle web process spends with the search field
// focused and with nothing focused. Seen from outside only, like the other desktop benchmarks.
//
// Usage: soak_bench [--scans=N] [--gl-rendering]
//   N look-ups, 2,000 unless told, a report every 200; --gl-rendering has the unchanged station
//   paint through OpenGL even where, without a GPU, it would paint on the CPU.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

using namespace desktop_bench;
using namespace std::chrono_literals;

constexpr int DEFAULT_SCANS = 2000;
constexpr int MOST_SCANS = 100000;
constexpr int REPORT_EVERY = 200;
// The page takes keys as a scan at any pace up to 320 ms between two, with no lower bound; at
// the 15 ms of bench/scan the 2,000 look-ups would take about half an hour here, so the keys
// come at the pace of a quick USB scanner, a few milliseconds apart.
constexpr auto KEY_GAP = 2ms;
constexpr auto ANSWER_TIMEOUT = 15s;
// WebKit hands a click to the page after key strokes sent later, while an earlier pointer event
// is still being handled: the keys wait this long after a click that moves the focus.
constexpr auto AFTER_CLICK = 300ms;
constexpr auto IDLE_SPAN = 5s;
// A station that answers nothing this many times in a row is taken for hung, and the run ends.
constexpr int MOST_MISSES_IN_A_ROW = 10;

// Where the page puts things in an 800 x 600 window: an empty strip at the bottom (a click there
// takes the focus out of the search field, so the next key strokes are a scan), the search field,
// and the bands where a failed scan's pill and a failed search's red flash show.
constexpr int EMPTY_X = 400;
constexpr int EMPTY_Y = 590;
constexpr int SEARCH_X = 300;
constexpr int SEARCH_Y = 366;
constexpr int PILL_BAND_TOP = 470;          // to the bottom of the window
constexpr int SEARCH_BAND[2] = {300, 430};  // rows of the search form and its ring

// Codes the stand-in knows; any other is not found.
constexpr const char* FOUND_A = "4600000000001";
constexpr const char* FOUND_B = "4600000000025";

enum class Way { scan, search };
enum class Reply { popup, scan_failed, search_failed };

struct Step {
    Way way;
    const char* code;  // nothing: a new code the stand-in does not know
    Reply answer;
};

// Scans and searches each come together, so that the focus moves between the field and the page
// twice a round.
const std::vector<Step> ROUND = {
    {Way::scan, FOUND_A, Reply::popup},           {Way::scan, nullptr, Reply::scan_failed},
    {Way::scan, FOUND_B, Reply::popup},           {Way::search, FOUND_B, Reply::popup},
    {Way::search, nullptr, Reply::search_failed},
};

std::uint32_t channel(std::uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xffu;
}

bool near(std::uint32_t pixel, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    auto close = [](std::uint32_t a, std::uint32_t b) { return (a > b ? a - b : b - a) <= 24; };
    return close(channel(pixel, 16), r) && close(channel(pixel, 8), g) &&
           close(channel(pixel, 0), b);
}

// The popup's backdrop darkens the whole window: the page's edges, light otherwise, are grey.
bool popup_shown(const Picture& p) {
    const std::pair<int, int> edges[] = {{4, 4}, {4, p.height - 5}, {p.width - 5, p.height / 2}};
    return std::ranges::all_of(edges, [&](auto spot) {
        std::uint32_t pixel = p.at(spot.first, spot.second);
        return channel(pixel, 16) < 180 && channel(pixel, 8) < 180 && channel(pixel, 0) < 180;
    });
}

int count_near(const Picture& p, int top, int bottom, std::uint32_t r, std::uint32_t g,
               std::uint32_t b) {
    int count = 0;
    for (int y = std::max(0, top); y < std::min(p.height, bottom); ++y) {
        for (int x = 0; x < p.width; ++x) count += near(p.at(x, y), r, g, b);
    }
    return count;
}

// The status pill of a scan that found nothing: rose-600 at the bottom centre.
bool scan_failed(const Picture& p) {
    return count_near(p, PILL_BAND_TOP, p.height, 225, 29, 72) >= 300;
}

// A failed search flashes the search form's ring and button rose-500 for a second.
bool search_failed(const Picture& p) {
    return count_near(p, SEARCH_BAND[0], SEARCH_BAND[1], 244, 63, 94) >= 300;
}

bool shows(Reply answer, const Picture& p) {
    switch (answer) {
        case Reply::popup:
            return popup_shown(p);
        case Reply::scan_failed:
            return scan_failed(p);
        case Reply::search_failed:
            return search_failed(p);
    }
    return false;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    auto rank =
        static_cast<std::size_t>(std::max(0.0, share * static_cast<double>(values.size()) - 1e-9));
    return values[std::min(rank, values.size() - 1)];
}

double mib(std::size_t kib) {
    return static_cast<double>(kib) / 1024.0;
}

struct Block {
    std::vector<double> all_ms;
    std::vector<double> found_ms;
    std::vector<double> not_found_ms;
    std::vector<double> search_ms;
    int missed = 0;
};

void print_header() {
    std::printf("%7s %9s %9s %4s %9s %8s %8s %8s %8s %8s %8s %7s %6s %8s\n", "scans", "prog MiB",
                "web MiB", "web#", "net MiB", "prog s", "web s", "p50 ms", "p99 ms", "found",
                "!found", "search", "missed", "elapsed");
    std::printf("%7s %9s %9s %4s %9s %8s %8s %8s %8s %8s %8s %7s %6s %8s\n", "", "", "", "", "",
                "cpu", "cpu", "", "", "p50 ms", "p50 ms", "p50 ms", "", "s");
}

void print_row(int scans, const Footprint& f, const Block& block, double elapsed) {
    auto p50 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : percentile(v, 0.5); };
    std::printf("%7d %9.1f %9.1f %4d %9.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %7.1f %6d %8.0f\n",
                scans, mib(f.program_kib), mib(f.web_kib), f.web_processes, mib(f.network_kib),
                f.program_cpu_s, f.web_cpu_s, p50(block.all_ms),
                block.all_ms.empty() ? 0.0 : percentile(block.all_ms, 0.99), p50(block.found_ms),
                p50(block.not_found_ms), p50(block.search_ms), block.missed, elapsed);
    std::fflush(stdout);
}

std::vector<pid_t> web_processes(pid_t program) {
    std::vector<pid_t> pids;
    for (const Descendant& helper : descendants(program)) {
        if (helper.name == WEB_PROCESS) pids.push_back(helper.pid);
    }
    std::ranges::sort(pids);
    return pids;
}

std::string pid_list(const std::vector<pid_t>& pids) {
    if (pids.empty()) return "none";
    std::string text;
    for (pid_t pid : pids) {
        if (!text.empty()) text += ',';
        text += std::to_string(pid);
    }
    return text;
}

struct Options {
    int scans = DEFAULT_SCANS;
    bool gl_rendering = false;
};

std::optional<Options> options_given(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg(argv[i]);
        if (arg == "--gl-rendering") {
            options.gl_rendering = true;
            continue;
        }
        if (!arg.starts_with("--scans=")) return std::nullopt;
        char* end = nullptr;
        long value = std::strtol(argv[i] + 8, &end, 10);
        if (*end != '\0' || value < 1 || value > MOST_SCANS) return std::nullopt;
        options.scans = static_cast<int>(value);
    }
    return options;
}

// Starts the stand-in on a free loopback port and gives it, or nothing after ten seconds.
std::optional<int> start_backend(std::optional<Child>& backend, const std::string& folder) {
    std::string port_file = folder + "/port";
    auto started =
        Child::spawn(KTS_PYTHON, {KTS_BACKEND_STAND_IN, port_file, folder + "/backend.log"}, {});
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return std::nullopt;
    }
    backend.emplace(std::move(*started));
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        std::ifstream file(port_file);
        int port = 0;
        if (file >> port && port > 0 && port < 65536) return port;
        std::this_thread::sleep_for(20ms);
    }
    std::fprintf(stderr, "the backend stand-in reported no port\n");
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    auto options = options_given(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--scans=N] [--gl-rendering]   (1 <= N <= %d)\n", argv[0],
                     MOST_SCANS);
        return 2;
    }
    const int scans = options->scans;
    auto started = VirtualScreen::start();
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    VirtualScreen& screen = **started;
    TempDir work;
    std::optional<Child> backend;
    auto port = start_backend(backend, work.path());
    if (!port) return 1;

    std::vector<std::string> environment = session_environment(screen, work.path() + "/home");
    environment.push_back("BACKEND_BASE_URL=http://127.0.0.1:" + std::to_string(*port) + "/");
    if (options->gl_rendering) environment.push_back(GL_RENDERING);
    auto station = Child::spawn(KTS_STATION_PATH, {}, environment);
    if (!station) {
        std::fprintf(stderr, "%s\n", station.error().c_str());
        return 1;
    }
    auto window = screen.wait_for_window("k-tagscope", 60s);
    if (!window || !screen.wait_until_settled(*window, 1500ms, 60s)) {
        std::fprintf(stderr, "the station's window never showed a settled page\n");
        return 1;
    }
    screen.focus(*window);

    // The page starts with the search field focused and its caret blinking; a click on an empty
    // spot takes the focus away. What the web process spends in each state, doing nothing else.
    auto idle_share = [&] {
        double before = footprint(station->pid()).web_cpu_s;
        std::this_thread::sleep_for(IDLE_SPAN);
        return (footprint(station->pid()).web_cpu_s - before) /
               std::chrono::duration<double>(IDLE_SPAN).count();
    };
    auto print_idle = [&](const char* when) {
        screen.click(*window, SEARCH_X, SEARCH_Y);
        std::this_thread::sleep_for(1s);
        double focused = idle_share();
        screen.click(*window, EMPTY_X, EMPTY_Y);
        std::this_thread::sleep_for(1s);
        double unfocused = idle_share();
        std::printf(
            "idle web process %s: %.0f%% of a CPU with the search field focused, %.0f%% with "
            "nothing focused (%lld s each)\n",
            when, 100 * focused, 100 * unfocused, static_cast<long long>(IDLE_SPAN.count()));
    };
    print_idle("before the soak");
    bool in_field = false;

    std::printf(
        "soak: %d look-ups through the station's window, a report every %d; keys %lld ms apart%s\n",
        scans, REPORT_EVERY, static_cast<long long>(KEY_GAP.count()),
        options->gl_rendering ? "; WebKit painting through OpenGL" : "");
    std::printf(
        "memory is resident (VmRSS), cpu the CPU time used so far; latency from Enter to the "
        "answer's first picture\n");
    print_header();
    auto begun = Clock::now();
    print_row(0, footprint(station->pid()), Block{}, 0);

    Block block;
    std::vector<pid_t> web_pids = web_processes(station->pid());
    int misses_in_a_row = 0;
    int unknown = 0;
    for (int i = 0; i < scans; ++i) {
        const Step& step = ROUND[static_cast<std::size_t>(i) % ROUND.size()];
        std::string code =
            step.code != nullptr ? step.code : std::to_string(4700000000000LL + ++unknown);
        PictureTest answered = [&](const Picture& p) { return shows(step.answer, p); };
        // The answer of an earlier step of the same kind must be gone, or it would count at once.
        screen.wait_for_picture(*window, [&](const Picture& p) { return !answered(p); }, 5s);

        // A scanner types into whatever has the focus: after a search the field still has it.
        if (step.way == Way::scan && in_field) {
            screen.click(*window, EMPTY_X, EMPTY_Y);
            std::this_thread::sleep_for(AFTER_CLICK);
            in_field = false;
        } else if (step.way == Way::search) {
            if (!in_field) {
                screen.click(*window, SEARCH_X, SEARCH_Y);
                std::this_thread::sleep_for(AFTER_CLICK);
                in_field = true;
            }
            // The field keeps the last search's text.
            screen.chord({"Control_L"}, "a");
        }
        auto enter = screen.keys(scan_keys(code), KEY_GAP);
        auto painted = screen.wait_for_picture(*window, answered, ANSWER_TIMEOUT);
        if (painted) {
            double ms = std::chrono::duration<double, std::milli>(*painted - enter).count();
            block.all_ms.push_back(ms);
            if (step.way == Way::search) {
                block.search_ms.push_back(ms);
            } else {
                (step.answer == Reply::popup ? block.found_ms : block.not_found_ms).push_back(ms);
            }
            misses_in_a_row = 0;
        } else {
            ++block.missed;
            ++misses_in_a_row;
        }
        if (step.answer == Reply::popup) {
            screen.keys({"Escape"}, KEY_GAP);
            screen.wait_for_picture(*window, [](const Picture& p) { return !popup_shown(p); }, 5s);
        }

        bool ended = station->wait_exit(0s).has_value();
        // A web process that ends takes the page with it; WebKit's painting on Mesa's software
        // GL has been seen to crash it. Told when it happens, and whether another one came.
        if (auto now = web_processes(station->pid()); !ended && now != web_pids) {
            std::printf("after %d look-ups the web processes changed: %s -> %s\n", i + 1,
                        pid_list(web_pids).c_str(), pid_list(now).c_str());
            web_pids = std::move(now);
        }
        if ((i + 1) % REPORT_EVERY == 0 || i + 1 == scans || ended ||
            misses_in_a_row >= MOST_MISSES_IN_A_ROW) {
            print_row(i + 1, ended ? Footprint{} : footprint(station->pid()), block,
                      std::chrono::duration<double>(Clock::now() - begun).count());
            block = Block{};
        }
        if (ended) {
            std::printf("the station ended during the soak\n");
            return 1;
        }
        if (misses_in_a_row >= MOST_MISSES_IN_A_ROW) {
            std::printf("the station answered nothing %d times in a row; the soak ends here\n",
                        misses_in_a_row);
            return 1;
        }
    }
    std::printf("soak done in %.0f s\n",
                std::chrono::duration<double>(Clock::now() - begun).count());
    // The answer of the last look-up, a toast or a flash, has gone by then.
    std::this_thread::sleep_for(5s);
    print_idle("after the soak");
    return 0;
}
