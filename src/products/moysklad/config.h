// The MoySklad source's configuration: its built-in values, and the settings it takes from the
// environment at start-up.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace products::moysklad {

inline constexpr std::chrono::seconds MOYSKLAD_REQUEST_TIMEOUT{20};

// "https://<API host>/api/remap/1.2/", the host fixed when the program is built.
extern const std::string_view DEFAULT_MOYSKLAD_BASE_URL;
// "k-tagscope/0.1 (+<the maker's web address>)".
extern const std::string_view DEFAULT_MOYSKLAD_USER_AGENT;

struct MoySkladConfig {
    url::Url base_url;                 // parsed from a text ending in "/"
    std::optional<std::string> token;  // trimmed and not empty
    std::string user_agent;

    // Reads MOYSKLAD_BASE_URL, MOYSKLAD_TOKEN and MOYSKLAD_USER_AGENT; unusable values fall
    // back to the defaults silently. Ends the process (exit code 101) only when the built-in
    // base does not parse.
    static MoySkladConfig from_env();
};

}  // namespace products::moysklad
