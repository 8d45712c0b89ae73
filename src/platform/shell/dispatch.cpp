#include "platform/shell/dispatch.h"

#include <utility>

namespace shell {

namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

}  // namespace

Dispatcher::Dispatcher(const Authority& authority, std::string window_label,
                       BuiltinCommands builtins, CommandHandler handler, const StateStore& state)
    : authority_(&authority),
      window_label_(std::move(window_label)),
      builtins_(std::move(builtins)),
      handler_(std::move(handler)),
      state_(&state) {}

void Dispatcher::dispatch(BridgeCall call, std::shared_ptr<ReplyChannel> reply) const {
    if (call.command.starts_with(PLUGIN_PREFIX)) {
        run_builtin(call, *reply);
        return;
    }
    // The handler takes the request over whether or not it handles it; the shell keeps its own
    // hold on the channel to answer a name nobody took.
    std::string name = call.command;
    InvokeRequest request{
        .command = std::move(call.command),
        .payload = std::move(call.payload),
        .reply = reply,
        .state = state_,
    };
    if (!handler_ || !handler_(std::move(request)))
        reply->reject(json::Value(command_not_found(name)));
}

void Dispatcher::run_builtin(const BridgeCall& call, ReplyChannel& reply) const {
    // Calls reach the dispatcher only from the app's own documents in the one window.
    Caller caller{.window = window_label_,
                  .webview = window_label_,
                  .context = ResolvedCommand::Context::Local};
    if (auto allowed = authority_->check(call.command, caller); !allowed) {
        reply.reject(json::Value(std::move(allowed.error())));
        return;
    }
    auto builtin = builtins_.find(call.command);
    if (builtin == builtins_.end()) {
        reply.reject(json::Value(call.command + " is granted but this shell does not offer it"));
        return;
    }
    auto result = builtin->second(call.payload);
    if (result) {
        reply.resolve(std::move(*result));
    } else {
        reply.reject(std::move(result.error()));
    }
}

}  // namespace shell
