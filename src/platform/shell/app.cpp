/*
 * Assembles the running application. Builder gathers options, then build moves the context and
 * state into App::Parts, adds a new Authority and checks that exactly one window is to be created.
 * It then makes the GTK engine, registers the built-in commands and the dispatcher, wires the
 * engine's bridge calls to the dispatcher, installs the init scripts and starts navigation. App
 * only owns the Parts and hands run to the engine's loop.
 */
#include "platform/shell/app.h"

#include <algorithm>
#include <utility>

#include "platform/shell/bridge.h"
#include "platform/shell/builtins.h"
#include "platform/shell/dispatch.h"
#include "platform/shell/gtk_engine.h"
#include "platform/shell/opener.h"

namespace shell {

// Destroyed in reverse order: the engine, whose signals reach the dispatcher, goes first.
struct App::Parts {
    Context context;
    std::unique_ptr<StateStore> state;
    std::unique_ptr<Authority> authority;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<Engine> engine;
};

App::App(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

int App::run() {
    return parts_->engine->run();
}

Builder::Builder() : state_(std::make_unique<StateStore>()) {}

Builder& Builder::plugin_opener() {
    opener_ = true;
    return *this;
}

Builder& Builder::hold_early_keys() {
    hold_early_keys_ = true;
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

namespace {

// The start document of an entry: a path inside the asset set, served on the app's origin.
std::string start_url(const WindowConfig& window) {
    std::string_view path = window.url;
    while (path.starts_with('/')) path.remove_prefix(1);
    // Leading slashes are stripped first, so "/index.html" and "index.html" both give APP_ORIGIN +
    // "/index.html".
    return std::string(APP_ORIGIN) + "/" + std::string(path);
}

}  // namespace

std::expected<App, Error> Builder::build(Context context) {
    auto parts = std::make_unique<App::Parts>();
    parts->context = std::move(context);
    // The builder's state store moves into the parts, which leaves state_ empty afterwards.
    parts->state = std::move(state_);
    parts->authority = std::make_unique<Authority>(parts->context.grant);
    const Context& ctx = parts->context;

    // Counts the entries whose create flag is set; zero or two both fail before any window is
    // made.
    auto created = std::ranges::count_if(ctx.windows, &WindowConfig::create);
    if (created != 1) {
        return std::unexpected(Error{"the application must describe exactly one window to create"});
    }
    // Exactly one entry matches at this point, so find_if yields it.
    const WindowConfig& window = *std::ranges::find_if(ctx.windows, &WindowConfig::create);

    // The same token is given to the engine and embedded in the bridge script below.
    std::string token = new_bridge_token();
    // Early key strokes are held only when hold_early_keys was called; otherwise a default KeyHold
    // is passed.
    auto engine =
        create_gtk_engine(ctx, window, token, hold_early_keys_ ? EARLY_KEYS_HOLD : KeyHold{});
    if (!engine) return std::unexpected(engine.error());
    parts->engine = std::move(*engine);

    // The built-in commands take the engine by reference, so the engine must be created before
    // them.
    BuiltinCommands builtins = app_and_window_commands(ctx, window, *parts->engine);
    add_event_commands(builtins, *parts->engine);
    if (opener_) {
        add_opener_commands(builtins, *parts->authority, gio_url_launcher());
    }
    parts->dispatcher = std::make_unique<Dispatcher>(
        *parts->authority, window.label, std::move(builtins), std::move(handler_), *parts->state);

    Engine& view = *parts->engine;
    // The sink captures a raw dispatcher pointer. Parts destroys the engine before the dispatcher,
    // so the pointer outlives every call the engine can make.
    view.set_call_sink([dispatcher = parts->dispatcher.get()](BridgeCall call,
                                                              std::shared_ptr<ReplyChannel> reply) {
        dispatcher->dispatch(std::move(call), std::move(reply));
    });
    // The scripts are added before navigate, so they are registered when the start document is
    // requested.
    view.add_init_script(bridge_script(token, window.label));
    if (opener_) view.add_init_script(opener_script());
    view.navigate(start_url(window));
    return App(std::move(parts));
}

}  // namespace shell
