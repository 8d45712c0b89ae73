// The shell's own commands that it offers the page, keyed by their full names
// ("plugin:window|title"): the application's identity and the window's read-only queries.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>

#include "platform/json/value.h"
#include "platform/shell/context.h"
#include "platform/shell/engine.h"
#include "platform/shell/invoke.h"

namespace shell {

// The JSON text of the value, or the rejection value.
using BuiltinResult = std::expected<std::string, json::Value>;
using BuiltinCommand = std::function<BuiltinResult(const InvokePayload&)>;
using BuiltinCommands = std::map<std::string, BuiltinCommand, std::less<>>;

// The version of this shell, as its own version query reports it.
inline constexpr std::string_view SHELL_VERSION = "0.1.0";

// Commands of the app and window groups for the one window; they read the engine when called.
BuiltinCommands app_and_window_commands(const Context& context, const WindowConfig& window,
                                        const Engine& engine);

// The event the page emits once it can take key strokes: the engine then hands on those it held.
inline constexpr std::string_view KEYS_READY_EVENT = "deskshell://keys-ready";

// The event group's emit. The shell itself listens to KEYS_READY_EVENT alone, and the page can
// listen to none, so every other well-formed event reaches no one and resolves all the same.
void add_event_commands(BuiltinCommands& commands, Engine& engine);

}  // namespace shell
