/*
 * Starts and drives a headless desktop for startup benchmarks: an Xvfb server with a private
 * session bus, child processes with a merged environment, and the X calls that find, photograph,
 * click and type into windows. VirtualScreen::start launches both servers through spawn_reporting,
 * which reads the line each writes to descriptor 3, and the destructor closes the display before
 * stopping bus and server. The wait_ methods poll pictures of a window until a test passes or the
 * picture stays alike for a settle time, returning the moment that counts. Memory and CPU use come
 * from /proc for a program and every descendant found there. register_programs gives each program
 * its own profile folders and hands the measuring to the caller's function.
 */
#include "desktop.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace desktop_bench {

namespace {

using namespace std::chrono_literals;

// Text before the first '=', or the whole text when there is none, because find gives npos and
// substr then takes everything.
std::string key_of(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

// The process's own environment with the additions put over it.
std::vector<std::string> merged_environment(const std::vector<std::string>& additions) {
    // Additions come first and are all kept; an inherited entry is dropped when its key matches
    // any addition, so "HOME=/x" hides the process's own HOME.
    std::vector<std::string> merged = additions;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string assignment(*entry);
        bool overridden = false;
        for (const std::string& addition : additions)
            overridden |= key_of(addition) == key_of(assignment);
        if (!overridden) merged.push_back(std::move(assignment));
    }
    return merged;
}

// The pointers point into the strings' own buffers, so the texts vector must outlive the result
// and stay unchanged. The trailing null ends the list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Windows of programs that just ended vanish while they are looked at; the default handler
// would end the benchmark on the first such error.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// XFetchName gives zero on failure or a null name when the window has none; either way no name is
// reported. The name is freed with XFree after copying.
std::optional<std::string> window_name(Display* display, Window window) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return std::nullopt;
    std::string result(name);
    XFree(name);
    return result;
}

}  // namespace

std::expected<Child, std::string> Child::spawn(const std::string& path,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& environment) {
    // argv[0] is the path itself, followed by the caller's arguments.
    std::vector<std::string> argv_texts{path};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<std::string> env_texts = merged_environment(environment);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);
    pid_t pid = 0;
    // posix_spawn does no PATH search here and returns its error code rather than setting errno,
    // so that code goes to strerror.
    if (int code = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
        code != 0) {
        return std::unexpected("cannot start " + path + ": " + std::strerror(code));
    }
    return Child(pid);
}

// The moved-from object gets pid 0, so only one destructor signals and reaps the process.
Child::Child(Child&& other) noexcept : pid_(other.pid_) {
    other.pid_ = 0;
}

Child::~Child() {
    // A pid of 0 marks a process already reaped by wait_exit or moved away.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Reaping after SIGTERM keeps the child from lingering as a zombie; this blocks until it is
    // gone.
    waitpid(pid_, nullptr, 0);
}

std::size_t Child::resident_kib() const {
    return desktop_bench::resident_kib(pid_);
}

// The VmRSS line reads like "VmRSS:   5120 kB"; stoul skips the spaces and stops at " kB". Gives 0
// when the file cannot be read or has no such line.
std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
    }
    return 0;
}

namespace {

// The parent and the name of a process from its stat line, "pid (name) state ppid ...": the
// name may hold spaces and parentheses, so the fields are counted from the last ')'.
std::optional<std::pair<pid_t, std::string>> parent_and_name(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    int parent = 0;
    char state = 0;
    // Right after ')' come the state letter and then the parent pid. For "12 (a) b) S 1 ..." the
    // name is "a) b" and the parent is 1.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) return std::nullopt;
    return std::pair{static_cast<pid_t>(parent), line.substr(open + 1, close - open - 1)};
}

}  // namespace

// Reads every process once into a parent-to-children map, then walks it depth first from pid; pid
// itself is not in the result, and children of children are.
std::vector<Descendant> descendants(pid_t pid) {
    std::map<pid_t, std::vector<Descendant>> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes.
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // A process may end while the folder is read; it is then simply not there.
        if (auto found = parent_and_name(name)) {
            children[found->first].push_back(
                {static_cast<pid_t>(std::stol(name)), std::move(found->second)});
        }
    }
    std::vector<Descendant> result;
    std::vector<pid_t> parents{pid};
    // /proc can list a process under a parent it has just left; the walk ends all the same,
    // since each pid is visited once.
    std::set<pid_t> seen{pid};
    while (!parents.empty()) {
        pid_t parent = parents.back();
        parents.pop_back();
        for (const Descendant& child : children[parent]) {
            if (!seen.insert(child.pid).second) continue;
            result.push_back(child);
            parents.push_back(child.pid);
        }
    }
    return result;
}

