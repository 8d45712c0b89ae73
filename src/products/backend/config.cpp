#include "products/backend/config.h"

#include <limits>
#include <optional>
#include <string>

#include "platform/text/text.h"
#include "products/environment.h"

namespace products::backend {

const std::string_view DEFAULT_BACKEND_BASE_URL = KTS_DEFAULT_BACKEND_BASE_URL;

namespace {

// An optional "+" and ASCII digits that fit 64 bits; anything else, and no value, is the
// default. Nothing is trimmed.
std::uint64_t parse_timeout_secs(std::optional<std::string_view> setting) {
    if (!setting) return DEFAULT_BACKEND_TIMEOUT_SECS;
    std::string_view digits = *setting;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return DEFAULT_BACKEND_TIMEOUT_SECS;
    std::uint64_t seconds = 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (const char c : digits) {
        if (c < '0' || c > '9') return DEFAULT_BACKEND_TIMEOUT_SECS;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (seconds > (largest - digit) / 10) return DEFAULT_BACKEND_TIMEOUT_SECS;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

}  // namespace

Result<BackendConfig> BackendConfig::from_env() {
    std::string base_text(DEFAULT_BACKEND_BASE_URL);
    if (const auto configured = read_environment_text("BACKEND_BASE_URL")) {
        const std::string_view trimmed = text::trim_white_space(*configured);
        if (!trimmed.empty()) base_text = trimmed;
    }
    // Relative request paths are resolved inside the base's last segment, never in place of it.
    if (!base_text.ends_with('/')) base_text += '/';
    auto base_url = url::Url::parse(base_text);
    if (!base_url) {
        return std::unexpected(
            AppError(AppError::Kind::Configuration,
                     "invalid BACKEND_BASE_URL: " + std::string(url::to_string(base_url.error()))));
    }
    const Seconds timeout{parse_timeout_secs(read_environment_text("BACKEND_TIMEOUT_SECS"))};
    return BackendConfig{*std::move(base_url), timeout};
}

}  // namespace products::backend
