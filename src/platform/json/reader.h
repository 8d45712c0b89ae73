// Strict one-pass JSON reader. Every fault is reported once, as a description followed by
// " at line L column C" (see Error::text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json/value.h"

namespace json {

struct Error {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;

    // description + " at line L column C"
    std::string text() const;

    // A fault found by a record's or a value's own rules rather than by the syntax. It has no
    // position yet: the innermost record or list that it leaves gives it one (Reader::place).
    static Error unplaced(std::string description) { return Error{std::move(description), 0, 0}; }
    bool is_placed() const { return line != 0; }

    friend bool operator==(const Error&, const Error&) = default;
};

// The largest number of arrays and objects open at once.
inline constexpr int MAX_DEPTH = 127;

// Reads one whole document into a value tree; only white space may follow the value.
std::expected<Value, Error> parse_value(std::string_view document);

// A number as the reader classifies it: a non-negative integer that fits is unsigned, a
// negative one that fits is signed; everything else (fraction, exponent, too large, -0) is a
// double.
using Number = std::variant<std::uint64_t, std::int64_t, double>;

class Reader;
using Status = std::expected<void, Error>;

// A borrowed callable that reads one element of a sequence; it must not outlive the call.
class ElementReader {
  public:
    template <typename F>
        requires std::is_invocable_r_v<Status, F&, Reader&>
    ElementReader(F& f)
        : object_(&f),
          call_([](void* o, Reader& r) -> Status { return (*static_cast<F*>(o))(r); }) {}

    Status operator()(Reader& reader) const { return call_(object_, reader); }

  private:
    void* object_;
    Status (*call_)(void*, Reader&);
};

// The cursor over one document that typed decoders (record.h) are written against. Each read
// skips the white space before its value. Faults carry the position the reader stands at when
// it reports them: just past the offending byte for syntax, past a scalar or at the bracket of
// an array or object for a value of the wrong type.
class Reader {
  public:
    explicit Reader(std::string_view document) : document_(document) {}

    // The next byte after white space, without taking it; none at the end.
    std::optional<char> peek_past_white_space();
    // The first byte of the value that must come next, without taking it.
    std::expected<char, Error> peek_value();
    void eat() { ++index_; }

    // Faults at the reader's position, or just past the byte it would read next.
    Error error(std::string description) const;
    Error peek_error(std::string description) const;
    // An unplaced fault gets the reader's present position; a placed one stays as it is.
    Error place(Error error) const;

    Status read_string(std::string& out);
    Status read_i64(std::int64_t& out);
    // Takes a null when one stands next; true when it did.
    std::expected<bool, Error> read_null();
    // Any value, with the depth limit; object keys given twice keep the last value.
    std::expected<Value, Error> read_value();
    // Any well-formed value, not depth-limited; strings are not checked for UTF-8 or surrogates.
    Status skip_value();

    // "invalid type: <found>, expected <expected>" for the value that starts here.
    Error invalid_type(std::string_view expected);

    // A JSON array whose elements `element` reads one by one; any other value is the wrong
    // type, named by `expected` ("a sequence").
    Status read_sequence(std::string_view expected, ElementReader element);

    // The building blocks of compound values, as read_sequence and the record reader use them.
    // open: the byte under the cursor is "[" or "{"; it counts against the depth limit.
    Status open();
    void close() { --depth_; }
    // The next element: true when one follows (the cursor at its first byte), false at "]".
    std::expected<bool, Error> next_element(bool& first);
    // The next key, read into key: true when one was read, false at "}".
    std::expected<bool, Error> next_key(bool& first, std::string& key);
    Status read_colon();
    Status end_sequence();
    Status end_object();
    // The end of a compound whose contents have been read: after them `end` must find the
    // closing bracket. A fault of the contents that has no position yet gets the one `end`
    // leaves: past white space and past the closing bracket when that is what follows.
    Status finish_compound(Status contents, Status (Reader::*end)());

    // Only white space may follow the document's value.
    Status finish();

  private:
    std::optional<char> peek() const;
    Error error_at(std::size_t index, std::string description) const;
    std::expected<Value, Error> parse_keyword();
    std::expected<Number, Error> parse_number();
    std::expected<Number, Error> parse_integer(std::size_t start, bool positive);
    std::expected<double, Error> parse_fraction_and_exponent(std::size_t start, bool positive,
                                                             bool zero_significand);
    std::expected<double, Error> to_double(std::size_t start, bool positive);
    std::expected<bool, Error> next_entry(bool& first, char closing, std::string_view comma_or_end,
                                          std::string_view end_of_text);
    void skip_plain_string_bytes();
    Status parse_string(std::string& out);
    Status parse_escape(std::string& out);
    Status parse_unicode_escape(std::string& out);
    std::expected<std::uint16_t, Error> decode_hex_escape();
    Status skip_string();
    Status skip_escape();
    Status skip_number();

    std::string_view document_;
    std::size_t index_ = 0;
    int depth_ = 0;
};

}  // namespace json
