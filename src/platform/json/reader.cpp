/*
 * Parses JSON text held in document_ through a cursor, index_, that the methods advance. A value
 * can be read whole into a Value tree (read_value), read piece by piece through typed readers such
 * as read_string, read_i64, read_null and read_sequence, or skipped with its syntax checked only
 * (skip_value). Each fault becomes an Error carrying a description and a line and column worked
 * out from a byte offset: the cursor (error) or one past it (peek_error). Numbers become 64-bit
 * integers when they fit and correctly rounded doubles otherwise, and strings are unescaped and
 * checked as UTF-8. parse_value reads one value and then allows nothing but white space after it.
 */
#include "platform/json/reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/text/ascii.h"
#include "platform/text/text.h"

namespace json {
namespace {

// The fixed descriptions below are shared by the reading and the skipping paths, so a fault reads
// the same whichever path meets it.
constexpr std::string_view EOF_VALUE = "EOF while parsing a value";
constexpr std::string_view EOF_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_STRING = "EOF while parsing a string";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view OUT_OF_RANGE = "number out of range";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view CONTROL_CHARACTER =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view LONE_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";

// Lets parse_string skip the UTF-8 check for the common all-ASCII string, since every byte below
// 0x80 is already valid UTF-8.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Encodes one code point as one to four UTF-8 bytes, the count chosen by its size: 0xE9 gives 0xC3
// 0xA9, since 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29. It is fed only escape results, which
// parse_unicode_escape keeps free of surrogates and no larger than 0x10FFFF.
void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether a number text that from_chars found out of range is too large (rather than too
// small) for a double: its decimal magnitude, the power of ten just above its leading digit,
// is positive.
bool is_too_large(std::string_view number) {
    // The sign plays no part in the magnitude. For "123.4e5" the point is at 3 and the first
    // nonzero digit at 0, giving 3, and the exponent adds 5 for 8: too large. For "0.00123e-400"
    // the point is at 1 and the first nonzero digit at 4, giving -(4 - 1 - 1) = -2, then -402: too
    // small.
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t e_at = std::min(number.find_first_of("eE"), number.size());
    const std::string_view mantissa = number.substr(0, e_at);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first_nonzero = mantissa.find_first_of("123456789");
    std::int64_t magnitude = first_nonzero < point
                                 ? static_cast<std::int64_t>(point - first_nonzero)
                                 : -static_cast<std::int64_t>(first_nonzero - point - 1);
    if (e_at < number.size()) {
        std::string_view exponent = number.substr(e_at + 1);
        const bool negative = exponent.front() == '-';
        if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
        std::int64_t value = 0;
        // parse_fraction_and_exponent has already bounded the exponent's digits to 32 bits before
        // to_double runs, so this conversion fits an int64.
        std::from_chars(exponent.data(), exponent.data() + exponent.size(), value);
        magnitude += negative ? -value : value;
    }
    return magnitude > 0;
}

}  // namespace

std::string Error::text() const {
    return description + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Shows the byte under the cursor without taking it, or nullopt at the end of the document.
std::optional<char> Reader::peek() const {
    if (index_ < document_.size()) return document_[index_];
    return std::nullopt;
}

// Moves the cursor over JSON white space (space, line feed, tab, carriage return) and returns the
// first other byte without taking it. It returns nullopt when only white space was left.
std::optional<char> Reader::peek_past_white_space() {
    while (index_ < document_.size()) {
        const char c = document_[index_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
        ++index_;
    }
    return std::nullopt;
}

// The line is the number of newlines before index, plus one. The column is the number of bytes
// between the last such newline and index, which makes it the one-based column of the byte just
// before index. With "ab\ncd" and index 5, the line is 2 and the column 2.
Error Reader::error_at(std::size_t index, std::string description) const {
    const std::string_view before = document_.substr(0, index);
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column =
        line_start == std::string_view::npos ? index : index - line_start - 1;
    const auto line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    return Error{std::move(description), line, column};
}

// Places a fault at the cursor. The reading methods have mostly moved the cursor past the
// offending byte already, so the column names that byte.
Error Reader::error(std::string description) const {
    return error_at(index_, std::move(description));
}

// Places a fault on the byte under the cursor, which has not been taken. At the end of the
// document the index is held at its size.
Error Reader::peek_error(std::string description) const {
    return error_at(std::min(index_ + 1, document_.size()), std::move(description));
}

// An error that has no position yet gets the cursor's position; one that already has a position is
// returned as it is.
Error Reader::place(Error error) const {
    if (error.is_placed()) return error;
    return this->error(std::move(error.description));
}

// null, true or false, whose first byte is under the cursor.
std::expected<Value, Error> Reader::parse_keyword() {
    // The caller has checked that this byte is n, t or f. The rest of the keyword is compared one
    // byte at a time, and the cursor moves past each compared byte, so a mismatch such as "nul!"
    // is placed at the byte that differs.
    const char first = document_[index_++];
    const std::string_view rest = first == 'n' ? "ull" : first == 't' ? "rue" : "alse";
    for (const char expected : rest) {
        if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_VALUE)));
        if (document_[index_++] != expected) return std::unexpected(error("expected ident"));
    }
    if (first == 'n') return Value();
    return Value(first == 't');
}

// Numbers follow the grammar of RFC 8259. Integers are gathered while they fit in 64 bits;
// anything else is converted from its text at the end, correctly rounded.
std::expected<Number, Error> Reader::parse_number() {
    // start keeps the first byte, the minus sign included, so that to_double can convert the whole
    // text; parse_integer goes on from the byte after the sign.
    const std::size_t start = index_;
    const bool positive = document_[index_] != '-';
    if (!positive) eat();
    return parse_integer(start, positive);
}

std::expected<Number, Error> Reader::parse_integer(std::size_t start, bool positive) {
    // A lone minus at the end of the document ends here.
    if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_VALUE)));
    const char first = document_[index_++];
    std::uint64_t significand = 0;
    // A zero is a whole integer part on its own: "0" and "0.5" pass, while "01" fails at its
    // second digit.
    if (first == '0') {
        // There can be only one leading zero.
        if (text::is_ascii_digit(peek().value_or('\0')))
            return std::unexpected(peek_error(std::string(INVALID_NUMBER)));
    } else if (text::is_ascii_digit(first)) {
        significand = static_cast<std::uint64_t>(first - '0');
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        while (text::is_ascii_digit(peek().value_or('\0'))) {
            const auto digit = static_cast<std::uint64_t>(document_[index_] - '0');
            // Overflow test made before multiplying. With max = 2^64 - 1, significand * 10 + digit
            // exceeds max exactly when significand > (max - digit) / 10. For
            // "18446744073709551616" the last digit fails it: 1844674407370955161 is above (max -
            // 6) / 10 = 1844674407370955160.
            if (significand > (max - digit) / 10) {
                while (text::is_ascii_digit(peek().value_or('\0'))) eat();
                // Too many digits for 64 bits: once the remaining digits are taken, the whole text
                // is converted as a double, with the significand counted as nonzero.
                auto x = parse_fraction_and_exponent(start, positive, false);
                if (!x) return std::unexpected(std::move(x.error()));
                return Number(*x);
            }
            eat();
            significand = significand * 10 + digit;
        }
    } else {
        return std::unexpected(error(std::string(INVALID_NUMBER)));
    }

    // A fraction or an exponent makes the number a double; the last argument tells the exponent
    // check whether the integer part was 0.
    const char next = peek().value_or('\0');
    if (next == '.' || next == 'e' || next == 'E') {
        auto x = parse_fraction_and_exponent(start, positive, significand == 0);
        if (!x) return std::unexpected(std::move(x.error()));
        return Number(*x);
    }
    // A positive integer that fits is returned unsigned even when it is small; read_i64 narrows
    // it.
    if (positive) return Number(significand);
    // -0 has no signed integer of its own; it stays a negative zero.
    if (significand == 0) return Number(-0.0);
    // A magnitude up to 2^63 fits int64: 0 - significand wraps in unsigned arithmetic, and the
    // conversion yields the negative value. So "-5" becomes -5 and "-9223372036854775808" becomes
    // the int64 minimum, while a larger magnitude becomes a negative double.
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (significand <= min_magnitude) return Number(static_cast<std::int64_t>(0 - significand));
    return Number(-static_cast<double>(significand));
}

