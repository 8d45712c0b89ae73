// MoySkladClient::from_env over a controlled environment: the base, the token and the user agent.
#include <gtest/gtest.h>

#include <string>

#include "case_printing.h"
#include "environment_guard.h"
#include "loopback.h"
#include "products/moysklad/provider.h"
#include "run.h"

namespace {

using loopback::HttpServer;
using products::moysklad::DEFAULT_MOYSKLAD_BASE_URL;
using products::moysklad::DEFAULT_MOYSKLAD_USER_AGENT;
using products::moysklad::MoySkladClient;
using support::PrintTo;
using support::run_to_end;

// The three settings are made through environment, so from_env must run while it is still in
// scope. nullopt is passed straight to set for an unset variable.
MoySkladClient client_with(const std::optional<std::string>& base,
                           const std::optional<std::string>& token,
                           const std::optional<std::string>& user_agent) {
    support::EnvironmentGuard environment;
    environment.set("MOYSKLAD_BASE_URL", base);
    environment.set("MOYSKLAD_TOKEN", token);
    environment.set("MOYSKLAD_USER_AGENT", user_agent);
    return MoySkladClient::from_env();
}

// The trailing slash after the version lets relative paths such as entity/product resolve beneath
// 1.2 rather than replace it.
TEST(MoySkladDefaultBase, IsHttpsWithTheApiPath) {
    EXPECT_TRUE(DEFAULT_MOYSKLAD_BASE_URL.starts_with("https://"));
    EXPECT_TRUE(DEFAULT_MOYSKLAD_BASE_URL.ends_with("/api/remap/1.2/"));
}

// An empty href in a case stands for DEFAULT_MOYSKLAD_BASE_URL, since no case expects an empty
// base.
struct BaseCase {
    const char* name;
    std::optional<std::string> setting;
    std::string href;  // empty: the built-in base
};

class MoySkladBaseSetting : public testing::TestWithParam<BaseCase> {};

// Token and user agent are fixed, so only the base setting varies between cases.
TEST_P(MoySkladBaseSetting, GivesTheBase) {
    const auto client = client_with(GetParam().setting, "t", std::nullopt);
    EXPECT_EQ(client.base_url().href(),
              GetParam().href.empty() ? std::string(DEFAULT_MOYSKLAD_BASE_URL) : GetParam().href);
}

// An unset, empty or unparsable setting falls back to the built-in base rather than failing. So
// does a port above 65535 or bytes that are not UTF-8. A missing final slash is appended. A
// trailing space is not trimmed but percent-encoded. With a query, the appended slash ends up
// after "?x=1", so the path itself still lacks one.
INSTANTIATE_TEST_SUITE_P(
    Settings, MoySkladBaseSetting,
    testing::Values(BaseCase{"unset", std::nullopt, ""}, BaseCase{"empty", "", ""},
                    BaseCase{"no_url_at_all", "not a url", ""},
                    BaseCase{"bad_port", "http://h:99999/", ""},
                    BaseCase{"not_utf8", "http://h/\xFF", ""},
                    BaseCase{"slash_appended", "http://h/api/remap/1.2", "http://h/api/remap/1.2/"},
                    BaseCase{"slash_kept", "http://h/api/remap/1.2/", "http://h/api/remap/1.2/"},
                    BaseCase{"space_not_trimmed", "http://h/api/remap/1.2 ",
                             "http://h/api/remap/1.2%20/"},
                    BaseCase{"slash_goes_to_the_query", "http://h/api/remap/1.2?x=1",
                             "http://h/api/remap/1.2?x=1/"}),
    [](const testing::TestParamInfo<BaseCase>& info) { return std::string(info.param.name); });

// The server answers every request with an empty row list. Each case checks the path the client
// actually requests, which shows how entity/product resolves against the configured base.
TEST(MoySkladBaseSetting, RequestsJoinTheBaseAsConfigured) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        loopback::reply(response, 200, R"({"rows":[]})");
    });
    const std::pair<std::string, std::string> cases[] = {
        {"/api/remap/1.2", "/api/remap/1.2/entity/product"},
        {"/api/remap/1.2/", "/api/remap/1.2/entity/product"},
        {"/api/remap/1.2 ", "/api/remap/1.2%20/entity/product"},
        // The query took the slash, so the last path segment is replaced.
        {"/api/remap/1.2?x=1", "/api/remap/entity/product"},
    };
    // Each pass builds a fresh client. requests().back() is therefore the request of this pass.
    for (const auto& [path, target] : cases) {
        const auto client = client_with(server.origin() + path, "user:pass", std::nullopt);
        ASSERT_TRUE(run_to_end(client.search_products("x", 20)).has_value()) << path;
        const std::string seen = server.requests().back().target;
        // Cutting at the first '?' drops the search query the client adds. If there is no '?',
        // find returns npos and the whole target is kept.
        EXPECT_EQ(seen.substr(0, seen.find('?')), target) << path;
    }
}

