/*
 * Decides whether a caller may run a command and whether a value lies in a command's scope, using
 * the grant the Authority holds. Commands are checked deny-first: a matching denied record fails
 * at once, and otherwise an allowed record must match. A record matches by context plus a window
 * or webview pattern. Both checks share matches_pattern, a wildcard matcher in which "*" stands
 * for any run of characters.
 */
#include "platform/shell/authority.h"

#include <algorithm>
#include <vector>

namespace shell {
namespace {

bool applies_to(const ResolvedCommand& record, const Caller& caller) {
    // The context must be equal; after that, either a window pattern or a webview pattern is
    // enough.
    if (record.context != caller.context) return false;
    const auto matches = [](std::string_view text) {
        return [text](const std::string& pattern) { return matches_pattern(pattern, text); };
    };
    return std::ranges::any_of(record.windows, matches(caller.window)) ||
           std::ranges::any_of(record.webviews, matches(caller.webview));
}

bool any_applies(const std::map<std::string, std::vector<ResolvedCommand>>& commands,
                 std::string_view command, const Caller& caller) {
    // Command names are looked up exactly; patterns apply only to window and webview labels.
    const auto it = commands.find(std::string(command));
    return it != commands.end() && std::ranges::any_of(it->second, [&](const ResolvedCommand& r) {
               return applies_to(r, caller);
           });
}

// "plugin:opener|open_url" belongs to the group "opener".
std::string_view group_of(std::string_view command) {
    // Removes the length of "plugin:" from the front, or everything when the name is shorter, then
    // keeps the text up to the first "|".
    command.remove_prefix(std::min(command.size(), std::string_view("plugin:").size()));
    return command.substr(0, command.find('|'));
}

}  // namespace

bool matches_pattern(std::string_view pattern, std::string_view text) {
    // Greedy matching with one step back: on a mismatch the last "*" takes one more character.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        // A star records its own position and the text position, and at first matches nothing.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Backtrack: "a*c" against "abbc" retries with the star covering "b", then "bb", until
            // the "c" lines up.
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match the empty rest, so "ab*" accepts "ab".
    return p == pattern.size();
}

std::expected<void, std::string> Authority::check(std::string_view command,
                                                  const Caller& caller) const {
    // A deny wins even when an allow record also matches.
    if (any_applies(grant_.denied_commands, command, caller))
        return std::unexpected("command " + std::string(command) + " is denied on window " +
                               std::string(caller.window));
    if (!any_applies(grant_.allowed_commands, command, caller))
        return std::unexpected("command " + std::string(command) + " is not allowed on window " +
                               std::string(caller.window));
    return {};
}

bool Authority::in_scope(std::string_view command, std::string_view value) const {
    std::vector<const ScopeValues*> scopes;
    if (auto it = grant_.global_scopes.find(std::string(group_of(command)));
        it != grant_.global_scopes.end())
        scopes.push_back(&it->second);
    if (auto it = grant_.command_scopes.find(std::string(command));
        it != grant_.command_scopes.end())
        scopes.push_back(&it->second);
    const auto any_match = [value](const std::vector<std::string>& patterns) {
        return std::ranges::any_of(patterns, [value](const std::string& pattern) {
            return matches_pattern(pattern, value);
        });
    };
    // A deny pattern in either the group scope or the command scope rejects the value. Otherwise
    // at least one allow pattern must match, so with no scope at all nothing is in scope.
    return std::ranges::none_of(scopes, [&](const ScopeValues* s) { return any_match(s->deny); }) &&
           std::ranges::any_of(scopes, [&](const ScopeValues* s) { return any_match(s->allow); });
}

}  // namespace shell