std::expected<double, Error> Reader::parse_fraction_and_exponent(std::size_t start, bool positive,
                                                                 bool zero_significand) {
    // A point needs at least one digit after it, and any nonzero fraction digit clears
    // zero_significand.
    if (peek() == '.') {
        eat();
        bool any_digit = false;
        while (text::is_ascii_digit(peek().value_or('\0'))) {
            if (document_[index_] != '0') zero_significand = false;
            eat();
            any_digit = true;
        }
        // "1." at the end of the document is an EOF fault, while "1.x" is an invalid number.
        if (!any_digit) {
            return std::unexpected(peek_error(std::string(peek() ? INVALID_NUMBER : EOF_VALUE)));
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        bool positive_exponent = true;
        if (peek() == '+') {
            eat();
        } else if (peek() == '-') {
            eat();
            positive_exponent = false;
        }
        // The exponent's optional sign must be followed by a digit, so "1e" or "1e+" at the end of
        // the document is an EOF fault.
        if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_VALUE)));
        const char first = document_[index_++];
        if (!text::is_ascii_digit(first))
            return std::unexpected(error(std::string(INVALID_NUMBER)));
        // The exponent is summed in 32 bits only to learn whether it overflows; to_double still
        // converts the original text.
        std::int32_t exponent = first - '0';
        constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
        while (text::is_ascii_digit(peek().value_or('\0'))) {
            const int digit = document_[index_] - '0';
            eat();
            // The same overflow test as for the significand, made here against the largest int32.
            if (exponent > (max - digit) / 10) {
                // An exponent past 32 bits: infinity is refused, anything else is a zero.
                if (!zero_significand && positive_exponent) {
                    return std::unexpected(error(std::string(OUT_OF_RANGE)));
                }
                while (text::is_ascii_digit(peek().value_or('\0'))) eat();
                // A huge negative exponent, or a zero significand under any exponent, gives a zero
                // that keeps the number's sign.
                return positive ? 0.0 : -0.0;
            }
            exponent = exponent * 10 + digit;
        }
    }
    return to_double(start, positive);
}

