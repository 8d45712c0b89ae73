// BackendConfig::from_env over a controlled environment.
#include "products/backend/config.h"

#include <gtest/gtest.h>

#include <string>

#include "case_printing.h"
#include "environment_guard.h"

namespace {

using products::AppError;
using products::backend::BackendConfig;
using products::backend::DEFAULT_BACKEND_BASE_URL;
using support::PrintTo;

// setting is the value given to BACKEND_BASE_URL, where nullopt removes the variable; href is the
// base the parsed config must hold.
struct BaseCase {
    std::optional<std::string> setting;
    std::string href;  // empty: the default with its slash
    static constexpr auto key = &BaseCase::setting;
};

class BackendBaseSetting : public testing::TestWithParam<BaseCase> {};

TEST_P(BackendBaseSetting, GivesTheBase) {
    support::EnvironmentGuard environment;
    environment.set("BACKEND_BASE_URL", GetParam().setting);
    // The time-out variable is removed so that only the base setting decides whether from_env
    // succeeds.
    environment.set("BACKEND_TIMEOUT_SECS", std::nullopt);
    const auto config = BackendConfig::from_env();
    // On failure, the streamed fmt() text shows which configuration error came back.
    ASSERT_TRUE(config.has_value()) << config.error().fmt();
    // With no usable setting, the expected href is the default plus one slash, because the default
    // has no path (pinned by the next test).
    const std::string expected =
        GetParam().href.empty() ? std::string(DEFAULT_BACKEND_BASE_URL) + "/" : GetParam().href;
    EXPECT_EQ(config->base_url.href(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, BackendBaseSetting,
    testing::Values(BaseCase{std::nullopt, ""}, BaseCase{"", ""}, BaseCase{" \t  ", ""},
                    BaseCase{"\xC3\x28", ""},  // not UTF-8: unset
                    BaseCase{"  http://127.0.0.1:8080/shop \n", "http://127.0.0.1:8080/shop/"},
                    BaseCase{"http://127.0.0.1:8080/shop/", "http://127.0.0.1:8080/shop/"},
                    BaseCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
                    BaseCase{"http://127.0.0.1:8080/shop?x=1", "http://127.0.0.1:8080/shop?x=1/"},
                    BaseCase{"http://127.0.0.1:8080/shop#top", "http://127.0.0.1:8080/shop#top/"},
                    BaseCase{"\u00A0http://h.example/\u3000", "http://h.example/"}));

TEST(BackendBaseSetting, DefaultHasNoPathAndNoSlash) {
    EXPECT_TRUE(DEFAULT_BACKEND_BASE_URL.starts_with("https://"));
    EXPECT_FALSE(DEFAULT_BACKEND_BASE_URL.ends_with("/"));
    EXPECT_EQ(DEFAULT_BACKEND_BASE_URL.find('/', 8), std::string_view::npos);
}

// Text that is not an absolute URL is an error, not a fall-back to the default. The message is the
// URL parser's reason after a prefix naming the variable.
TEST(BackendBaseSetting, TextThatIsNoAbsoluteUrlFails) {
    const std::pair<const char*, const char*> cases[] = {
        {"api.vostrel.example", "invalid BACKEND_BASE_URL: relative URL without a base"},
        {"http://", "invalid BACKEND_BASE_URL: empty host"},
        {"http://127.0.0.1:99999", "invalid BACKEND_BASE_URL: invalid port number"},
    };
    for (const auto& [setting, message] : cases) {
        support::EnvironmentGuard environment;
        environment.set("BACKEND_BASE_URL", setting);
        const auto config = BackendConfig::from_env();
        ASSERT_FALSE(config.has_value()) << setting;
        EXPECT_EQ(config.error(), AppError(AppError::Kind::Configuration, message));
    }
}

// seconds is the expected count. 30 is the value that every unusable setting falls back to.
struct TimeoutCase {
    std::optional<std::string> setting;
    std::uint64_t seconds;
    static constexpr auto key = &TimeoutCase::setting;
};

class BackendTimeoutSetting : public testing::TestWithParam<TimeoutCase> {};

TEST_P(BackendTimeoutSetting, GivesTheSeconds) {
    support::EnvironmentGuard environment;
    environment.set("BACKEND_BASE_URL", std::nullopt);
    environment.set("BACKEND_TIMEOUT_SECS", GetParam().setting);
    const auto config = BackendConfig::from_env();
    ASSERT_TRUE(config.has_value()) << config.error().fmt();
    EXPECT_EQ(config->timeout.count(), GetParam().seconds)
        << GetParam().setting.value_or("<unset>");
}

// Accepted settings are ASCII digits with at most one leading plus and any number of leading
// zeros, up to the unsigned 64-bit maximum, and 0 is kept. Surrounding spaces, any minus sign, a
// bare sign, fractions, units, overflow past 18446744073709551615, non-ASCII digits and stray
// bytes all give 30 instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Settings, BackendTimeoutSetting,
    testing::Values(TimeoutCase{std::nullopt, 30}, TimeoutCase{"", 30}, TimeoutCase{"15", 15},
                    TimeoutCase{"+15", 15}, TimeoutCase{"0015", 15}, TimeoutCase{"0", 0},
                    TimeoutCase{"18446744073709551615", 18446744073709551615u},
                    TimeoutCase{"18446744073709551616", 30},
                    TimeoutCase{"99999999999999999999", 30}, TimeoutCase{" 15", 30},
                    TimeoutCase{"15 ", 30}, TimeoutCase{"-0", 30}, TimeoutCase{"-5", 30},
                    TimeoutCase{"+", 30}, TimeoutCase{"-", 30}, TimeoutCase{"++15", 30},
                    TimeoutCase{"1.5", 30}, TimeoutCase{"15s", 30},
                    TimeoutCase{"\u0661\u0665", 30},  // Arabic-Indic digits
                    TimeoutCase{"1\xFF", 30}));

}  // namespace
