#include "platform/url/percent_encode.h"

#include <array>
#include <cstdint>

#include "platform/text/ascii.h"

namespace url {
namespace {

using ByteSet = std::array<bool, 256>;

constexpr ByteSet with(ByteSet set, std::string_view bytes) {
    for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}

// "The C0 control percent-encode set are the C0 controls and all code points greater than
// U+007E (~)."
constexpr ByteSet make_c0_control() {
    ByteSet set{};
    for (int b = 0; b < 0x20; ++b) set[b] = true;
    for (int b = 0x7F; b < 0x100; ++b) set[b] = true;
    return set;
}

constexpr ByteSet C0_CONTROL = make_c0_control();
// "The fragment percent-encode set is the C0 control percent-encode set and U+0020 SPACE,
// U+0022 ("), U+003C (<), U+003E (>), and U+0060 (`)."
constexpr ByteSet FRAGMENT = with(C0_CONTROL, " \"<>`");
// "The query percent-encode set is the C0 control percent-encode set and U+0020 SPACE, U+0022 ("),
// U+0023 (#), U+003C (<), and U+003E (>)."
constexpr ByteSet QUERY = with(C0_CONTROL, " \"#<>");
// "The special-query percent-encode set is the query percent-encode set and U+0027 (')."
constexpr ByteSet SPECIAL_QUERY = with(QUERY, "'");
// "The path percent-encode set is the query percent-encode set and U+003F (?), U+005E (^),
// U+0060 (`), U+007B ({), and U+007D (})."
constexpr ByteSet PATH = with(QUERY, "?^`{}");
// "The userinfo percent-encode set is the path percent-encode set and U+002F (/), U+003A (:),
// U+003B (;), U+003D (=), U+0040 (@), U+005B ([) to U+005D (]), inclusive, and U+007C (|)."
constexpr ByteSet USERINFO = with(PATH, "/:;=@[\\]|");
// "The component percent-encode set is the userinfo percent-encode set and U+0024 ($) to
// U+0026 (&), inclusive, U+002B (+), and U+002C (,)."
constexpr ByteSet COMPONENT = with(USERINFO, "$%&+,");
// "The application/x-www-form-urlencoded percent-encode set is the component percent-encode set
// and U+0021 (!), U+0027 (') to U+0029 RIGHT PARENTHESIS, inclusive, and U+007E (~)."
constexpr ByteSet FORM_URLENCODED = with(COMPONENT, "!'()~");

constexpr ByteSet make_not_unreserved() {
    ByteSet set{};
    for (int b = 0; b < 0x100; ++b) {
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                                (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
                                b == '~';
        set[b] = !unreserved;
    }
    return set;
}

constexpr ByteSet NOT_UNRESERVED = make_not_unreserved();

constexpr const ByteSet& table(EncodeSet set) {
    switch (set) {
        case EncodeSet::C0Control:
            return C0_CONTROL;
        case EncodeSet::Fragment:
            return FRAGMENT;
        case EncodeSet::Query:
            return QUERY;
        case EncodeSet::SpecialQuery:
            return SPECIAL_QUERY;
        case EncodeSet::Path:
            return PATH;
        case EncodeSet::Userinfo:
            return USERINFO;
        case EncodeSet::FormUrlencoded:
            return FORM_URLENCODED;
        case EncodeSet::NotUnreserved:
            return NOT_UNRESERVED;
    }
    return C0_CONTROL;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
    return table(set)[byte];
}

void append_percent_encoded(unsigned char byte, std::string& out) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[byte >> 4];
    out += HEX[byte & 0x0F];
}

void percent_encode(std::string_view bytes, EncodeSet set, std::string& out) {
    const ByteSet& encoded = table(set);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (encoded[byte]) {
            append_percent_encoded(byte, out);
        } else {
            out += c;
        }
    }
}

std::string percent_decode(std::string_view input) {
    std::string output;
    output.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && text::is_ascii_hex_digit(input[i + 1]) &&
            text::is_ascii_hex_digit(input[i + 2])) {
            output += static_cast<char>(text::hex_digit_value(input[i + 1]) * 16 +
                                        text::hex_digit_value(input[i + 2]));
            i += 2;
        } else {
            output += input[i];
        }
    }
    return output;
}

}  // namespace url