// Hands the whole number text, sign included, to from_chars, which rounds correctly. from_chars
// reports both overflow and underflow as out of range, so is_too_large tells them apart. Overflow
// is refused, and underflow becomes a zero of the number's sign: "-1e-400" gives -0.0.
std::expected<double, Error> Reader::to_double(std::size_t start, bool positive) {
    const std::string_view number = document_.substr(start, index_ - start);
    double x = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), x);
    if (ec == std::errc::result_out_of_range) {
        if (is_too_large(number)) return std::unexpected(error(std::string(OUT_OF_RANGE)));
        return positive ? 0.0 : -0.0;
    }
    return x;
}

// Steps to the next quote, backslash or control character of a string, or to the end.
void Reader::skip_plain_string_bytes() {
#if defined(__SSE2__)
    // Sixteen bytes at a time while they hold no quote, backslash or control byte: most of a
    // document is string content, and most strings are long.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // The loop runs only while sixteen unread bytes remain, so the unaligned load stays inside the
    // document; the byte loop below takes the rest.
    while (document_.size() - index_ >= sizeof(__m128i)) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(document_.data() + index_));
        // A byte is a control byte when its unsigned minimum with 0x1F is itself.
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmpeq_epi8(_mm_min_epu8(bytes, last_control), bytes));
        // Each lane's comparison sets one bit of the mask, so the lowest set bit is the offset of
        // the first stop byte in the block.
        if (const auto found = static_cast<unsigned>(_mm_movemask_epi8(stops)); found != 0) {
            index_ += static_cast<std::size_t>(std::countr_zero(found));
            return;
        }
        index_ += sizeof(__m128i);
    }
