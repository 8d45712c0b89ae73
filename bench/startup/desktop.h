// Drives programs under a private Xvfb for the desktop benchmarks and watches them from outside
// only: their window's pixels, their key strokes and their resident memory. No program under
// test carries a hook for it.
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
    static std::expected<Child, std::string> spawn(const std::string& path, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& environment);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // VmRSS of the process itself, in KiB; its helper processes are not counted.
    std::size_t resident_kib() const;
    // The exit code once the process has ended within the time, or nothing.
    std::optional<int> wait_exit(Clock::duration timeout);

private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_;
};

// The pixels of a window. Two pictures are alike when at most a thousandth of their pixels
// differ, so that a blinking text cursor does not count as a change.
struct Picture {
    std::vector<std::uint32_t> pixels;
    bool alike(const Picture& other) const;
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

    void focus(Window window);
    void click(Window window, int x, int y);
    // Presses and releases each key, named by its key symbol ("4", "Return", "Escape").
    void keys(const std::vector<std::string>& names, std::chrono::milliseconds gap);

private:
    VirtualScreen(pid_t server, pid_t bus, Display* display, std::string name, std::string bus_address)
        : server_(server), bus_(bus), display_(display), name_(std::move(name)), bus_address_(std::move(bus_address)) {}

    pid_t server_;
    pid_t bus_;
    Display* display_;
    std::string name_;
    std::string bus_address_;
};

// The key symbols of a text typed digit by digit, ended by Enter.
std::vector<std::string> scan_keys(std::string_view code);

// The environment of a program shown on the screen, with its profile (HOME and the XDG
// folders) under home, which is created as needed.
std::vector<std::string> session_environment(const VirtualScreen& screen, const std::string& home);

// Reads the benchmark options and starts the screen; ends the process with 1 without one.
std::unique_ptr<VirtualScreen> begin(int* argc, char** argv);

// A program under measurement: its name in the figures, its path, its window's title and what
// it needs in its environment.
struct Program {
    std::string label;
    std::string path;
    std::string title;
    std::vector<std::string> environment;
};

// One measurement of a program; environment holds the session and the program's own additions.
using Measurement =
    std::function<void(benchmark::State&, const Program&, const std::vector<std::string>& environment)>;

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
