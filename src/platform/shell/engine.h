// The window and its web view behind one small interface, so that a back end for another
// platform can stand beside the GTK one. Public methods call the back end's *_impl methods.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/invoke.h"

namespace shell {

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What the window reports about itself; the shell's read-only commands answer from it.
struct WindowState {
    bool focused = false;
    bool visible = false;
    bool maximized = false;
    bool minimized = false;
    bool fullscreen = false;
    bool decorated = false;
    bool resizable = false;
    bool closable = false;
    bool enabled = false;
};

// One call from the page as the bridge decoded it, with the channel that answers it.
struct BridgeCall {
    std::string command;
    InvokePayload payload;
};
using CallSink = std::function<void(BridgeCall, std::shared_ptr<ReplyChannel>)>;

// Key strokes that reach the window before its page can take them (a scan typed while the page
// still loads) are held and handed on once the page says it is ready. A page that never says so
// gets them after `limit`; and no more than `max_events` are kept, the next one hands them all on.
struct KeyHold {
    std::chrono::milliseconds limit{0};
    std::size_t max_events = 0;
    bool enabled() const { return limit.count() > 0 && max_events > 0; }
};

class Engine {
  public:
    virtual ~Engine() = default;

    // Scripts run at the start of every document of the app's own origin, before its scripts.
    void add_init_script(std::string_view script) { add_init_script_impl(script); }
    // Every verified call from the page goes here, on the main thread.
    void set_call_sink(CallSink sink) { set_call_sink_impl(std::move(sink)); }
    void navigate(std::string_view url) { navigate_impl(url); }
    // Runs the event loop until the window is closed; gives the loop's exit code.
    int run() { return run_impl(); }
    // Hands the key strokes held back while the page could not take them to the web view, in the
    // order they came; from then on every stroke goes straight through. Once only; later calls
    // change nothing.
    void release_held_keys() { release_held_keys_impl(); }

    std::string title() const { return title_impl(); }
    PhysicalSize inner_size() const { return inner_size_impl(); }
    PhysicalSize outer_size() const { return outer_size_impl(); }
    PhysicalPosition inner_position() const { return inner_position_impl(); }
    PhysicalPosition outer_position() const { return outer_position_impl(); }
    double scale_factor() const { return scale_factor_impl(); }
    WindowState state() const { return state_impl(); }

  protected:
    virtual void add_init_script_impl(std::string_view script) = 0;
    virtual void set_call_sink_impl(CallSink sink) = 0;
    virtual void navigate_impl(std::string_view url) = 0;
    virtual int run_impl() = 0;
    virtual void release_held_keys_impl() = 0;

    virtual std::string title_impl() const = 0;
    virtual PhysicalSize inner_size_impl() const = 0;
    virtual PhysicalSize outer_size_impl() const = 0;
    virtual PhysicalPosition inner_position_impl() const = 0;
    virtual PhysicalPosition outer_position_impl() const = 0;
    virtual double scale_factor_impl() const = 0;
    virtual WindowState state_impl() const = 0;
};

}  // namespace shell