#endif
    // Handles a tail shorter than sixteen bytes, or the whole string in a build without SSE2; the
    // same three kinds of byte stop it.
    while (index_ < document_.size()) {
        const auto c = static_cast<unsigned char>(document_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) return;
        ++index_;
    }
}

// Reads the rest of a string whose opening quote is taken. Control characters are refused,
// escapes resolved, and the result must be UTF-8 without surrogates.
Status Reader::parse_string(std::string& out) {
    // The result is built from runs of plain bytes, each copied whole, with the decoded escapes
    // between them; start marks where the current run begins.
    out.clear();
    std::size_t start = index_;
    while (true) {
        skip_plain_string_bytes();
        // The cursor reached the end without a closing quote.
        if (index_ == document_.size()) return std::unexpected(error(std::string(EOF_STRING)));
        // Copies the plain run that skip_plain_string_bytes passed over, before the stop byte is
        // dealt with.
        out.append(document_, start, index_ - start);
        switch (document_[index_++]) {
            case '"':
                // Raw bytes were copied unchecked, so the finished string is validated once; the
                // escapes only ever add valid UTF-8.
                if (!is_ascii(out) && !text::is_valid_utf8(out)) {
                    return std::unexpected(error("invalid unicode code point"));
                }
                return {};
            case '\\':
                if (auto escaped = parse_escape(out); !escaped) return escaped;
                // The next plain run begins after the escape.
                start = index_;
                break;
            default:
                // The only other stop is a byte below 0x20, which a JSON string may not hold raw.
                return std::unexpected(error(std::string(CONTROL_CHARACTER)));
        }
    }
}

// Resolves the character after a backslash that the caller has already taken; out receives the
// decoded byte or bytes.
Status Reader::parse_escape(std::string& out) {
    if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_STRING)));
    switch (document_[index_++]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            return parse_unicode_escape(out);
        default:
            return std::unexpected(error(std::string(INVALID_ESCAPE)));
    }
    return {};
}

