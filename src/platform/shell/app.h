// The shell's application: a builder that collects managed state, the link opener and the
// command handler, then builds the window from the application's description and runs it.
#pragma once

#include <expected>
#include <memory>

#include "platform/shell/context.h"
#include "platform/shell/engine.h"
#include "platform/shell/error.h"
#include "platform/shell/invoke.h"

namespace shell {

class App {
  public:
    struct Parts;
    explicit App(std::unique_ptr<Parts> parts);
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    // Runs the event loop until the window is closed; gives the loop's exit code.
    int run();

  private:
    std::unique_ptr<Parts> parts_;
};

class Builder {
  public:
    // Default settings: no managed state, no extension, and a handler that takes no call.
    Builder();

    // Keeps a value for the whole run under its type; a second value of one type is fatal.
    template <class T>
    Builder& manage(T value) {
        state_->manage(std::move(value));
        return *this;
    }

    // The link-opener extension, opening links on click.
    Builder& plugin_opener();

    // Holds the key strokes that reach the window before its page emits the keys-ready event
    // (builtins.h), at most EARLY_KEYS_HOLD.limit, and then hands them to the web view in order.
    Builder& hold_early_keys();

    // Replaces the default command handler, which is released.
    Builder& invoke_handler(CommandHandler handler);

    // Opens the first window of the description with its web view loading the start document.
    std::expected<App, Error> build(Context context);

  private:
    std::unique_ptr<StateStore> state_;
    CommandHandler handler_;
    bool opener_ = false;
    bool hold_early_keys_ = false;
};

// A page that has not emitted keys-ready by then gets its strokes anyway: a slow start must
// not swallow them. The count bounds what a stuck key or a flood can pile up.
inline constexpr KeyHold EARLY_KEYS_HOLD{.limit = std::chrono::seconds(10), .max_events = 4096};

}  // namespace shell
