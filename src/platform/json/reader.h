// Strict one-pass JSON reader. Every fault is reported once, as a description followed by
// " at line L column C" (see Error::text).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace json {

struct Error {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;

    // description + " at line L column C"
    std::string text() const;
};

// The largest number of arrays and objects open at once.
inline constexpr int MAX_DEPTH = 127;

// Reads one whole document into a value tree; only white space may follow the value.
std::expected<Value, Error> parse_value(std::string_view document);

}  // namespace json