double cpu_seconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return 0;
    auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    // After the name: state, then fields 4 to 13, then utime and stime in clock ticks.
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 13; ++i) fields >> field;
    if (!(fields >> user >> system)) return 0;
    // Ticks turn into seconds by the kernel's tick rate: 250 ticks at 100 per second give 2.5 s.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The program's own figures are kept apart; each descendant is summed into web, network or other
// by exact process name, and only web processes are counted.
Footprint footprint(pid_t program) {
    Footprint f;
    f.program_kib = resident_kib(program);
    f.program_cpu_s = cpu_seconds(program);
    for (const Descendant& helper : descendants(program)) {
        std::size_t kib = resident_kib(helper.pid);
        double cpu = cpu_seconds(helper.pid);
        if (helper.name == WEB_PROCESS) {
            f.web_kib += kib;
            f.web_cpu_s += cpu;
            ++f.web_processes;
        } else if (helper.name == NETWORK_PROCESS) {
            f.network_kib += kib;
            f.network_cpu_s += cpu;
        } else {
            f.other_kib += kib;
            f.other_cpu_s += cpu;
        }
    }
    return f;
}

// Polls without blocking every 10 ms until the child ends or the deadline passes.
std::optional<int> Child::wait_exit(Clock::duration timeout) {
    if (pid_ <= 0) return std::nullopt;
    auto deadline = Clock::now() + timeout;
    // Looked at once even with no time to wait.
    while (true) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped here, so the destructor must not signal or wait for this pid again.
            pid_ = 0;
            // A child killed by a signal reports 128 plus its number, as shells do: SIGTERM (15)
            // gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

namespace {

// Blocks until the process has ended, so a server that ignores SIGTERM holds this call.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Starts a server that writes one line to its descriptor 3 once it serves (Xvfb its display
// number, dbus-daemon its address); gives its pid and that line.
std::expected<std::pair<pid_t, std::string>, std::string> spawn_reporting(
    std::vector<std::string> argv_texts) {
    int pipe_ends[2];
    // O_CLOEXEC keeps both ends out of other spawned programs; dup2 onto descriptor 3 gives the
    // server a copy without that flag.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 3);
    auto argv = pointers(argv_texts);
    pid_t pid = 0;
    int code =
        posix_spawnp(&pid, argv_texts.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write end is what lets read see end of file if the server dies before
    // writing.
    close(pipe_ends[1]);
    std::string line;
    char c = 0;
    while (code == 0 && read(pipe_ends[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(pipe_ends[0]);
    if (code != 0)
        return std::unexpected("cannot start " + argv_texts.front() + ": " + std::strerror(code));
    // An empty line means the server ended or closed descriptor 3 without reporting; it is stopped
    // before the error goes back.
    if (line.empty()) {
        stop(pid);
        return std::unexpected(argv_texts.front() + " reported nothing");
    }
    return std::pair{pid, line};
}

// A session bus that lets every client talk to every other one and starts nothing itself. The
// file is read once, when the daemon starts.
std::string write_bus_config() {
    std::string path = "/tmp/kts-bench-bus-XXXXXX";
    // mkstemp replaces the X's in place with a unique name and creates the file; the descriptor is
    // closed because the text is written through a stream.
    int fd = mkstemp(path.data());
    // An empty path tells the caller the file could not be made.
    if (fd < 0) return {};
    close(fd);
    std::ofstream(path)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return path;
}

}  // namespace

std::expected<std::unique_ptr<VirtualScreen>, std::string> VirtualScreen::start() {
    auto server = spawn_reporting(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!server) return std::unexpected(server.error());
    std::string name = ":" + server->second;
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        // Each failure undoes what was already started, in reverse order, before reporting.
        stop(server->first);
        return std::unexpected("cannot open display " + name);
    }
    // A bus of our own: one started on demand by a program would outlive the run. It activates
    // no services: the accessibility bus that WebKit asks for would otherwise be started by the
    // first program measured, which alone would pay for it.
    std::string bus_config = write_bus_config();
    if (bus_config.empty()) {
        XCloseDisplay(display);
        stop(server->first);
        return std::unexpected(std::string("cannot write the session bus configuration: ") +
                               std::strerror(errno));
    }
    auto bus = spawn_reporting(
        {"dbus-daemon", "--config-file=" + bus_config, "--nofork", "--print-address=3"});
    std::remove(bus_config.c_str());
    if (!bus) {
        XCloseDisplay(display);
        stop(server->first);
        return std::unexpected(bus.error());
    }
    // The handler is process-wide and set only once everything has started.
    XSetErrorHandler(ignore_x_errors);
    return std::unique_ptr<VirtualScreen>(new VirtualScreen(
        server->first, bus->first, display, std::move(name), std::move(bus->second)));
}

VirtualScreen::~VirtualScreen() {
    // The display is closed while the server is still there to receive it.
    XCloseDisplay(display_);
    stop(bus_);
    stop(server_);
}

// Looks only at direct children of the root window, and only at mapped, viewable ones whose name
// equals title exactly; checks every 2 ms.
std::optional<Window> VirtualScreen::wait_for_window(std::string_view title,
                                                     Clock::duration timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::optional<Window> found;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) !=
            0) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display_, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable &&
                    window_name(display_, children[i]) == title) {
                    found = children[i];
                }
            }
            // XQueryTree allocates the children list, which is freed on every round.
            if (children != nullptr) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// Same-sized pictures count as alike when at most one pixel in a thousand differs: on 1280x1024
// (1,310,720 pixels) up to 1,310 may differ.
bool Picture::alike(const Picture& other) const {
    if (pixels.size() != other.pixels.size()) return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != other.pixels[i];
    return differing * 1000 <= pixels.size();
}

double Picture::share_unlike(const Picture& other) const {
    // Pictures of different size, or empty ones, count as wholly unlike.
    if (pixels.size() != other.pixels.size() || pixels.empty()) return 1;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) differing += pixels[i] != other.pixels[i];
    return static_cast<double>(differing) / static_cast<double>(pixels.size());
}

