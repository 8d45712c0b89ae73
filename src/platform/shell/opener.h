// The link opener: a page script that sends links meant for a new window to the system's
// handler, and the opener's commands that hand an address in its scope to that handler.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/shell/authority.h"
#include "platform/shell/builtins.h"
#include "platform/shell/context.h"

namespace shell {

// Hands an address to the system's default handler; the failure is the system's text.
using UrlLauncher = std::function<std::expected<void, std::string>(const std::string& url)>;

// Watches clicks on links and calls "plugin:opener|open_url" through the bridge.
std::string opener_script();

// Adds "plugin:opener|open_url", which opens only addresses within the command's scope.
void add_opener_commands(BuiltinCommands& commands, const Authority& authority, UrlLauncher launch);

}  // namespace shell
