// Drives programs under a private Xvfb for the desktop benchmarks and watches them from outside
// only: their window's pixels, their key strokes, their helper processes and their resident
// memory. No program under test carries a hook for it.
#pragma once

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_bench {

using Clock = std::chrono::steady_clock;

// A program started with its own environment additions; killed when the handle goes.
class Child {
  public:
    static std::expected<Child, std::string> spawn(const std::string& path,
                                                   const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // VmRSS of the process itself, in KiB; its helper processes are not counted.
    std::size_t resident_kib() const;
    // The exit code once the process has ended within the time (looked at once even with no
    // time), or nothing; the code is given only once.
    std::optional<int> wait_exit(Clock::duration timeout);

  private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// VmRSS of a process in KiB; 0 once it has gone.
std::size_t resident_kib(pid_t pid);

// A process started by another one, directly or through its own children.
struct Descendant {
    pid_t pid;
    std::string name;  // as /proc gives it: at most 15 characters ("WebKitWebProces")
};

// The processes below pid now, found by walking /proc for their parents.
std::vector<Descendant> descendants(pid_t pid);

// WebKit's helper processes as /proc names them.
inline constexpr std::string_view WEB_PROCESS = "WebKitWebProces";
inline constexpr std::string_view NETWORK_PROCESS = "WebKitNetworkPr";

// CPU time (user and system) a process has used so far, in seconds; 0 once it has gone.
double cpu_seconds(pid_t pid);

// The resident memory and the CPU time so far of a program's own process and of its helpers,
// summed by helper name.
struct Footprint {
    std::size_t program_kib = 0;
    std::size_t web_kib = 0;
    std::size_t network_kib = 0;
    std::size_t other_kib = 0;
    double program_cpu_s = 0;
    double web_cpu_s = 0;
    double network_cpu_s = 0;
    double other_cpu_s = 0;
    int web_processes = 0;
    std::size_t total_kib() const { return program_kib + web_kib + network_kib + other_kib; }
};
Footprint footprint(pid_t program);

// The pixels of a window, RGB in the low 24 bits, row by row. Two pictures are alike when at
// most a thousandth of their pixels differ, so that a blinking text cursor does not count as a
// change.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool alike(const Picture& other) const;
    // The share of pixels that differ from other's, 1 for pictures of other sizes.
    double share_unlike(const Picture& other) const;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// What a watcher looks for in a window's picture.
using PictureTest = std::function<bool(const Picture&)>;

// When a picture first showed what a test looked for, and when the window then first showed the
// picture it kept.
struct Answer {
    Clock::time_point painted;
    Clock::time_point settled;
};

// A private X server on a display it picks itself, with a session bus of its own.
class VirtualScreen {
  public:
    static std::expected<std::unique_ptr<VirtualScreen>, std::string> start();
    ~VirtualScreen();

    // The DISPLAY value of this server, for the programs it shows.
    const std::string& name() const { return name_; }
    // The session bus that goes with it, so that no program starts one of its own.
    const std::string& bus_address() const { return bus_address_; }

    // The first mapped top-level window with this exact name, or nothing after the time.
    std::optional<Window> wait_for_window(std::string_view title, Clock::duration timeout);

    // What the window shows, or nothing while it shows one colour only (a web view that has
    // drawn nothing yet).
    std::optional<Picture> picture(Window window);

    // The moment the window first showed the picture it then kept for `settle`; a picture of
    // one colour, or one like `unlike`, never counts. Nothing after the timeout.
    std::optional<Clock::time_point> wait_until_settled(Window window, Clock::duration settle,
                                                        Clock::duration timeout,
                                                        const Picture* unlike = nullptr);

    // The moment the window first showed a picture that passes the test (a picture of one
    // colour never does), or nothing after the timeout.
    std::optional<Clock::time_point> wait_for_picture(Window window, const PictureTest& test,
                                                      Clock::duration timeout);

    // The moment a picture first passed the test and the moment the window first showed the
    // passing picture it then kept for `settle`; nothing after the timeout.
    std::optional<Answer> wait_for_answer(Window window, const PictureTest& test,
                                          Clock::duration settle, Clock::duration timeout);

    void focus(Window window);
    void click(Window window, int x, int y);
    // Presses and releases each key, named by its key symbol ("4", "Return", "Escape"), with
    // the gap between two keys; gives the moment the last one was sent.
    Clock::time_point keys(const std::vector<std::string>& names, std::chrono::milliseconds gap);
    // Presses a key while the modifiers are held ({"Control_L"}, "a").
    void chord(const std::vector<std::string>& modifiers, const std::string& key);

  private:
    VirtualScreen(pid_t server, pid_t bus, Display* display, std::string name,
                  std::string bus_address)
        : server_(server),
          bus_(bus),
          display_(display),
          name_(std::move(name)),
          bus_address_(std::move(bus_address)) {}

    KeyCode key_code(const std::string& name);

    pid_t server_;
    pid_t bus_;
    Display* display_;
    std::string name_;
    std::string bus_address_;
};

// Ways to run the unchanged programs that show what parts of the page's look and of WebKit's
// painting cost, given in their environment; measured only. The style sheets are laid over the
// page by page_marks (KTS_PAGE_STYLE, with LD_PRELOAD).
inline constexpr const char* BLUR_OFF =
    "*,*::before,*::after{filter:none!important;backdrop-filter:none!important;-webkit-backdrop-"
    "filter:none!important}";
inline constexpr const char* SHADOW_OFF = "*,*::before,*::after{box-shadow:none!important}";
// Without a GPU WebKit paints through Mesa's software GL; this has its painter use the CPU alone.
inline constexpr const char* CPU_RENDERING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1";
// The station prefers the CPU painter where there is no GPU; this has WebKit paint through
// Mesa's software GL all the same.
inline constexpr const char* GL_RENDERING = "WEBKIT_SKIA_ENABLE_CPU_RENDERING=0";

// The key symbols of a text typed digit by digit, ended by Enter.
std::vector<std::string> scan_keys(std::string_view code);

// The environment of a program shown on the screen, with its profile (HOME and the XDG
// folders) under home, which is created as needed.
std::vector<std::string> session_environment(const VirtualScreen& screen, const std::string& home);

// Reads the benchmark options and starts the screen; ends the process with 1 without one.
std::unique_ptr<VirtualScreen> begin(int* argc, char** argv);

// A program under measurement: its name in the figures, its path, its window's title, what it
// needs in its environment and its arguments.
struct Program {
    std::string label;
    std::string path;
    std::string title;
    std::vector<std::string> environment;
    std::vector<std::string> args = {};
};

// One measurement of a program; environment holds the session and the program's own additions.
using Measurement = std::function<void(benchmark::State&, const Program&,
                                       const std::vector<std::string>& environment)>;

// Registers "<group>/<label>" for each program, timed by hand, each with its own profile folder
// under profiles.
void register_programs(const std::string& group, const std::vector<Program>& programs,
                       const std::string& profiles, const VirtualScreen& screen, int iterations,
                       Measurement measure);

// A fresh folder under /tmp, removed with everything in it when the handle goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace desktop_bench
