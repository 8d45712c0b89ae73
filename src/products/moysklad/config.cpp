/*
 * Builds the service configuration from three environment settings at start-up. Each setting is
 * checked on its own: a user agent or token that cannot be used is dropped and a built-in value is
 * used in its place. A base address that does not parse falls back to the built-in address. The
 * process ends only when that built-in address itself fails to parse.
 */
#include "products/moysklad/config.h"

#include <string>

#include "platform/http/message.h"
#include "platform/text/text.h"
#include "products/environment.h"

namespace products::moysklad {

// The host and web address come from build-time macros, so these texts are fixed when the program
// is compiled.
const std::string_view DEFAULT_MOYSKLAD_BASE_URL =
    "https://" KTS_MOYSKLAD_API_HOST "/api/remap/1.2/";
const std::string_view DEFAULT_MOYSKLAD_USER_AGENT = "k-tagscope/0.1 (+" KTS_MAKER_WEB_ADDRESS ")";

namespace {

std::string choose_user_agent() {
    if (const auto configured = read_environment_text("MOYSKLAD_USER_AGENT")) {
        const std::string_view trimmed = text::trim_white_space(*configured);
        // A value that is empty after trimming, or that is not a valid header value, gives the
        // default instead of a start-up failure.
        if (!trimmed.empty() && http::is_valid_header_value(trimmed)) return std::string(trimmed);
    }
    return std::string(DEFAULT_MOYSKLAD_USER_AGENT);
}

url::Url choose_base_url() {
    // Untrimmed on purpose: a stray space stays part of the path, as the setting was written.
    std::string base_text(
        read_environment_text("MOYSKLAD_BASE_URL").value_or(DEFAULT_MOYSKLAD_BASE_URL));
    // Without the slash, joining "entity/product" would replace the base's last segment.
    if (!base_text.ends_with('/')) base_text += '/';
    if (auto parsed = url::Url::parse(base_text)) return *std::move(parsed);
    auto fallback = url::Url::parse(DEFAULT_MOYSKLAD_BASE_URL);
    if (!fallback)
        exit_start_up_failure("default base url is valid", url::to_string(fallback.error()));
    return *std::move(fallback);
}

}  // namespace

MoySkladConfig MoySkladConfig::from_env() {
    url::Url base_url = choose_base_url();

    std::optional<std::string> token;
    if (const auto configured = read_environment_text("MOYSKLAD_TOKEN")) {
        const std::string_view trimmed = text::trim_white_space(*configured);
        // A token that is only white space is the same as an unset token; send_authorized later
        // reports it as a configuration error.
        if (!trimmed.empty()) token.emplace(trimmed);
    }

    return MoySkladConfig{std::move(base_url), std::move(token), choose_user_agent()};
}

}  // namespace products::moysklad
