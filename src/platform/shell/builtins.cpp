/*
 * Builds the map of the shell's own commands. Each one takes the invoke payload and gives either
 * JSON text or a rejection value. The app commands are constants serialized once, when the map is
 * built. The window commands first check the payload's label against the one window, then ask the
 * engine at call time through a pointer it captures, so the engine must outlive the map. The event
 * emit checks the name and releases held key strokes on the ready event.
 */
#include "platform/shell/builtins.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "platform/json/writer.h"
#include "platform/text/ascii.h"

namespace shell {

namespace {

BuiltinCommand constant(json::Value value) {
    // The value is serialized once, when the map is built; the payload is ignored.
    return [text = json::to_string(value)](const InvokePayload&) -> BuiltinResult { return text; };
}

json::Value size_value(PhysicalSize size) {
    // Sizes widen to unsigned 64-bit and positions to signed 64-bit, so negative coordinates keep
    // their sign.
    return json::Object{{"height", json::Value(std::uint64_t{size.height})},
                        {"width", json::Value(std::uint64_t{size.width})}};
}

json::Value position_value(PhysicalPosition position) {
    return json::Object{{"x", json::Value(std::int64_t{position.x})},
                        {"y", json::Value(std::int64_t{position.y})}};
}

// Window commands name their window by "label"; with one window, any other label is a
// window that does not exist. Calls without a label mean the calling window.
std::expected<void, json::Value> check_label(const InvokePayload& payload,
                                             const std::string& label) {
    // A byte payload, an args value that is not an object, or a label that is not a string, all
    // leave sent unset or unchecked and so pass as the calling window.
    const auto* args = std::get_if<json::Value>(&payload);
    const json::Value* sent = args == nullptr ? nullptr : args->find("label");
    if (sent == nullptr || sent->as_string() == nullptr || *sent->as_string() == label) return {};
    // With the window "main", the label "other" rejects with "window not found: other".
    return std::unexpected(json::Value("window not found: " + *sent->as_string()));
}

template <class Query>
BuiltinCommand window_query(const std::string& label, Query query) {
    return [label, query](const InvokePayload& payload) -> BuiltinResult {
        if (auto checked = check_label(payload, label); !checked)
            return std::unexpected(checked.error());
        // The query runs only after the label check passes, so a call for another window never
        // reads the engine.
        return json::to_string(query());
    };
}

// Letters, digits and "-", "/", ":", "_", as event names are written everywhere.
bool is_event_name(std::string_view name) {
    if (name.empty()) return false;
    return std::ranges::all_of(name, [](char c) {
        return text::is_ascii_alpha(c) || text::is_ascii_digit(c) || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

}  // namespace

BuiltinCommands app_and_window_commands(const Context& context, const WindowConfig& window,
                                        const Engine& engine) {
    BuiltinCommands commands;
    // Each name is added once, and emplace would keep the first entry for a repeated name.
    commands.emplace("plugin:app|name", constant(json::Value(context.identity.product_name)));
    commands.emplace("plugin:app|version", constant(json::Value(context.identity.version)));
    commands.emplace("plugin:app|identifier", constant(json::Value(context.identity.identifier)));
    commands.emplace("plugin:app|deskshell_version", constant(json::Value(SHELL_VERSION)));

    // Every query captures this pointer, not the engine, so the engine must stay alive for as long
    // as the commands do.
    const Engine* e = &engine;
    const std::string& label = window.label;
    // The helper captures by reference and is used only inside this function; window_query copies
    // the label into each command.
    auto add = [&](std::string name, auto query) {
        commands.emplace("plugin:window|" + name, window_query(label, query));
    };
    add("title", [e] { return json::Value(e->title()); });
    add("inner_size", [e] { return size_value(e->inner_size()); });
    add("outer_size", [e] { return size_value(e->outer_size()); });
    add("inner_position", [e] { return position_value(e->inner_position()); });
    add("outer_position", [e] { return position_value(e->outer_position()); });
    add("scale_factor", [e] { return json::Value(e->scale_factor()); });
    add("is_focused", [e] { return json::Value(e->state().focused); });
    add("is_visible", [e] { return json::Value(e->state().visible); });
    add("is_maximized", [e] { return json::Value(e->state().maximized); });
    add("is_minimized", [e] { return json::Value(e->state().minimized); });
    add("is_fullscreen", [e] { return json::Value(e->state().fullscreen); });
    add("is_decorated", [e] { return json::Value(e->state().decorated); });
    add("is_resizable", [e] { return json::Value(e->state().resizable); });
    add("is_closable", [e] { return json::Value(e->state().closable); });
    add("is_enabled", [e] { return json::Value(e->state().enabled); });
    // GTK 3 cannot take these two buttons away, so the window has them as configured.
    add("is_maximizable", [m = window.maximizable] { return json::Value(m); });
    add("is_minimizable", [m = window.minimizable] { return json::Value(m); });
    // Always-on-top is answered from the configuration, not from the engine.
    add("is_always_on_top", [t = window.alwaysOnTop] { return json::Value(t); });
    // The list only ever holds this one window's label.
    add("get_all_windows", [label] { return json::Value(json::Array{json::Value(label)}); });
    return commands;
}

void add_event_commands(BuiltinCommands& commands, Engine& engine) {
    commands.emplace("plugin:event|emit",
                     [e = &engine](const InvokePayload& payload) -> BuiltinResult {
                         const auto* args = std::get_if<json::Value>(&payload);
                         const json::Value* event = args == nullptr ? nullptr : args->find("event");
                         const std::string* name = event == nullptr ? nullptr : event->as_string();
                         // A missing or non-string event, or one with any other character, is
                         // rejected before anything else is done.
                         if (name == nullptr || !is_event_name(*name)) {
                             return std::unexpected(
                                 json::Value("invalid event name: expected letters, digits and the "
                                             "characters -, /, : and _"));
                         }
                         // Only the ready event reaches the engine. Releasing more than once
                         // changes nothing, so a repeated emit is harmless.
                         if (*name == KEYS_READY_EVENT) e->release_held_keys();
                         // Every accepted emit resolves with the JSON text null.
                         return std::string("null");
                     });
}

}  // namespace shell
