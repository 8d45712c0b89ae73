// Generic JSON value tree. Object keys are kept sorted by their bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json {

class Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
  public:
    // Numbers keep the reader's distinction: a non-negative integer is unsigned, a negative
    // one signed, anything with a fraction or an exponent (or out of integer range, or -0) a
    // double.
    using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                                 std::string, Array, Object>;

    Value() : storage_(nullptr) {}
    Value(std::nullptr_t) : storage_(nullptr) {}
    Value(bool b) : storage_(b) {}
    Value(std::int64_t n) : storage_(n) {}
    Value(std::uint64_t n) : storage_(n) {}
    Value(double x) : storage_(x) {}
    Value(std::string s) : storage_(std::move(s)) {}
    Value(std::string_view s) : storage_(std::string(s)) {}
    Value(const char* s) : storage_(std::string(s)) {}
    Value(Array a) : storage_(std::move(a)) {}
    Value(Object o) : storage_(std::move(o)) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
    const bool* as_bool() const { return std::get_if<bool>(&storage_); }
    const std::string* as_string() const { return std::get_if<std::string>(&storage_); }
    const Array* as_array() const { return std::get_if<Array>(&storage_); }
    const Object* as_object() const { return std::get_if<Object>(&storage_); }
    Object* as_object() { return std::get_if<Object>(&storage_); }

    // The member of an object, or nullptr when this is no object or has no such key.
    const Value* find(std::string_view key) const;

    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value&, const Value&) = default;

  private:
    Storage storage_;
};

// How the reader's type errors name a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Value& value);

// The text between the quotes of a debug-quoted string: backslash, double quote, NUL, tab, CR
// and LF as \\ \" \0 \t \r \n; other non-printable characters and grapheme extenders as
// \u{hex}; everything else unchanged. Bytes that are not UTF-8 count as U+FFFD.
std::string escape_debug(std::string_view text);

// The shortest text that reads back as the same double: plain decimal while the decimal
// exponent lies in -5..15 (with ".0" when there is no fraction), else mantissa "e" exponent.
std::string format_double(double x);

}  // namespace json
