/*
 * Checks the permission manifests and the resolved grant held by the app manifest, and the
 * shell::Authority that answers command and scope questions from a grant. Most tests read through
 * manifests() and grant(), which both return views of the one manifest the fixture builds, while a
 * few assemble a small ResolvedGrant by hand to isolate a single rule. commands_of and kebab
 * derive the identifiers each command is expected to carry. The Authority tests then run calls
 * through check and in_scope, and the last test pins the wildcard rule of matches_pattern that
 * window labels and scope values rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "fixture.h"
#include "platform/shell/authority.h"

namespace {

using shell::ResolvedCommand;

// Returns a reference into the fixture's static manifest, so every test reads the same map and
// nothing is rebuilt per test.
const auto& manifests() {
    return manifest_test::app_manifest().permission_manifests;
}
const shell::ResolvedGrant& grant() {
    return manifest_test::app_manifest().grant;
}

// Gathers every command named by any permission of a manifest, allowed or denied; the set folds
// the repeats, since each command turns up once in its allow permission and once in its deny
// permission.
std::set<std::string> commands_of(const shell::PermissionManifest& manifest) {
    std::set<std::string> commands;
    for (const auto& [id, permission] : manifest.permissions) {
        commands.insert(permission.allow_commands.begin(), permission.allow_commands.end());
        commands.insert(permission.deny_commands.begin(), permission.deny_commands.end());
    }
    return commands;
}

// Turns a command into the form used in permission identifiers, e.g. "remove_at" becomes
// "remove-at", whose permissions are "allow-remove-at" and "deny-remove-at".
std::string kebab(std::string command) {
    std::ranges::replace(command, '_', '-');
    return command;
}

// One expected row per manifest: distinct commands, number of permissions and length of the
// default set.
struct ManifestShape {
    const char* name;
    std::size_t commands;
    std::size_t permissions;
    std::size_t default_set;
};

// Each group with commands has twice as many permissions as commands (one allow, one deny), except
// opener: 3 commands give 6 permissions plus allow-default-urls, so 7. The core group has no
// permissions but a default set of nine; the permission counts sum to
// 0+28+8+10+44+16+2+22+36+152+7 = 325.
TEST(PermissionManifests, HoldTheElevenGroupsWithTheirCommandsAndDefaultSets) {
    const ManifestShape shapes[] = {
        {"core", 0, 0, 9},           {"core:app", 14, 28, 7},
        {"core:event", 4, 8, 4},     {"core:image", 5, 10, 5},
        {"core:menu", 22, 44, 22},   {"core:path", 8, 16, 8},
        {"core:resources", 1, 2, 1}, {"core:tray", 11, 22, 11},
        {"core:webview", 18, 36, 4}, {"core:window", 76, 152, 26},
        {"opener", 3, 7, 3},
    };
    // Asserted first so that the loop below, which looks up only the listed names, also proves
    // there are no extra groups.
    ASSERT_EQ(manifests().size(), std::size(shapes));
    std::size_t total = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Asserted so that at() on the next line is never reached for a missing group.
        ASSERT_TRUE(manifests().contains(shape.name));
        const auto& manifest = manifests().at(shape.name);
        EXPECT_EQ(manifest.name, shape.name);
        EXPECT_EQ(commands_of(manifest).size(), shape.commands);
        EXPECT_EQ(manifest.permissions.size(), shape.permissions);
        EXPECT_EQ(manifest.default_set.size(), shape.default_set);
        total += manifest.permissions.size();
    }
    EXPECT_EQ(total, 325u);
}

TEST(PermissionManifests, GiveEveryCommandOneAllowAndOneDenyPermission) {
    for (const auto& [name, manifest] : manifests()) {
        for (const std::string& command : commands_of(manifest)) {
            SCOPED_TRACE(name + " " + command);
            // at() throws when the permission is absent, which gtest reports as a failure of this
            // test.
            const auto& allow = manifest.permissions.at("allow-" + kebab(command));
            EXPECT_EQ(allow.identifier, "allow-" + kebab(command));
            EXPECT_EQ(allow.allow_commands, std::vector<std::string>{command});
            EXPECT_TRUE(allow.deny_commands.empty());
            // Per-command permissions carry no scope; only allow-default-urls in opener has one.
            EXPECT_FALSE(allow.scope.has_value());
            const auto& deny = manifest.permissions.at("deny-" + kebab(command));
            EXPECT_EQ(deny.identifier, "deny-" + kebab(command));
            EXPECT_TRUE(deny.allow_commands.empty());
            EXPECT_EQ(deny.deny_commands, std::vector<std::string>{command});
            EXPECT_FALSE(deny.scope.has_value());
        }
    }
}

// Compared as a vector, so the order of the nine group defaults is part of what is checked.
TEST(PermissionManifests, ComposeTheCoreDefaultOfTheNineGroupDefaults) {
    EXPECT_EQ(manifests().at("core").default_set,
              (std::vector<std::string>{
                  "core:path:default", "core:event:default", "core:window:default",
                  "core:webview:default", "core:app:default", "core:image:default",
                  "core:resources:default", "core:menu:default", "core:tray:default"}));
}

// The opener default set names three of its seven permissions and leaves out allow-open-path;
// allow-default-urls grants no command and only supplies the URL scope.
TEST(PermissionManifests, LeaveOpenPathOutOfTheOpenerDefaultAndScopeTheDefaultUrls) {
    const auto& opener = manifests().at("opener");
    EXPECT_EQ(opener.default_set,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
    const auto& urls = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allow_commands.empty());
    EXPECT_TRUE(urls.deny_commands.empty());
    ASSERT_TRUE(urls.scope.has_value());
    EXPECT_EQ(urls.scope->allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(urls.scope->deny.empty());
}

// The expected keys take the form "plugin:<group>|<command>", with no "core:" prefix. The counts
// per group (7+4+5+22+2+8+1+11+4+26) sum to 90, and each matches the size of that group's default
// set, with the opener's scope-only permission not counted.
TEST(ResolvedGrant, AllowsExactlyTheNinetyCommandsOfTheTwoDefaultSets) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"app",
         {"bundle_type", "deskshell_version", "identifier", "name", "register_listener",
          "remove_listener", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "theme",
          "title"}},
    };
    std::set<std::string> keys;
    for (const auto& [group, commands] : expected)
        for (const auto& command : commands) keys.insert("plugin:" + group + "|" + command);
    // Guards the table itself: a duplicate or a misspelt entry would change the count before the
    // grant is compared.
    ASSERT_EQ(keys.size(), 90u);

    std::set<std::string> allowed;
    // Every granted key must hold exactly one record, limited to window "main", with no webview
    // and a local context.
    for (const auto& [key, records] : grant().allowed_commands) {
        allowed.insert(key);
        SCOPED_TRACE(key);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].windows, std::vector<std::string>{"main"});
        EXPECT_TRUE(records[0].webviews.empty());
        EXPECT_EQ(records[0].context, ResolvedCommand::Context::Local);
    }
    // Set equality proves both that nothing is missing and that nothing beyond the default sets
    // was granted.
    EXPECT_EQ(allowed, keys);
}

TEST(ResolvedGrant, DeniesNothingAndScopesOnlyTheOpenerGlobally) {
    EXPECT_TRUE(grant().denied_commands.empty());
    EXPECT_TRUE(grant().command_scopes.empty());
    ASSERT_EQ(grant().global_scopes.size(), 1u);
    // The scope is keyed by the plugin name "opener", not by a command, and repeats the
    // allow-default-urls patterns in order.
    const auto& opener = grant().global_scopes.at("opener");
    EXPECT_EQ(opener.allow,
              (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(opener.deny.empty());
}

// One call to check: the command key, the calling window, the context, and the expected refusal
// text.
struct CallCase {
    const char* command;
    const char* window;
    ResolvedCommand::Context context;
    const char* refusal;  // nullptr when the call is allowed
};

// Refusals cover a command outside the default sets, a window other than "main", a remote context,
// a group name differing only in case, and a key without the plugin prefix. All of these use the
// same "not allowed on window" wording.
TEST(Authority, RunsOnlyGrantedCommandsFromTheMainWindowsOwnDocuments) {
    const shell::Authority authority(grant());
    constexpr auto local = ResolvedCommand::Context::Local;
    const CallCase cases[] = {
        {"plugin:window|title", "main", local, nullptr},
        {"plugin:window|inner_size", "main", local, nullptr},
        {"plugin:app|version", "main", local, nullptr},
        {"plugin:opener|open_url", "main", local, nullptr},
        {"plugin:window|set_title", "main", local,
         "command plugin:window|set_title is not allowed on window main"},
        {"plugin:window|close", "main", local,
         "command plugin:window|close is not allowed on window main"},
        {"plugin:opener|open_path", "main", local,
         "command plugin:opener|open_path is not allowed on window main"},
        {"plugin:webview|print", "main", local,
         "command plugin:webview|print is not allowed on window main"},
        {"plugin:window|title", "settings", local,
         "command plugin:window|title is not allowed on window settings"},
        {"plugin:window|title", "main", ResolvedCommand::Context::Remote,
         "command plugin:window|title is not allowed on window main"},
        {"plugin:Window|title", "main", local,
         "command plugin:Window|title is not allowed on window main"},
        {"search_products", "main", local, "command search_products is not allowed on window main"},
    };
    for (const auto& [command, window, context, refusal] : cases) {
        SCOPED_TRACE(command + std::string(" from ") + window);
        // The origin is built from the window label given twice plus the context; a result with a
        // value means the call may run, and an error carries the refusal text.
        const auto result = authority.check(command, {window, window, context});
        if (refusal == nullptr) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), refusal);
        }
    }
}

// The same record for close is both allowed and denied, and the denial wins with its own "is
// denied" wording; title is granted through the pattern "ma*", which still matches window "main".
TEST(Authority, LetsADenialOutweighAGrant) {
    shell::ResolvedGrant both;
    const ResolvedCommand main_window{{"main"}, {}, ResolvedCommand::Context::Local};
    both.allowed_commands["plugin:window|close"] = {main_window};
    both.denied_commands["plugin:window|close"] = {main_window};
    both.allowed_commands["plugin:window|title"] = {{{"ma*"}, {}, ResolvedCommand::Context::Local}};
    const shell::Authority authority(both);
    const auto refused = authority.check("plugin:window|close", {"main", "main"});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "command plugin:window|close is denied on window main");
    EXPECT_TRUE(authority.check("plugin:window|title", {"main", "main"}).has_value());
}

// in_scope checks a value against the scope that applies to a command, here the opener's global
// allow list. "mailto" fails because "mailto:*" needs the colon, and the empty string matches none
// of the four patterns.
TEST(Authority, KeepsOpenUrlWithinTheFourDefaultSchemes) {
    const shell::Authority authority(grant());
    const std::pair<const char*, bool> cases[] = {
        {"mailto:shop@example.com", true},
        {"tel:+420123456789", true},
        {"http://example.com/", true},
        {"https://example.com/catalogue?item=1#top", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://example.com/", false},
        {"app://localhost/index.html", false},
        {"mailto", false},
        {"", false},
    };
    for (const auto& [url, in_scope] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(authority.in_scope("plugin:opener|open_url", url), in_scope);
    }
    // A command with no scope of its own or of its plugin reports nothing as in scope.
    EXPECT_FALSE(authority.in_scope("plugin:window|title", "https://example.com/"));
}

// The global opener scope allows any https URL, and a command scope for open_url only denies one
// host. The deny still wins for open_url, while reveal_item_in_dir, which sees only the global
// scope, accepts the same URL.
TEST(Authority, LetsADeniedScopeValueOutweighAnAllowedOne) {
    shell::ResolvedGrant scoped;
    scoped.global_scopes["opener"] = {{"https://*"}, {}};
    scoped.command_scopes["plugin:opener|open_url"] = {{}, {"https://tracker.example/*"}};
    const shell::Authority authority(scoped);
    EXPECT_TRUE(authority.in_scope("plugin:opener|open_url", "https://example.com/"));
    EXPECT_FALSE(authority.in_scope("plugin:opener|open_url", "https://tracker.example/x"));
    EXPECT_TRUE(
        authority.in_scope("plugin:opener|reveal_item_in_dir", "https://tracker.example/x"));
}

// A star matches any run of characters, including none; every other character, "?" included, must
// match exactly and case-sensitively. An empty pattern matches only empty text.
TEST(MatchesPattern, TakesTheStarForAnyTextAndEverythingElseLiterally) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},
        {"main", "main2", false},
        {"main", "Main", false},
        {"*", "", true},
        {"*", "anything", true},
        {"mailto:*", "mailto:", true},
        {"http://*", "https://x", false},
        {"http://*", "HTTP://x", false},
        {"a*c", "abc", true},
        {"a*c", "ac", true},
        {"a*c", "abcd", false},
        {"a*b*c", "axbxbxc", true},
        {"a*b*c", "axbxbx", false},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
        {"?", "x", false},
    };
    for (const auto& [pattern, text, matches] : cases) {
        SCOPED_TRACE(std::string(pattern) + " ~ " + text);
        EXPECT_EQ(shell::matches_pattern(pattern, text), matches);
    }
}

}  // namespace