std::optional<Picture> VirtualScreen::picture(Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    // The whole window from its top-left corner, all planes, in ZPixmap layout so pixels can be
    // read directly.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    Picture picture;
    picture.width = image->width;
    picture.height = image->height;
    // Pixels are stored row after row, width per row, with no padding.
    picture.pixels.resize(static_cast<std::size_t>(image->width) * image->height);
    // The watchers poll every few milliseconds: rows of 32-bit pixels in this machine's byte
    // order are copied whole, anything else goes pixel by pixel.
    const bool native = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        std::endian::native == std::endian::little;
    for (int y = 0; y < image->height; ++y) {
        std::uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * image->width;
        if (native) {
            // Rows in the image may be padded, so the source row starts at y times bytes_per_line,
            // not y times width times 4.
            std::memcpy(row, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line,
                        static_cast<std::size_t>(image->width) * 4);
            // Only the low 24 bits are kept, so the unused top byte never makes two pictures
            // differ.
            for (int x = 0; x < image->width; ++x) row[x] &= 0xffffffu;
        } else {
            for (int x = 0; x < image->width; ++x) {
                row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
            }
        }
    }
    XDestroyImage(image);
    bool one_colour = std::ranges::all_of(
        picture.pixels, [&](std::uint32_t p) { return p == picture.pixels.front(); });
    // A window of one colour, or of no pixels, counts as not painted yet, so the waits below treat
    // it as absent.
    if (picture.pixels.empty() || one_colour) return std::nullopt;
    return picture;
}

