// Compact JSON writer: no white space, non-ASCII and "/" unescaped, control characters escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace json {

// Appends a JSON string literal (with its quotes) to out.
void write_string(std::string_view text, std::string& out);
void write_int(std::int64_t n, std::string& out);
void write_bool(bool b, std::string& out);
void write_null(std::string& out);

// Appends the compact text of a value; object keys come out in the tree's (byte) order.
void write(const Value& value, std::string& out);
std::string to_string(const Value& value);

}  // namespace json
