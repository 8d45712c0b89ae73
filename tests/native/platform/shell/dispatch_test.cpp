/*
 * Tests how Dispatcher routes a call. Names beginning "plugin:" are checked against an Authority
 * built from the grant for window main and run by the built-in app, window, event and opener
 * commands, or refused. Any other name goes to the program's CommandHandler, whose boolean tells
 * whether it took the call; if not, the answer is "Command X not found". FakeEngine answers window
 * queries with fixed values and counts held-key releases. Each send builds a fresh Authority, set
 * of built-ins and Dispatcher from the fixture, then returns what the RecordingReply saw.
 */
#include "platform/shell/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/shell/opener.h"
#include "recording_reply.h"

namespace {

using namespace shell;

// Records how a call was answered.
class FakeEngine final : public Engine {
  public:
    // Counts release_held_keys_impl calls; the emit test resets it before each case.
    int releases = 0;

  protected:
    void add_init_script_impl(std::string_view) override {}
    void set_call_sink_impl(CallSink) override {}
    void navigate_impl(std::string_view) override {}
    int run_impl() override { return 0; }
    void release_held_keys_impl() override { ++releases; }
    std::string title_impl() const override { return "k-tagscope"; }
    PhysicalSize inner_size_impl() const override { return {800, 600}; }
    PhysicalSize outer_size_impl() const override { return {802, 630}; }
    PhysicalPosition inner_position_impl() const override { return {11, -3}; }
    PhysicalPosition outer_position_impl() const override { return {10, -30}; }
    double scale_factor_impl() const override { return 1.5; }
    WindowState state_impl() const override {
        return WindowState{.focused = true,
                           .visible = true,
                           .decorated = true,
                           .resizable = true,
                           .closable = true,
                           .enabled = true};
    }
};

// A grant entry that applies to window main and to no webview.
ResolvedCommand main_window() {
    return ResolvedCommand{.windows = {"main"}, .webviews = {}};
}

class DispatchTest : public ::testing::Test {
  protected:
    // Every listed plugin name is granted for main. scale_factor is granted only for a window
    // named other, so main must be refused it. The opener scope allows mailto, tel, http and https
    // patterns.
    DispatchTest() {
        context.identity.product_name = "k-tagscope";
        context.identity.version = "0.1.0";
        context.identity.identifier = "xq.vostrel.k-tagscope";
        window.label = "main";
        for (const char* name :
             {"plugin:window|title", "plugin:window|inner_size", "plugin:window|is_focused",
              "plugin:window|is_maximizable", "plugin:app|name", "plugin:app|version",
              "plugin:app|identifier", "plugin:app|deskshell_version", "plugin:opener|open_url",
              "plugin:opener|reveal_item_in_dir", "plugin:tray|new", "plugin:event|emit"}) {
            context.grant.allowed_commands[name] = {main_window()};
        }
        context.grant.allowed_commands["plugin:window|scale_factor"] = {
            ResolvedCommand{.windows = {"other"}, .webviews = {}}};
        context.grant.global_scopes["opener"] =
            ScopeValues{.allow = {"mailto:*", "tel:*", "http://*", "https://*"}, .deny = {}};
    }

    // Dispatches one call and gives its answers; handled tells what the handler saw.
    std::vector<std::string> send(const std::string& command, json::Value args = json::Object{}) {
        // Rebuilt for every send, so grants changed on context after construction take effect on
        // the next call.
        authority = Authority(context.grant);
        BuiltinCommands builtins = app_and_window_commands(context, window, engine);
        add_event_commands(builtins, engine);
        // The launcher records every address it is given and fails any address containing "fail".
        // This shows whether the scope check let a call through and what happens when the launch
        // itself fails.
        add_opener_commands(builtins, authority,
                            [this](const std::string& url) -> std::expected<void, std::string> {
                                launched.push_back(url);
                                if (url.find("fail") != std::string::npos) {
                                    return std::unexpected("no handler for this address");
                                }
                                return {};
                            });
        Dispatcher dispatcher(
            authority, window.label, std::move(builtins),
            [this](InvokeRequest request) {
                handled.push_back(request.command);
                seen_state = request.state;
                if (request.command != "search_products") return false;
                request.reply->resolve("[]");
                return true;
            },
            state);
        auto reply = std::make_shared<support::RecordingReply>();
        dispatcher.dispatch(BridgeCall{.command = command, .payload = std::move(args)}, reply);
        return reply->lines();
    }

