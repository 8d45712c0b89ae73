// The maker's backend source: its configuration from the environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/url/url.h"
#include "products/provider.h"

namespace products::backend {

// The built-in address, fixed when the program is built: https, the backend's host, no path.
extern const std::string_view DEFAULT_BACKEND_BASE_URL;
inline constexpr std::uint64_t DEFAULT_BACKEND_TIMEOUT_SECS = 30;

// Whole seconds, unsigned: the largest 64-bit count is a valid setting.
using Seconds = std::chrono::duration<std::uint64_t>;

struct BackendConfig {
    url::Url base_url;  // parsed from a text ending in "/"
    Seconds timeout{DEFAULT_BACKEND_TIMEOUT_SECS};

    // Reads BACKEND_BASE_URL, then BACKEND_TIMEOUT_SECS. Only the base address can fail.
    static Result<BackendConfig> from_env();
};

}  // namespace products::backend
