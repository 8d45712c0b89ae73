// WHATWG URL Standard: parsing (absolute, or a reference against a base), serializing,
// application/x-www-form-urlencoded and single path segments.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/url/parse_error.h"

namespace url {

struct Record;  // the parser's URL record (record.h)

// The fixed phrase of an error, such as "relative URL without a base".
std::string_view to_string(ParseError error);

class Url {
  public:
    // Parses input as an absolute URL, or as a reference against base when one is given.
    static std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

    // Parses a reference against this URL.
    std::expected<Url, ParseError> join(std::string_view reference) const;

    // The serialization: scheme, authority, path, query and fragment.
    const std::string& href() const { return serialization_; }
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    std::string_view host() const;  // serialized host; empty when there is none
    std::optional<std::uint16_t> port() const;
    std::string_view path() const;
    std::optional<std::string_view> query() const;     // without "?"
    std::optional<std::string_view> fragment() const;  // without "#"
    bool cannot_be_a_base() const;

    // Appends name=value pairs, form-urlencoded and joined by "&", to the query (creating it).
    void append_query_pairs(std::span<const std::pair<std::string_view, std::string_view>> pairs);

    // Replaces an empty last path segment (the one after a trailing "/"), or else appends one, with
    // text encoded by encode_path_segment. The segment is never read as URL syntax: ".." and "%2E"
    // stay inside it, where a join would climb. Fails on a URL with an opaque path.
    std::expected<void, ParseError> push_path_segment(std::string_view text);

    friend bool operator==(const Url&, const Url&) = default;

  private:
    static std::expected<Url, ParseError> from_record(const Record& record);
    Record to_record() const;

    std::string serialization_;
    // Offsets into serialization_, in the manner of a compact URL record.
    std::uint32_t scheme_end_ = 0;
    std::uint32_t username_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::optional<std::uint16_t> port_;
    std::uint32_t path_start_ = 0;
    std::optional<std::uint32_t> query_start_;
    std::optional<std::uint32_t> fragment_start_;
    bool has_opaque_path_ = false;
    bool has_host_ = false;
};

// application/x-www-form-urlencoded serialization of one name or value: space becomes "+",
// ASCII alphanumerics and "*-._" stay, every other byte becomes %XX (upper-case hex).
void form_urlencode(std::string_view text, std::string& out);

// Encodes text as one path segment: every byte but A-Z a-z 0-9 "-._~" as %XX, and a segment
// that is "." or ".." as "%2E" per dot, so it can never climb out of the path.
std::string encode_path_segment(std::string_view text);

}  // namespace url
