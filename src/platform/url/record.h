// The URL record that the basic URL parser fills in; Url keeps it serialized.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url/parse_error.h"

namespace url {

struct Record {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host;  // serialized; "" is the empty host, nullopt no host
    std::optional<std::uint16_t> port;
    bool has_opaque_path = false;
    std::string opaque_path;        // when has_opaque_path
    std::vector<std::string> path;  // otherwise, the segments
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// The basic URL parser without a state override: input as an absolute URL or against base.
std::expected<Record, ParseError> parse_record(std::string_view input, const Record* base);

}  // namespace url
