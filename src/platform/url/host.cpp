#include "platform/url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/text.h"
#include "platform/url/percent_encode.h"

namespace url {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

// "A forbidden host code point is U+0000 NULL, U+0009 TAB, U+000A LF, U+000D CR, U+0020 SPACE,
// U+0023 (#), U+002F (/), U+003A (:), U+003C (<), U+003E (>), U+003F (?), U+0040 (@), U+005B ([),
// U+005C (\), U+005D (]), U+005E (^), or U+007C (|)."
bool is_forbidden_host_code_point(char c) {
    static constexpr std::string_view FORBIDDEN("\0\t\n\r #/:<>?@[\\]^|", 17);
    return FORBIDDEN.find(c) != std::string_view::npos;
}

// "A forbidden domain code point is a forbidden host code point, a C0 control, U+0025 (%) or
// U+007F DELETE."
bool is_forbidden_domain_code_point(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

std::vector<std::string_view> split_on_dots(std::string_view input) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = input.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser. Values are saturated: anything above 2^32 fails later either way,
// and saturating keeps a long run of digits from overflowing.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // "If input is the empty string, then return failure."
    if (input.empty()) return std::nullopt;
    int radix = 10;
    // "If input contains at least two code points and the first two code points are either
    // "0X" or "0x", then: ... remove the first two code points from input. Set R to 16."
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    }
    // "Otherwise, if input contains at least two code points and the first code point is U+0030
    // (0), then: ... remove the first code point from input. Set R to 8."
    else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    // "If input is the empty string, then return (0, true)."
    if (input.empty()) return 0;
    constexpr std::uint64_t SATURATED = std::uint64_t{1} << 40;
    std::uint64_t value = 0;
    for (char c : input) {
        int digit = -1;
        if (text::is_ascii_digit(c)) {
            digit = c - '0';
        } else if (radix == 16 && text::is_ascii_hex_digit(c)) {
            digit = text::ascii_lower(c) - 'a' + 10;
        }
        // "If input contains a code point that is not a radix-R digit, then return failure."
        if (digit < 0 || digit >= radix) return std::nullopt;
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > SATURATED) value = SATURATED;
    }
    return value;
}

