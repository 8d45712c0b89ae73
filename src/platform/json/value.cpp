/*
 * Holds the text helpers behind error messages, plus object key lookup on a value.
 * describe_unexpected names a value by its kind. It uses escape_debug to show strings and
 * format_double to show floating point numbers.
 */
#include "platform/json/value.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/text.h"

namespace json {
namespace {

// The characters a debug rendering cannot show as they are: separators other than the plain
// space, controls, format characters, surrogates, private use and unassigned code points.
bool is_printable(UChar32 c) {
    // The plain space is kept even though its category is U_SPACE_SEPARATOR, which the switch
    // below refuses.
    if (c == U' ') return true;
    switch (u_charType(c)) {
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return false;
        default:
            return true;
    }
}

void append_unicode_escape(UChar32 c, std::string& out) {
    char hex[16];
    const int length = std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
    out.append(hex, static_cast<std::size_t>(length));
}

}  // namespace

// Gives null both when the value is not an object and when the key is absent.
const Value* Value::find(std::string_view key) const {
    const Object* object = as_object();
    if (object == nullptr) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &it->second;
}

std::string escape_debug(std::string_view text) {
    // U8_NEXT_UNSAFE does not check its input, so the loop walks this converted copy rather than
    // the raw text.
    const std::string valid = text::decode_utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(valid.data());
    const auto length = static_cast<std::int32_t>(valid.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c;
        U8_NEXT_UNSAFE(bytes, at, c);
        // Each of these has a short escape and skips the printability check through continue.
        switch (c) {
            case U'\\':
                out += "\\\\";
                continue;
            case U'"':
                out += "\\\"";
                continue;
            case U'\0':
                out += "\\0";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            default:
                break;
        }
        // Grapheme-extending characters, such as combining marks, are escaped even when printable.
        // Everything else that is printable is copied as its own bytes, from start to at.
        if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c)) {
            append_unicode_escape(c, out);
        } else {
            out.append(valid, static_cast<std::size_t>(start),
                       static_cast<std::size_t>(at - start));
        }
    }
    return out;
}

std::string format_double(double x) {
    // These special values have no digits for to_chars to lay out, so they get fixed words.
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

    // to_chars gives the shortest round-trip digits as d.ddde±x; they are laid out again here.
    char scientific[32];
    const auto end =
        std::to_chars(scientific, scientific + sizeof scientific, x, std::chars_format::scientific)
            .ptr;
    std::string_view form(scientific, static_cast<std::size_t>(end - scientific));
    std::string out;
    if (form.front() == '-') {
        out += '-';
        form.remove_prefix(1);
    }
    const std::size_t e_at = form.find('e');
    std::string digits;
    for (const char c : form.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    std::string_view exponent_text = form.substr(e_at + 1);
    // std::from_chars accepts a leading minus but not a plus, so "+02" is trimmed to "02".
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

    // point: how many digits stand before the decimal point.
    const int length = static_cast<int>(digits.size());
    // 1.5 comes out of to_chars as "1.5e+00": digits "15", exponent 0, point 1, giving "1.5" by
    // the second branch.
    const int point = exponent + 1;
    // This branch is for whole numbers with at most 16 integer digits. 100 ("1e+02") has digits
    // "1" and point 3, so it is padded to "100.0". Zero ("0e+00") has point 1 and becomes "0.0".
    if (length <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        // 1e20 ("1e+20", point 21) becomes "1e20", and 1.25e-7 (point -6) becomes "1.25e-7". The
        // printed exponent is point - 1, which is the original exponent.
        out += digits.front();
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

// Names a value by its kind, with the value itself for scalars: integer `5` (signed or unsigned
// alike), floating point `1.5`, string "a\"b". Arrays and objects are named only "sequence" and
// "map".
std::string describe_unexpected(const Value& value) {
    struct Describe {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::int64_t n) const {
            return "integer `" + std::to_string(n) + "`";
        }
        std::string operator()(std::uint64_t n) const {
            return "integer `" + std::to_string(n) + "`";
        }
        std::string operator()(double x) const {
            return "floating point `" + format_double(x) + "`";
        }
        std::string operator()(const std::string& s) const {
            return "string \"" + escape_debug(s) + "\"";
        }
        std::string operator()(const Array&) const { return "sequence"; }
        std::string operator()(const Object&) const { return "map"; }
    };
    return std::visit(Describe{}, value.storage());
}

}  // namespace json
