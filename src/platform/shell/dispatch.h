// Routes one verified call from the page: "plugin:" names to the shell's own commands through
// the authority, every other name to the program's command handler.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/authority.h"
#include "platform/shell/builtins.h"
#include "platform/shell/context.h"
#include "platform/shell/engine.h"
#include "platform/shell/invoke.h"

namespace shell {

class Dispatcher {
  public:
    Dispatcher(const Authority& authority, std::string window_label, BuiltinCommands builtins,
               CommandHandler handler, const StateStore& state);

    // Every call is answered through reply, unless the command handler took it over.
    void dispatch(BridgeCall call, std::shared_ptr<ReplyChannel> reply) const;

  private:
    void run_builtin(const BridgeCall& call, ReplyChannel& reply) const;

    const Authority* authority_;
    std::string window_label_;
    BuiltinCommands builtins_;
    CommandHandler handler_;
    const StateStore* state_;
};

}  // namespace shell