// "The ends in a number checker takes an ASCII string input and then runs these steps."
bool ends_in_a_number(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    // "If the last item in parts is the empty string, then: if parts's size is 1, return false;
    // remove the last item from parts."
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // "If last is non-empty and contains only ASCII digits, then return true."
    bool only_digits = !last.empty();
    for (char c : last) only_digits = only_digits && text::is_ascii_digit(c);
    if (only_digits) return true;
    // "If parsing last as an IPv4 number does not return failure, then return true."
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    // "If the last item in parts is the empty string, then: IPv4-empty-part validation error;
    // if parts's size is greater than 1, then remove the last item from parts."
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    // "If parts's size is greater than 4, IPv4-too-many-parts validation error, return failure."
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        // "If result is failure, IPv4-non-numeric-part validation error, return failure."
        const std::optional<std::uint64_t> number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    // "If any but the last item in numbers is greater than 255, then return failure."
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // "If the last item in numbers is greater than or equal to 256^(5 − numbers's size), then
    // return failure."
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t ipv4 = numbers.back();
    numbers.pop_back();
    // "For each n of numbers: increment ipv4 by n × 256^(3 − counter); increment counter by 1."
    for (std::size_t counter = 0; counter < numbers.size(); ++counter) {
        ipv4 += numbers[counter] << (8 * (3 - counter));
    }
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift != 0) output += '.';
    }
    return output;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto c = [&]() -> int {
        return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
    };
    const auto remaining_starts_with = [&](char ch) {
        return pointer + 1 < input.size() && input[pointer + 1] == ch;
    };

    // "If c is U+003A (:), then: if remaining does not start with U+003A (:),
    // IPv6-invalid-compression validation error, return failure; increase pointer by 2;
    // increase pieceIndex by 1 and then set compress to pieceIndex."
    if (c() == ':') {
        if (!remaining_starts_with(':')) return std::nullopt;
        pointer += 2;
        ++piece_index;
        compress = piece_index;
    }
    // "While c is not the EOF code point:"
    while (c() != -1) {
        // "If pieceIndex is 8, IPv6-too-many-pieces validation error, return failure."
        if (piece_index == 8) return std::nullopt;
        // "If c is U+003A (:), then: if compress is non-null, IPv6-multiple-compression validation
        // error, return failure; increase pointer and pieceIndex by 1, set compress to pieceIndex,
        // and then continue."
        if (c() == ':') {
            if (compress) return std::nullopt;
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        // "Let value and length be 0. While length is less than 4 and c is an ASCII hex digit, set
        // value to value × 0x10 + c interpreted as hexadecimal number, and increase pointer and
        // length by 1."
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && c() != -1 && text::is_ascii_hex_digit(static_cast<char>(c()))) {
            const char h = text::ascii_lower(static_cast<char>(c()));
            value = value * 0x10 +
                    static_cast<unsigned>(text::is_ascii_digit(h) ? h - '0' : h - 'a' + 10);
            ++pointer;
            ++length;
        }
        // "If c is U+002E (.), then:"
        if (c() == '.') {
            // "If length is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure."
            if (length == 0) return std::nullopt;
            // "Decrease pointer by length."
            pointer -= length;
            // "If pieceIndex is greater than 6, IPv4-in-IPv6-too-many-pieces validation error,
            // return failure."
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            // "While c is not the EOF code point:"
            while (c() != -1) {
                std::optional<unsigned> ipv4_piece;
                // "If numbersSeen is greater than 0, then: if c is a U+002E (.) and numbersSeen is
                // less than 4, then increase pointer by 1; otherwise,
                // IPv4-in-IPv6-invalid-code-point validation error, return failure."
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                // "If c is not an ASCII digit, IPv4-in-IPv6-invalid-code-point validation error,
                // return failure."
                if (c() == -1 || !text::is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
                // "While c is an ASCII digit:"
                while (c() != -1 && text::is_ascii_digit(static_cast<char>(c()))) {
                    const unsigned number = static_cast<unsigned>(c() - '0');
                    // "If ipv4Piece is null, then set ipv4Piece to number. Otherwise, if ipv4Piece
                    // is 0, IPv4-in-IPv6-invalid-code-point validation error, return failure.
                    // Otherwise, set ipv4Piece to ipv4Piece × 10 + number."
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    // "If ipv4Piece is greater than 255, IPv4-in-IPv6-out-of-range-part validation
                    // error, return failure."
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // "Set address[pieceIndex] to address[pieceIndex] × 0x100 + ipv4Piece."
                address[piece_index] =
                    static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                // "Increase numbersSeen by 1. If numbersSeen is 2 or 4, then increase pieceIndex
                // by 1."
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            // "If numbersSeen is not 4, IPv4-in-IPv6-too-few-parts validation error, return
            // failure."
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // "Otherwise, if c is U+003A (:): increase pointer by 1; if c is the EOF code point,
        // IPv6-invalid-code-point validation error, return failure."
        else if (c() == ':') {
            ++pointer;
            if (c() == -1) return std::nullopt;
        }
        // "Otherwise, if c is not the EOF code point, IPv6-invalid-code-point validation error,
        // return failure."
        else if (c() != -1) {
            return std::nullopt;
        }
        // "Set address[pieceIndex] to value. Increase pieceIndex by 1."
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // "If compress is non-null, then: let swaps be pieceIndex − compress; set pieceIndex to 7;
    // while pieceIndex is not 0 and swaps is greater than 0, swap address[pieceIndex] with
    // address[compress + swaps − 1], and then decrease both pieceIndex and swaps by 1."
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    }
    // "Otherwise, if compress is null and pieceIndex is not 8, IPv6-too-few-pieces validation
    // error, return failure."
    else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // "Let compress be an index to the first IPv6 piece in the first longest sequences of
    // address's IPv6 pieces that are 0. If there is no sequence of address's IPv6 pieces that are 0
    // that is longer than 1, then set compress to null."
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < 8 && address[end] == 0) ++end;
        if (end - i > longest) {
            longest = end - i;
            compress = i;
        }
        i = end;
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string output = "[";
    bool ignore0 = false;
    for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
        // "If ignore0 is true and address[pieceIndex] is 0, then continue. Otherwise, if ignore0
        // is true, set ignore0 to false."
        if (ignore0 && address[piece_index] == 0) continue;
        ignore0 = false;
        // "If compress is pieceIndex, then: let separator be "::" if pieceIndex is 0, and U+003A
        // (:) otherwise; append separator to output; set ignore0 to true and continue."
        if (compress == piece_index) {
            output += piece_index == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        // "Append address[pieceIndex], represented as the shortest possible lowercase hexadecimal
        // number, to output. If pieceIndex is not 7, then append U+003A (:) to output."
        const std::uint16_t piece = address[piece_index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                output += HEX[digit];
                started = true;
            }
        }
        if (piece_index != 7) output += ':';
    }
    output += ']';
    return output;
}

std::expected<std::string, ParseError> parse_opaque_host(std::string_view input) {
    // "If input contains a forbidden host code point, host-invalid-code-point validation error,
    // return failure."
    for (char c : input) {
        if (is_forbidden_host_code_point(c))
            return std::unexpected(ParseError::InvalidDomainCharacter);
    }
    // "Return the result of running UTF-8 percent-encode on input using the C0 control
    // percent-encode set."
    std::string output;
    percent_encode(input, EncodeSet::C0Control, output);
    return output;
}

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The Standard's flags: CheckHyphens false, CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules
// false, Transitional_Processing false. The object is immutable, so all threads share one.
const UIDNA* uts46() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened =
            uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
        if (U_FAILURE(status)) opened = nullptr;
        return std::unique_ptr<UIDNA, IdnaCloser>(opened);
    }();
    return idna.get();
}

