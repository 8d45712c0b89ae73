// Record decoding through a field table: a record type names its JSON keys once, and the one
// record reader decodes it from an object or from an array of its values, strictly.
//
// Declaring a record:
//
//     struct Point { std::string name; std::optional<std::int64_t> x; std::vector<std::string>
//     tags; };
//
//     template <>
//     struct json::RecordTable<Point> {
//         static constexpr std::string_view name = "struct Point";   // used in error texts
//         static constexpr std::array fields{
//             json::field<&Point::name>("name"),          // required: a string, never null
//             json::field<&Point::x>("x"),                // std::optional member: absent or null
//             json::field_or_default<&Point::tags>("tags"),  // absent: stays empty; null refused
//         };
//     };
//
//     std::expected<Point, json::Error> point = json::decode<Point>(body);
//
// Fields are listed in declared order: it is the order of the array form and the order in
// which missing keys are looked for. Member types with a decoder: std::string ("a string"),
// std::int64_t ("i64": no fraction, no exponent, in range), std::vector<T> ("a sequence"),
// std::optional<T> (null gives none), other records, and any type given a Decoder
// specialization (a static `Status read(Reader&, T&)`).
//
// Object form: keys are compared byte for byte after escapes are resolved; keys the table
// does not name are skipped with their values (well-formed, not depth-limited); a named key
// given twice fails with "duplicate field `k`" even when the first was null; when the object
// closes, the first missing required key in declared order fails with "missing field `k`".
// Array form: one element per field in declared order; too few fail with "invalid length n,
// expected <name> with N elements" unless every missing one is a field_or_default; surplus
// ones fail with "trailing characters" (or "trailing comma" for a lone comma). A value of the
// wrong type fails with "invalid type: <found>, expected <name>". These record-level faults
// are placed after white space and the record's closing bracket, when that follows.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.h"

namespace json {

enum class Presence {
    Required,   // must be given; null refused
    Optional,   // std::optional member: absent or null give none
    Defaulted,  // absent (or missing at the end of the array form) keeps the default; null refused
};

struct Field {
    std::string_view key;
    Presence presence;
    // Reads the field's value (the cursor before it) into the record behind the pointer.
    Status (*read)(Reader&, void* record);
};

struct RecordShape {
    std::string_view name;  // "struct X": the expected text of type errors
    std::span<const Field> fields;
};

// Reads one record (object or array form) into the record behind the pointer, whose members
// hold their defaults on entry.
Status read_record(Reader& reader, const RecordShape& shape, void* record);

// The decoder of a member type; specialise it for types of your own.
template <typename T>
struct Decoder;

// A record's field table; specialise it for each record type (see above).
template <typename T>
struct RecordTable;

template <>
struct Decoder<std::string> {
    static Status read(Reader& reader, std::string& out) { return reader.read_string(out); }
};

template <>
struct Decoder<std::int64_t> {
    static Status read(Reader& reader, std::int64_t& out) { return reader.read_i64(out); }
};

template <typename T>
struct Decoder<std::optional<T>> {
    static Status read(Reader& reader, std::optional<T>& out) {
        const auto null = reader.read_null();
        if (!null) return std::unexpected(null.error());
        if (*null) {
            out.reset();
            return {};
        }
        return Decoder<T>::read(reader, out.emplace());
    }
};

template <typename T>
struct Decoder<std::vector<T>> {
    static Status read(Reader& reader, std::vector<T>& out) {
        auto element = [&out](Reader& r) { return Decoder<T>::read(r, out.emplace_back()); };
        return reader.read_sequence("a sequence", element);
    }
};

template <typename T>
    requires requires { RecordTable<T>::fields; }
struct Decoder<T> {
    static Status read(Reader& reader, T& out) {
        return read_record(reader, RecordShape{RecordTable<T>::name, RecordTable<T>::fields}, &out);
    }
};

namespace detail {

template <typename>
struct MemberOf;

template <typename R, typename M>
struct MemberOf<M R::*> {
    using Record = R;
    using Type = M;
};

template <typename>
inline constexpr bool is_optional = false;
template <typename T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <auto Member>
Status read_member(Reader& reader, void* record) {
    using Traits = MemberOf<decltype(Member)>;
    auto& target = static_cast<typename Traits::Record*>(record)->*Member;
    return Decoder<typename Traits::Type>::read(reader, target);
}

}  // namespace detail

// A field that must be given, or, for a std::optional member, one that may be absent or null.
template <auto Member>
constexpr Field field(std::string_view key) {
    using Type = typename detail::MemberOf<decltype(Member)>::Type;
    return Field{key, detail::is_optional<Type> ? Presence::Optional : Presence::Required,
                 &detail::read_member<Member>};
}

// A field that may be absent (the member keeps its default) but, when given, must have its type.
template <auto Member>
constexpr Field field_or_default(std::string_view key) {
    return Field{key, Presence::Defaulted, &detail::read_member<Member>};
}

// Decodes a whole document as T; only white space may follow the value.
template <typename T>
std::expected<T, Error> decode(std::string_view document) {
    Reader reader(document);
    T value{};
    if (auto read = Decoder<T>::read(reader, value); !read) {
        return std::unexpected(reader.place(std::move(read.error())));
    }
    if (auto finished = reader.finish(); !finished)
        return std::unexpected(std::move(finished.error()));
    return value;
}

}  // namespace json