// Returns the moment the current picture first appeared once it has stayed alike to itself for
// settle. Pictures alike to unlike, such as the previous screen, count as nothing shown and
// restart the wait.
std::optional<Clock::time_point> VirtualScreen::wait_until_settled(Window window,
                                                                   Clock::duration settle,
                                                                   Clock::duration timeout,
                                                                   const Picture* unlike) {
    auto deadline = Clock::now() + timeout;
    std::optional<Picture> shown;
    Clock::time_point since;
    while (Clock::now() < deadline) {
        auto now = Clock::now();
        auto current = picture(window);
        if (!current || (unlike != nullptr && current->alike(*unlike))) {
            // Losing the picture, or falling back to the unwanted one, drops whatever was
            // settling.
            shown.reset();
        } else if (!shown || !current->alike(*shown)) {
            // Any visible change restarts the settle clock at this round's time.
            shown = std::move(current);
            since = now;
        } else if (now - since >= settle) {
            return since;
        }
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

std::optional<Clock::time_point> VirtualScreen::wait_for_picture(Window window,
                                                                 const PictureTest& test,
                                                                 Clock::duration timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        auto now = Clock::now();
        // The time is taken before the picture, so the answer does not include the cost of the
        // capture.
        if (auto current = picture(window); current && test(*current)) return now;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

// Two moments: painted is the first round whose picture passed the test and stays set afterwards;
// since is when the picture last changed before it held still for settle.
std::optional<Answer> VirtualScreen::wait_for_answer(Window window, const PictureTest& test,
                                                     Clock::duration settle,
                                                     Clock::duration timeout) {
    auto deadline = Clock::now() + timeout;
    std::optional<Clock::time_point> painted;
    std::optional<Picture> shown;
    Clock::time_point since;
    while (Clock::now() < deadline) {
        auto now = Clock::now();
        auto current = picture(window);
        if (current && !painted && test(*current)) painted = now;
        // Until the test has passed once, nothing counts toward settling.
        if (!painted || !current) {
            shown.reset();
        } else if (!shown || !current->alike(*shown)) {
            shown = std::move(current);
            since = now;
        } else if (now - since >= settle) {
            return Answer{*painted, since};
        }
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

void VirtualScreen::focus(Window window) {
    // XSync waits until the server has handled the request, so focus has moved before this
    // returns.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void VirtualScreen::click(Window window, int x, int y) {
    // The pointer moves to x, y relative to the window, then button 1 is pressed and released
    // there.
    XWarpPointer(display_, None, window, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

// Names are keysym names such as "Return" or "a"; the code is whatever this display maps the
// keysym to.
KeyCode VirtualScreen::key_code(const std::string& name) {
    return XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
}

// The gap falls between keys, not before the first. Returns the time right after the last key was
// synced, or the call time when names is empty.
Clock::time_point VirtualScreen::keys(const std::vector<std::string>& names,
                                      std::chrono::milliseconds gap) {
    Clock::time_point last = Clock::now();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(gap);
        KeyCode code = key_code(names[i]);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
        last = Clock::now();
    }
    return last;
}

void VirtualScreen::chord(const std::vector<std::string>& modifiers, const std::string& key) {
    // Modifiers go down in the given order and come up in reverse, so the key is pressed while all
    // are held.
    for (const std::string& modifier : modifiers)
        XTestFakeKeyEvent(display_, key_code(modifier), True, CurrentTime);
    XTestFakeKeyEvent(display_, key_code(key), True, CurrentTime);
    XTestFakeKeyEvent(display_, key_code(key), False, CurrentTime);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        XTestFakeKeyEvent(display_, key_code(*modifier), False, CurrentTime);
    }
    XSync(display_, False);
}

// Each character becomes a one-character keysym name, then Return: "42" gives "4", "2", "Return".
std::vector<std::string> scan_keys(std::string_view code) {
    std::vector<std::string> names;
    for (char c : code) names.emplace_back(1, c);
    names.emplace_back("Return");
    return names;
}

// Every program gets its own home and XDG folders under home, the private display and bus, and no
// accessibility bridge.
std::vector<std::string> session_environment(const VirtualScreen& screen, const std::string& home) {
    for (const char* folder : {"data", "cache", "config", "runtime"}) {
        std::filesystem::create_directories(home + "/" + folder);
    }
    // The runtime folder is made owner-only, as XDG runtime folders must be.
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    return {"DISPLAY=" + screen.name(),
            "DBUS_SESSION_BUS_ADDRESS=" + screen.bus_address(),
            "HOME=" + home,
            "XDG_DATA_HOME=" + home + "/data",
            "XDG_CACHE_HOME=" + home + "/cache",
            "XDG_CONFIG_HOME=" + home + "/config",
            "XDG_RUNTIME_DIR=" + home + "/runtime",
            "NO_AT_BRIDGE=1"};
}

std::unique_ptr<VirtualScreen> begin(int* argc, char** argv) {
    // Benchmark flags are read and taken out of argc and argv before anything else starts.
    benchmark::Initialize(argc, argv);
    auto started = VirtualScreen::start();
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        // Without a screen no benchmark can run, so the process ends with status 1.
        std::exit(1);
    }
    return std::move(*started);
}

void register_programs(const std::string& group, const std::vector<Program>& programs,
                       const std::string& profiles, const VirtualScreen& screen, int iterations,
                       Measurement measure) {
    for (const Program& program : programs) {
        // Session variables come first and the program's own follow; merged_environment then lays
        // both over this process's environment.
        std::vector<std::string> environment =
            session_environment(screen, profiles + "/" + program.label);
        environment.insert(environment.end(), program.environment.begin(),
                           program.environment.end());
        benchmark::RegisterBenchmark((group + "/" + program.label).c_str(),
                                     [program, environment, measure](benchmark::State& state) {
                                         measure(state, program, environment);
                                     })
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}

TempDir::TempDir() {
    std::string pattern = "/tmp/kts-bench-XXXXXX";
    // mkdtemp fills in the X's in place; on failure the path stays empty.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Errors are collected and ignored, so a folder already gone or partly removable never throws
    // from the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace desktop_bench