// 0xD800-0xDBFF lead a surrogate pair and 0xDC00-0xDFFF trail one; a trailing half with no leader
// before it is refused.
Status Reader::parse_unicode_escape(std::string& out) {
    const auto first = decode_hex_escape();
    if (!first) return std::unexpected(first.error());
    const std::uint16_t n1 = *first;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return std::unexpected(error(std::string(LONE_SURROGATE)));
    if (n1 < 0xD800 || n1 > 0xDBFF) {
        append_utf8(n1, out);
        return {};
    }
    // A leading surrogate: its trailing half must follow as a second escape.
    for (const char expected : {'\\', 'u'}) {
        if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_STRING)));
        if (document_[index_++] != expected)
            return std::unexpected(error("unexpected end of hex escape"));
    }
    const auto second = decode_hex_escape();
    if (!second) return std::unexpected(second.error());
    const std::uint16_t n2 = *second;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return std::unexpected(error(std::string(LONE_SURROGATE)));
    append_utf8(((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000, out);
    return {};
}

std::expected<std::uint16_t, Error> Reader::decode_hex_escape() {
    // With fewer than four bytes left, the cursor jumps to the end, so the EOF fault is placed
    // there.
    if (document_.size() - index_ < 4) {
        index_ = document_.size();
        return std::unexpected(error(std::string(EOF_STRING)));
    }
    // All four digits are taken before any is judged, so a bad digit is reported after the
    // escape, wherever in it the digit stands.
    const std::string_view digits = std::string_view(document_).substr(index_, 4);
    index_ += 4;
    std::uint16_t n = 0;
    for (const char c : digits) {
        const int digit = text::hex_digit_value(c);
        if (digit < 0) return std::unexpected(error(std::string(INVALID_ESCAPE)));
        n = static_cast<std::uint16_t>((n << 4) | digit);
    }
    return n;
}

// Skips white space and returns the byte that starts the next value without taking it. At the end
// of the document the fault is an EOF while parsing a value.
std::expected<char, Error> Reader::peek_value() {
    const auto c = peek_past_white_space();
    if (!c) return std::unexpected(peek_error(std::string(EOF_VALUE)));
    return *c;
}

// Reads a string value into out; any other value is reported as an invalid type that names what
// was found.
Status Reader::read_string(std::string& out) {
    const auto c = peek_value();
    if (!c) return std::unexpected(c.error());
    if (*c != '"') return std::unexpected(invalid_type("a string"));
    eat();
    return parse_string(out);
}

// Reads an integer into out. Negative integers arrive as int64; positive ones arrive as uint64 and
// are narrowed when they fit.
Status Reader::read_i64(std::int64_t& out) {
    const auto c = peek_value();
    if (!c) return std::unexpected(c.error());
    if (*c != '-' && !text::is_ascii_digit(*c)) return std::unexpected(invalid_type("i64"));
    auto number = parse_number();
    if (!number) return std::unexpected(std::move(number.error()));
    if (const auto* n = std::get_if<std::int64_t>(&*number)) {
        out = *n;
        return {};
    }
    const auto* n = std::get_if<std::uint64_t>(&*number);
    if (n != nullptr &&
        *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(*n);
        return {};
    }
    // An integer too large is the right type with a wrong value; a double is the wrong type.
    const Value found = std::visit([](auto x) { return Value(x); }, *number);
    return std::unexpected(error(std::string(n != nullptr ? "invalid value: " : "invalid type: ") +
                                 describe_unexpected(found) + ", expected i64"));
}

// True when a null was read. False when the next value is something else, left in place with only
// the white space before it taken.
std::expected<bool, Error> Reader::read_null() {
    if (peek_past_white_space() != 'n') return false;
    if (auto null = parse_keyword(); !null) return std::unexpected(std::move(null.error()));
    return true;
}

Error Reader::invalid_type(std::string_view expected) {
    // Arrays and objects are named at their bracket; scalars are read whole first.
    Value found;
    switch (peek().value_or('\0')) {
        case '[':
            found = Array{};
            break;
        case '{':
            found = Object{};
            break;
        default: {
            // Reading the scalar also moves the cursor past it, so the fault is placed after the
            // offending value; a malformed scalar reports its own fault instead.
            auto scalar = read_value();
            if (!scalar) return std::move(scalar.error());
            found = std::move(*scalar);
        }
    }
    return error("invalid type: " + describe_unexpected(found) + ", expected " +
                 std::string(expected));
}

// Counts one more level of nesting and takes the opening bracket. At MAX_DEPTH the bracket is not
// taken and the fault is placed on it. finish_compound and read_value call close once a compound
// has ended.
Status Reader::open() {
    if (depth_ == MAX_DEPTH) return std::unexpected(peek_error("recursion limit exceeded"));
    ++depth_;
    eat();
    return {};
}

// Steps over the comma that stands before every entry but the first: true with the cursor at
// the entry, false at the closing bracket.
std::expected<bool, Error> Reader::next_entry(bool& first, char closing,
                                              std::string_view comma_or_end,
                                              std::string_view end_of_text) {
    // For "[]" the first peek finds the closing bracket. For "[1,]" the comma is taken, and the
    // bracket after it is a trailing comma. For "[1 2]" the 2 stands where a comma or closing
    // bracket was expected.
    auto c = peek_past_white_space();
    if (c == closing) return false;
    if (c == ',' && !first) {
        eat();
        c = peek_past_white_space();
    } else if (c) {
        if (!first) return std::unexpected(peek_error(std::string(comma_or_end)));
        first = false;
    } else {
        return std::unexpected(peek_error(std::string(end_of_text)));
    }
    // After a comma an entry must follow; a closing bracket or the end of the document cannot.
    if (c == closing) return std::unexpected(peek_error(std::string(TRAILING_COMMA)));
    if (!c) return std::unexpected(peek_error(std::string(EOF_VALUE)));
    return true;
}

std::expected<bool, Error> Reader::next_element(bool& first) {
    return next_entry(first, ']', "expected `,` or `]`", EOF_LIST);
}

std::expected<bool, Error> Reader::next_key(bool& first, std::string& key) {
    const auto more = next_entry(first, '}', "expected `,` or `}`", EOF_OBJECT);
    // An error, or the end of the object, is passed on unchanged.
    if (!more || !*more) return more;
    // Keys, unlike values, must be strings.
    if (peek() != '"') return std::unexpected(peek_error("key must be a string"));
    eat();
    if (auto parsed = parse_string(key); !parsed) return std::unexpected(std::move(parsed.error()));
    return true;
}

// Takes the colon between a key and its value; at the end of the document the fault is an EOF in
// an object.
Status Reader::read_colon() {
    const auto c = peek_past_white_space();
    if (c == ':') {
        eat();
        return {};
    }
    return std::unexpected(peek_error(c ? "expected `:`" : std::string(EOF_OBJECT)));
}

// On success, read_sequence's loop has already stopped at ']'. When finish_compound calls this
// after an unplaced fault, the cursor may stand anywhere in the sequence, and the fault returned
// here is discarded.
Status Reader::end_sequence() {
    const auto c = peek_past_white_space();
    if (c == ']') {
        eat();
        return {};
    }
    if (c == ',') {
        // Surplus elements: a lone comma before the bracket is a trailing comma.
        eat();
        const bool bracket = peek_past_white_space() == ']';
        return std::unexpected(
            peek_error(std::string(bracket ? TRAILING_COMMA : TRAILING_CHARACTERS)));
    }
    return std::unexpected(peek_error(std::string(c ? TRAILING_CHARACTERS : EOF_LIST)));
}

// read_value calls this once next_key has stopped at '}'; a comma or any other byte in its place
// gets a fault of its own.
Status Reader::end_object() {
    const auto c = peek_past_white_space();
    if (c == '}') {
        eat();
        return {};
    }
    if (c == ',') return std::unexpected(peek_error(std::string(TRAILING_COMMA)));
    return std::unexpected(peek_error(std::string(c ? TRAILING_CHARACTERS : EOF_OBJECT)));
}

// On success, end takes the closing bracket and close releases the depth. A fault that already has
// a position is returned as it is; one without is given its position only after end has run.
Status Reader::finish_compound(Status contents, Status (Reader::*end)()) {
    if (contents) {
        if (auto ended = (this->*end)(); !ended) return ended;
        close();
        return {};
    }
    if (contents.error().is_placed()) return contents;
    // The closing bracket is looked for (and taken) before the fault gets its position.
    (void)(this->*end)();
    return std::unexpected(place(std::move(contents.error())));
}

// Reads a '[' sequence by calling element once for each element, with the cursor at that element,
// and element is expected to take that one value. Anything other than '[' is an invalid type named
// by expected.
Status Reader::read_sequence(std::string_view expected, ElementReader element) {
    const auto c = peek_value();
    if (!c) return std::unexpected(c.error());
    if (*c != '[') return std::unexpected(invalid_type(expected));
    if (auto opened = open(); !opened) return opened;
    const auto contents = [&]() -> Status {
        bool first = true;
        while (true) {
            auto more = next_element(first);
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) return {};
            if (auto read = element(*this); !read) return read;
        }
    };
    return finish_compound(contents(), &Reader::end_sequence);
}