// An unset, empty or whitespace-only token, or one with non-UTF-8 bytes, gives none. Trimming
// removes Unicode spaces such as U+2003 and U+3000 as well as ASCII ones, but keeps inner spaces,
// as "tok en" shows.
TEST(MoySkladTokenSetting, IsTrimmedAndBlankMeansNone) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\n\t", std::nullopt},
        {"\xFFtok", std::nullopt},
        {"  tok en \r\n", "tok en"},
        {"\u2003Bearer x\u3000", "Bearer x"},
    };
    for (const auto& [setting, token] : cases) {
        // value_or labels the unset case in a failure message, where there is no string to print.
        EXPECT_EQ(client_with(std::nullopt, setting, std::nullopt).token(), token)
            << setting.value_or("<unset>");
    }
}

// An empty sent value stands for DEFAULT_MOYSKLAD_USER_AGENT.
struct AgentCase {
    const char* name;
    std::optional<std::string> setting;
    std::string sent;  // empty: the built-in user agent
};

class MoySkladUserAgentSetting : public testing::TestWithParam<AgentCase> {};

// Exactly one User-Agent value must arrive, so a fallback replaces the setting and never adds a
// second header.
TEST_P(MoySkladUserAgentSetting, IsSentOrFallsBack) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        loopback::reply(response, 200, R"({"rows":[]})");
    });
    // A token is set so that the request goes out; the user agent can only be checked on a request
    // the server received.
    const auto client = client_with(server.origin() + "/", "user:pass", GetParam().setting);
    ASSERT_TRUE(run_to_end(client.search_products("x", 20)).has_value());
    const std::string expected =
        GetParam().sent.empty() ? std::string(DEFAULT_MOYSKLAD_USER_AGENT) : GetParam().sent;
    EXPECT_EQ(server.requests().at(0).header_values("User-Agent"),
              std::vector<std::string>{expected});
}

// The setting is trimmed. Any control character inside it, such as line feed, 0x01, 0x1F or 0x7F,
// or bytes that are not UTF-8, make the whole value fall back to the default. A tab inside is
// kept, and non-ASCII UTF-8 text is sent unchanged.
INSTANTIATE_TEST_SUITE_P(
    Settings, MoySkladUserAgentSetting,
    testing::Values(AgentCase{"unset", std::nullopt, ""}, AgentCase{"blank", "   ", ""},
                    AgentCase{"trimmed", "  shop-station/2 \n", "shop-station/2"},
                    AgentCase{"line_feed_inside", "shop\nstation", ""},
                    AgentCase{"control_inside", "shop\x01", ""},
                    AgentCase{"last_control_inside", "shop\x1F", ""},
                    AgentCase{"delete_inside", "shop\x7F", ""},
                    AgentCase{"tab_inside", "shop\tstation", "shop\tstation"},
                    AgentCase{"cyrillic", "Касса №1", "Касса №1"},
                    AgentCase{"not_utf8", "shop\xFF", ""}),
    [](const testing::TestParamInfo<AgentCase>& info) { return std::string(info.param.name); });

}  // namespace