    Context context;
    Authority authority{ResolvedGrant{}};
    WindowConfig window;
    FakeEngine engine;
    StateStore state;
    std::vector<std::string> handled;
    std::vector<std::string> launched;
    const StateStore* seen_state = nullptr;
};

TEST_F(DispatchTest, PluginNamesGoThroughTheAuthority) {
    struct Case {
        std::string command;
        std::string answer;
    };
    // The resolved values come from FakeEngine and context.identity. Refusals cover a name never
    // granted, one granted only for another window, one no group lists, and the bare prefix
    // "plugin:". tray|new and reveal_item_in_dir are granted but have no built-in, so they get
    // their own refusal instead of silently resolving.
    const Case cases[] = {
        {"plugin:window|title", R"(resolve "k-tagscope")"},
        {"plugin:window|inner_size", R"(resolve {"height":600,"width":800})"},
        {"plugin:window|is_focused", "resolve true"},
        {"plugin:window|is_maximizable", "resolve true"},
        {"plugin:app|name", R"(resolve "k-tagscope")"},
        {"plugin:app|version", R"(resolve "0.1.0")"},
        {"plugin:app|identifier", R"(resolve "xq.vostrel.k-tagscope")"},
        {"plugin:app|deskshell_version", R"(resolve "0.1.0")"},
        // Not granted at all, granted for another window only, or a name no group has.
        {"plugin:window|set_title",
         R"(reject "command plugin:window|set_title is not allowed on window main")"},
        {"plugin:window|scale_factor",
         R"(reject "command plugin:window|scale_factor is not allowed on window main")"},
        {"plugin:opener|open_path",
         R"(reject "command plugin:opener|open_path is not allowed on window main")"},
        {"plugin:", R"(reject "command plugin: is not allowed on window main")"},
        // Granted, but this shell has no such command: refused, never ignored.
        {"plugin:tray|new",
         R"(reject "plugin:tray|new is granted but this shell does not offer it")"},
        {"plugin:opener|reveal_item_in_dir",
         R"(reject "plugin:opener|reveal_item_in_dir is granted but this shell does not offer it")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(send(c.command), std::vector<std::string>{c.answer}) << c.command;
    }
    EXPECT_TRUE(handled.empty()) << "plugin names never reach the command handler";
}

// The page's keys-ready event lets the engine hand on the strokes it held; any other event
// reaches no one, and a name that is no event name is refused.
TEST_F(DispatchTest, EmittedEventsReachTheShellsOwnListenerOnly) {
    struct Case {
        json::Value args;
        std::string answer;
        int releases;
    };
    const std::string bad_name =
        R"(reject "invalid event name: expected letters, digits and the characters -, /, : and _")";
    const Case cases[] = {
        {json::Object{{"event", json::Value("deskshell://keys-ready")}}, "resolve null", 1},
        {json::Object{{"event", json::Value("deskshell://keys-ready")},
                      {"payload", json::Value(json::Object{})}},
         "resolve null", 1},
        {json::Object{{"event", json::Value("deskshell://keys-ready-soon")}}, "resolve null", 0},
        {json::Object{{"event", json::Value("page-ready")}}, "resolve null", 0},
        {json::Object{{"event", json::Value("deskshell://keys ready")}}, bad_name, 0},
        {json::Object{{"event", json::Value("")}}, bad_name, 0},
        {json::Object{{"event", json::Value(std::uint64_t{1})}}, bad_name, 0},
        {json::Object{}, bad_name, 0},
        {json::Value(json::Array{}), bad_name, 0},
    };
    for (const Case& c : cases) {
        engine.releases = 0;
        EXPECT_EQ(send("plugin:event|emit", c.args), std::vector<std::string>{c.answer})
            << json::to_string(c.args);
        EXPECT_EQ(engine.releases, c.releases) << json::to_string(c.args);
    }
    EXPECT_TRUE(handled.empty());
}

// Names that are not "plugin:" names reach the handler even when they only look close, as
// "Search_products", "plugin" and "" do. Only search_products is taken. seen_state shows the
// handler gets the dispatcher's own store by address.
TEST_F(DispatchTest, OtherNamesGoToTheHandler) {
    EXPECT_EQ(send("search_products"), std::vector<std::string>{"resolve []"});
    EXPECT_EQ(seen_state, &state);
    EXPECT_EQ(send("Search_products"),
              std::vector<std::string>{R"(reject "Command Search_products not found")"});
    EXPECT_EQ(send("plugin"), std::vector<std::string>{R"(reject "Command plugin not found")"});
    EXPECT_EQ(send(""), std::vector<std::string>{R"(reject "Command  not found")"});
    EXPECT_EQ(handled,
              (std::vector<std::string>{"search_products", "Search_products", "plugin", ""}));
}

TEST_F(DispatchTest, WindowCommandsAnswerForTheirOwnWindowOnly) {
    // The label argument must name this dispatcher's window. Another label is answered with window
    // not found rather than with this window's title.
    EXPECT_EQ(send("plugin:window|title", json::Object{{"label", json::Value("main")}}),
              std::vector<std::string>{R"(resolve "k-tagscope")"});
    EXPECT_EQ(send("plugin:window|title", json::Object{{"label", json::Value("settings")}}),
              std::vector<std::string>{R"(reject "window not found: settings")"});
}

TEST_F(DispatchTest, OpenerOpensOnlyAddressesInItsScope) {
    struct Case {
        std::string url;
        std::string answer;
        bool launched;
    };
    // An allowed address is passed to the launcher, and a launcher failure comes back as the
    // rejection text. A file or javascript address, or a scheme like HTTP-ish that matches no
    // pattern, is refused before the launcher is called.
    const Case cases[] = {
        {"mailto:shop@example.com", "resolve null", true},
        {"tel:+74951234567", "resolve null", true},
        {"http://example.com/a?b", "resolve null", true},
        {"https://example.com/", "resolve null", true},
        {"https://fail.example/", R"(reject "no handler for this address")", true},
        {"file:///etc/passwd", R"(reject "Not allowed to open url file:///etc/passwd")", false},
        {"javascript:alert(1)", R"~(reject "Not allowed to open url javascript:alert(1)")~", false},
        {"HTTP-ish:x", R"(reject "Not allowed to open url HTTP-ish:x")", false},
    };
    for (const Case& c : cases) {
        launched.clear();
        EXPECT_EQ(send("plugin:opener|open_url", json::Object{{"url", json::Value(c.url)}}),
                  std::vector<std::string>{c.answer})
            << c.url;
        EXPECT_EQ(launched.size(), c.launched ? 1u : 0u) << c.url;
    }
    // A missing url is an argument error, and asking for a chosen program is refused even for an
    // allowed address.
    EXPECT_EQ(send("plugin:opener|open_url", json::Object{}),
              std::vector<std::string>{
                  R"(reject "invalid args `url` for command `open_url`: expected a string")"});
    EXPECT_EQ(
        send("plugin:opener|open_url", json::Object{{"url", json::Value("https://example.com/")},
                                                    {"with", json::Value("firefox")}}),
        std::vector<std::string>{R"(reject "opening with a chosen program is not supported")"});
}

// With no built-ins and an empty CommandHandler, any program command is answered not found instead
// of going unanswered.
TEST(DispatchNoHandler, EveryProgramCommandIsNotFound) {
    StateStore state;
    Authority authority{ResolvedGrant{}};
    Dispatcher dispatcher(authority, "main", {}, CommandHandler{}, state);
    auto reply = std::make_shared<support::RecordingReply>();
    dispatcher.dispatch(
        BridgeCall{.command = "get_product_by_barcode", .payload = json::Value(json::Object{})},
        reply);
    EXPECT_EQ(reply->lines(),
              std::vector<std::string>{R"(reject "Command get_product_by_barcode not found")"});
}

}  // namespace
