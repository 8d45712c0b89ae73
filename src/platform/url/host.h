// The host parser of the URL Standard: IPv6, IPv4, opaque hosts and domains (through UTS #46).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/url/parse_error.h"

namespace url {

// Parses a host and gives its serialization. is_opaque is true for URLs of non-special schemes.
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

}  // namespace url