// Builds the Value tree of the next value, recursing for arrays and objects; each level passes
// through open, so the depth of recursion is bounded by MAX_DEPTH.
std::expected<Value, Error> Reader::read_value() {
    const auto c = peek_value();
    if (!c) return std::unexpected(c.error());
    switch (*c) {
        case 'n':
        case 't':
        case 'f':
            return parse_keyword();
        case '"': {
            eat();
            std::string s;
            if (auto parsed = parse_string(s); !parsed)
                return std::unexpected(std::move(parsed.error()));
            return Value(std::move(s));
        }
        case '[': {
            Array items;
            auto element = [&items](Reader& reader) -> Status {
                auto item = reader.read_value();
                if (!item) return std::unexpected(std::move(item.error()));
                items.push_back(std::move(*item));
                return {};
            };
            if (auto read = read_sequence("a sequence", element); !read)
                return std::unexpected(std::move(read.error()));
            return Value(std::move(items));
        }
        case '{': {
            if (auto opened = open(); !opened) return std::unexpected(std::move(opened.error()));
            Object members;
            bool first = true;
            std::string key;
            while (true) {
                auto more = next_key(first, key);
                if (!more) return std::unexpected(std::move(more.error()));
                if (!*more) break;
                if (auto colon = read_colon(); !colon)
                    return std::unexpected(std::move(colon.error()));
                auto member = read_value();
                if (!member) return member;
                // For a repeated key, the last value given for it is the one kept.
                members.insert_or_assign(key, std::move(*member));
            }
            if (auto ended = end_object(); !ended) return std::unexpected(std::move(ended.error()));
            close();
            return Value(std::move(members));
        }
        default:
            if (*c == '-' || text::is_ascii_digit(*c)) {
                auto number = parse_number();
                if (!number) return std::unexpected(std::move(number.error()));
                // Each kind of number becomes the Value of the same type.
                return std::visit([](auto n) { return Value(n); }, *number);
            }
            // No other byte can start a value, so the fault is placed on it.
            return std::unexpected(peek_error(std::string(EXPECTED_VALUE)));
    }
}

