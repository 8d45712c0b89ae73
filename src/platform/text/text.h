// Text helpers over UTF-8: Unicode white space, validation, lossy decoding, upper-casing, Base64.
#pragma once

#include <string>
#include <string_view>

namespace text {

// True for the code points with the Unicode White_Space property (not U+200B, not U+FEFF).
bool is_white_space(char32_t code_point);

// Removes White_Space characters from both ends. The input is read as UTF-8; bytes that do not
// form a valid sequence are never treated as white space and stay where they are.
std::string_view trim_white_space(std::string_view input);

// Removes every White_Space character, wherever it stands.
std::string remove_white_space(std::string_view input);

bool is_valid_utf8(std::string_view input);

// Decodes UTF-8, putting U+FFFD in place of each maximal invalid subsequence.
std::string decode_utf8_lossy(std::string_view input);

// Full Unicode upper-case mapping (one character may become several: ß gives SS).
std::string to_upper(std::string_view input);

// Standard Base64 alphabet with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace text