// ICU always checks hyphens and DNS lengths; the Standard asks for neither (CheckHyphens and
// VerifyDnsLength false), so those findings are not failures.
constexpr std::uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::expected<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > INT32_MAX / 4)
        return std::unexpected(ParseError::IdnaError);
    std::string output(std::max<std::size_t>(64, domain.size() * 2), '\0');
    for (;;) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const std::int32_t length = uidna_nameToASCII_UTF8(
            idna, domain.data(), static_cast<std::int32_t>(domain.size()), output.data(),
            static_cast<std::int32_t>(output.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            output.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0) {
            return std::unexpected(ParseError::IdnaError);
        }
        output.resize(static_cast<std::size_t>(length));
        return output;
    }
}

// "The domain to ASCII algorithm, given a string domain and a boolean beStrict (false here)."
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
    // "If beStrict is false, domain is an ASCII string, and strictly splitting domain on U+002E (.)
    // does not produce any item that starts with an ASCII case-insensitive match for "xn--", this
    // step is equivalent to ASCII lowercasing domain."
    bool ascii = true;
    for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    bool punycode_label = false;
    for (std::string_view label : split_on_dots(domain)) {
        punycode_label = punycode_label || text::starts_with_ignoring_ascii_case(label, "xn--");
    }
    std::string result;
    if (ascii && !punycode_label) {
        result.reserve(domain.size());
        for (char c : domain) result += text::ascii_lower(c);
    } else {
        // "Let result be the result of running Unicode ToASCII ... If result is a failure value,
        // domain-to-ASCII validation error, return failure."
        std::expected<std::string, ParseError> converted = uts46_to_ascii(domain);
        if (!converted) return converted;
        result = std::move(*converted);
    }
    // "If result is the empty string, domain-to-ASCII validation error, return failure."
    if (result.empty()) return std::unexpected(ParseError::EmptyHost);
    // "If result contains a forbidden domain code point, domain-invalid-code-point validation
    // error, return failure."
    for (char c : result) {
        if (is_forbidden_domain_code_point(c))
            return std::unexpected(ParseError::InvalidDomainCharacter);
    }
    return result;
}

}  // namespace

// "The host parser takes a scalar value string input with an optional boolean isOpaque (default
// false), and then runs these steps."
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque) {
    // "If input starts with U+005B ([), then: if input does not end with U+005D (]),
    // IPv6-unclosed validation error, return failure. Return the result of IPv6 parsing input
    // with its leading U+005B ([) and trailing U+005D (]) removed."
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::unexpected(ParseError::InvalidIpv6Address);
        const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::unexpected(ParseError::InvalidIpv6Address);
        return serialize_ipv6(*address);
    }
    // "If isOpaque is true, then return the result of opaque-host parsing input."
    if (is_opaque) return parse_opaque_host(input);
    // "Let domain be the result of running UTF-8 decode without BOM on the percent-decoding of
    // input."
    std::string domain = percent_decode(input);
    if (!text::is_valid_utf8(domain)) domain = text::decode_utf8_lossy(domain);
    // "Let asciiDomain be the result of running domain to ASCII with domain and false. If
    // asciiDomain is failure, then return failure."
    std::expected<std::string, ParseError> ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) return ascii_domain;
    // "If asciiDomain ends in a number, then return the result of IPv4 parsing asciiDomain."
    if (ends_in_a_number(*ascii_domain)) {
        const std::optional<std::uint32_t> address = parse_ipv4(*ascii_domain);
        if (!address) return std::unexpected(ParseError::InvalidIpv4Address);
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

}  // namespace url
