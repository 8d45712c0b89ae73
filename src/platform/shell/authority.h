// The shell's access authority over its built-in commands: whether a caller may run one, taken
// from the manifest's resolved grant as it stands, and whether a value is within a command's
// scope. Free of GTK.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/context.h"

namespace shell {

// Who makes a call: the labels of its window and web view, and whether its document is the
// application's own.
struct Caller {
    std::string_view window;
    std::string_view webview;
    ResolvedCommand::Context context = ResolvedCommand::Context::Local;
};

// "*" stands for any text, none included; every other character stands for itself, letter case
// included.
bool matches_pattern(std::string_view pattern, std::string_view text);

class Authority {
  public:
    explicit Authority(ResolvedGrant grant) : grant_(std::move(grant)) {}

    // Nothing when the caller may run the command (a key such as "plugin:window|title"),
    // otherwise the text the call is refused with. A denial outweighs any grant.
    std::expected<void, std::string> check(std::string_view command, const Caller& caller) const;

    // Whether a value (for the opener, a URL) is allowed by some pattern of the command's scope
    // and denied by none; the scope is its group's global scope and the command's own together.
    // A command without any scope allows nothing.
    bool in_scope(std::string_view command, std::string_view value) const;

  private:
    ResolvedGrant grant_;
};

}  // namespace shell