// Skipped strings are only checked for their syntax: what they hold is never looked at.
Status Reader::skip_string() {
    while (true) {
        skip_plain_string_bytes();
        if (index_ == document_.size()) return std::unexpected(error(std::string(EOF_STRING)));
        // Unlike parse_string, this copies nothing and leaves the cursor on the stop byte until
        // the case is decided.
        switch (document_[index_]) {
            case '"':
                eat();
                return {};
            case '\\':
                eat();
                if (auto skipped = skip_escape(); !skipped) return skipped;
                break;
            default:
                return std::unexpected(error(std::string(CONTROL_CHARACTER)));
        }
    }
}

Status Reader::skip_escape() {
    if (index_ >= document_.size()) return std::unexpected(error(std::string(EOF_STRING)));
    switch (document_[index_++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return {};
        case 'u':
            // The four hex digits are still decoded so that a bad digit is refused, but surrogate
            // halves are not paired here.
            if (auto hex = decode_hex_escape(); !hex)
                return std::unexpected(std::move(hex.error()));
            return {};
        default:
            return std::unexpected(error(std::string(INVALID_ESCAPE)));
    }
}

// Skipped numbers are checked for their syntax only, never for their range.
Status Reader::skip_number() {
    // The grammar matches parse_number's: at most one leading zero, at least one digit after a
    // point, and at least one digit after e and its sign.
    if (peek() == '-') eat();
    const char first = index_ < document_.size() ? document_[index_++] : '\0';
    if (first == '0') {
        if (text::is_ascii_digit(peek().value_or('\0')))
            return std::unexpected(peek_error(std::string(INVALID_NUMBER)));
    } else if (text::is_ascii_digit(first)) {
        while (text::is_ascii_digit(peek().value_or('\0'))) eat();
    } else {
        return std::unexpected(error(std::string(INVALID_NUMBER)));
    }
    if (peek() == '.') {
        eat();
        bool any_digit = false;
        while (text::is_ascii_digit(peek().value_or('\0'))) {
            eat();
            any_digit = true;
        }
        if (!any_digit) return std::unexpected(peek_error(std::string(INVALID_NUMBER)));
    }
    if (peek() == 'e' || peek() == 'E') {
        eat();
        if (peek() == '+' || peek() == '-') eat();
        const char digit = index_ < document_.size() ? document_[index_++] : '\0';
        if (!text::is_ascii_digit(digit))
            return std::unexpected(error(std::string(INVALID_NUMBER)));
        while (text::is_ascii_digit(peek().value_or('\0'))) eat();
    }
    return {};
}

// The frames of open arrays and objects live on a stack of their own, so a skipped value may
// nest as deep as the document allows.
Status Reader::skip_value() {
    // frames holds one '[' or '{' for each open compound, the innermost last.
    std::string frames;
    while (true) {
        const auto c = peek_value();
        if (!c) return std::unexpected(c.error());
        bool opened = false;
        switch (*c) {
            case 'n':
            case 't':
            case 'f':
                if (auto keyword = parse_keyword(); !keyword)
                    return std::unexpected(std::move(keyword.error()));
                break;
            case '"':
                eat();
                if (auto skipped = skip_string(); !skipped) return skipped;
                break;
            case '[':
            case '{':
                eat();
                frames += *c;
                opened = true;
                break;
            default:
                if (*c != '-' && !text::is_ascii_digit(*c))
                    return std::unexpected(peek_error(std::string(EXPECTED_VALUE)));
                if (auto skipped = skip_number(); !skipped) return skipped;
        }

        // After a value (or an opening bracket): close what ends here, then find where the
        // next value starts.
        bool accept_comma = !opened;
        // accept_comma is false just after an opening bracket, where a comma would come before any
        // entry, though a closing bracket still ends an empty compound there. "[]" closes at once;
        // in "[1,2]" the comma after 1 is taken and the loop breaks so that 2 is read next.
        while (true) {
            // An empty stack means the value that began this call is complete.
            if (frames.empty()) return {};
            const char frame = frames.back();
            const auto next = peek_past_white_space();
            if (!next)
                return std::unexpected(
                    peek_error(std::string(frame == '[' ? EOF_LIST : EOF_OBJECT)));
            if (*next == ',' && accept_comma) {
                eat();
                break;
            }
            if ((*next == ']' && frame == '[') || (*next == '}' && frame == '{')) {
                eat();
                frames.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma) {
                return std::unexpected(
                    peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
            }
            // A new compound whose first entry follows: leave the loop to read it.
            break;
        }
        // Each object entry starts with a key and a colon, both checked here, and the member's
        // value is read on the next pass.
        if (frames.back() == '{') {
            const auto quote = peek_past_white_space();
            if (quote != '"') {
                return std::unexpected(
                    peek_error(quote ? "key must be a string" : std::string(EOF_OBJECT)));
            }
            eat();
            if (auto skipped = skip_string(); !skipped) return skipped;
            if (auto colon = read_colon(); !colon) return colon;
        }
    }
}

// Only white space may follow the value.
Status Reader::finish() {
    if (peek_past_white_space())
        return std::unexpected(peek_error(std::string(TRAILING_CHARACTERS)));
    return {};
}

// Reads exactly one value from the whole document: text left after it makes the parse fail even
// though the value was read.
std::expected<Value, Error> parse_value(std::string_view document) {
    Reader reader(document);
    auto value = reader.read_value();
    if (!value) return value;
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error()));
    return value;
}

}  // namespace json
