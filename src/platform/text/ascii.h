// ASCII character classes and case folding, as protocols and formats define them: digits, hex
// digits, letters, and names compared without regard to the case of their ASCII letters.
#pragma once

#include <algorithm>
#include <string_view>

namespace text {

constexpr bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hex digit of either case, or -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool is_ascii_hex_digit(char c) {
    return hex_digit_value(c) >= 0;
}

// A-Z folded to a-z; every other byte, UTF-8 ones included, stays as it is.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equality with ASCII letters compared case-insensitively, as schemes, header names and setting
// names are compared; every other byte must match exactly.
constexpr bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           same_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace text
