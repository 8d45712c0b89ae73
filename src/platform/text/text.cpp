#include "platform/text/text.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace text {
namespace {

// One step of a UTF-8 scan: a well-formed character, or the maximal subpart of an ill-formed
// sequence (the bytes that could still have begun a valid one), which is at least one byte.
struct Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// ICU's UTF-8 stepping follows the same maximal-subpart rule. A character takes at most four
// bytes and an ill-formed subpart at most three, so the window keeps ICU's 32-bit offsets small
// whatever the size of the text.
Step decode_at(std::string_view input, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data() + at);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(input.size() - at, 4));
    std::int32_t length = 0;
    UChar32 code_point = 0;
    U8_NEXT(bytes, length, window, code_point);
    if (code_point < 0) return {0, static_cast<std::size_t>(length), false};
    return {static_cast<char32_t>(code_point), static_cast<std::size_t>(length), true};
}

bool is_white_space_step(const Step& step) {
    return step.valid && is_white_space(step.code_point);
}

}  // namespace

bool is_white_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view input) {
    std::size_t begin = input.size();
    std::size_t end = 0;
    for (std::size_t at = 0; at < input.size();) {
        const Step step = decode_at(input, at);
        if (!is_white_space_step(step)) {
            begin = std::min(begin, at);
            end = at + step.length;
        }
        at += step.length;
    }
    if (begin >= end) return input.substr(0, 0);
    return input.substr(begin, end - begin);
}

std::string remove_white_space(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        const Step step = decode_at(input, at);
        if (!is_white_space_step(step)) out.append(input.substr(at, step.length));
        at += step.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view input) {
    for (std::size_t at = 0; at < input.size();) {
        const Step step = decode_at(input, at);
        if (!step.valid) return false;
        at += step.length;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view input) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(input.size());
    for (std::size_t at = 0; at < input.size();) {
        const Step step = decode_at(input, at);
        out.append(step.valid ? input.substr(at, step.length) : replacement);
        at += step.length;
    }
    return out;
}

std::string to_upper(std::string_view input) {
    // ICU works on UTF-16; ill-formed input bytes become U+FFFD on the way in.
    const std::string valid = decode_utf8_lossy(input);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t utf16_length = 0;
    u_strFromUTF8(nullptr, 0, &utf16_length, valid.data(), static_cast<std::int32_t>(valid.size()),
                  &status);
    std::vector<UChar> source(static_cast<std::size_t>(utf16_length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(source.data(), static_cast<std::int32_t>(source.size()), &utf16_length,
                  valid.data(), static_cast<std::int32_t>(valid.size()), &status);

    // The full mapping may lengthen the text (ß gives SS), so measure before converting.
    status = U_ZERO_ERROR;
    const std::int32_t upper_length =
        u_strToUpper(nullptr, 0, source.data(), utf16_length, "", &status);
    std::vector<UChar> upper(static_cast<std::size_t>(upper_length) + 1);
    status = U_ZERO_ERROR;
    u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), source.data(), utf16_length,
                 "", &status);

    status = U_ZERO_ERROR;
    std::int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, upper.data(), upper_length, &status);
    std::string out(static_cast<std::size_t>(utf8_length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), utf8_length, &utf8_length, upper.data(), upper_length, &status);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    // EVP_EncodeBlock takes an int length, so long inputs go through in whole groups of three.
    static constexpr std::size_t chunk = 3 * 16384;
    std::string out;
    out.resize((bytes.size() + 2) / 3 * 4 + 1);
    std::size_t written = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::size_t length = std::min(chunk, bytes.size() - at);
        written += static_cast<std::size_t>(EVP_EncodeBlock(
            reinterpret_cast<unsigned char*>(out.data() + written),
            reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(length)));
    }
    out.resize(written);
    return out;
}

}  // namespace text
