#include "platform/url/url.h"

#include <limits>

#include "platform/url/percent_encode.h"
#include "platform/url/record.h"

namespace url {

std::string_view to_string(ParseError error) {
    switch (error) {
        case ParseError::EmptyHost:
            return "empty host";
        case ParseError::IdnaError:
            return "invalid international domain name";
        case ParseError::InvalidPort:
            return "invalid port number";
        case ParseError::InvalidIpv4Address:
            return "invalid IPv4 address";
        case ParseError::InvalidIpv6Address:
            return "invalid IPv6 address";
        case ParseError::InvalidDomainCharacter:
            return "invalid domain character";
        case ParseError::RelativeUrlWithoutBase:
            return "relative URL without a base";
        case ParseError::RelativeUrlWithCannotBeABaseBase:
            return "relative URL with a cannot-be-a-base base";
        case ParseError::Overflow:
            return "URLs more than 4 GB are not supported";
    }
    return "invalid URL";
}

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
    if (input.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ParseError::Overflow);
    std::expected<Record, ParseError> record = [&] {
        if (base == nullptr) return parse_record(input, nullptr);
        const Record base_record = base->to_record();
        return parse_record(input, &base_record);
    }();
    if (!record) return std::unexpected(record.error());
    return from_record(*record);
}

std::expected<Url, ParseError> Url::join(std::string_view reference) const {
    return parse(reference, this);
}

std::string_view Url::scheme() const {
    return std::string_view(serialization_).substr(0, scheme_end_);
}

std::string_view Url::username() const {
    if (!has_host_) return {};
    const std::uint32_t start = scheme_end_ + 3;  // after "://"
    return std::string_view(serialization_).substr(start, username_end_ - start);
}

std::string_view Url::password() const {
    if (!has_host_ || username_end_ >= host_start_ || serialization_[username_end_] != ':')
        return {};
    const std::uint32_t start = username_end_ + 1;
    return std::string_view(serialization_).substr(start, host_start_ - 1 - start);  // up to "@"
}

std::string_view Url::host() const {
    return std::string_view(serialization_).substr(host_start_, host_end_ - host_start_);
}

std::optional<std::uint16_t> Url::port() const {
    return port_;
}

std::string_view Url::path() const {
    const std::size_t end = query_start_.value_or(fragment_start_.value_or(serialization_.size()));
    return std::string_view(serialization_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const {
    if (!query_start_) return std::nullopt;
    const std::size_t start = *query_start_ + 1;
    const std::size_t end = fragment_start_.value_or(serialization_.size());
    return std::string_view(serialization_).substr(start, end - start);
}

std::optional<std::string_view> Url::fragment() const {
    if (!fragment_start_) return std::nullopt;
    return std::string_view(serialization_).substr(*fragment_start_ + 1);
}

bool Url::cannot_be_a_base() const {
    return has_opaque_path_;
}

// The URL serializer, keeping where each component starts.
std::expected<Url, ParseError> Url::from_record(const Record& record) {
    Url url;
    std::string& out = url.serialization_;
    std::size_t username_end = 0;
    std::size_t host_start = 0;
    std::size_t host_end = 0;
    // "Let output be url's scheme and U+003A (:) concatenated."
    out = record.scheme;
    const std::size_t scheme_end = out.size();
    out += ':';
    // "If url's host is non-null: append "//" to output. If url includes credentials, then:
    // append url's username to output; if url's password is not the empty string, then append
    // U+003A (:), followed by url's password, to output; append U+0040 (@) to output. Append url's
    // host, serialized, to output. If url's port is non-null, append U+003A (:) followed by url's
    // port, serialized, to output."
    if (record.host) {
        out += "//";
        username_end = out.size();
        if (!record.username.empty() || !record.password.empty()) {
            out += record.username;
            username_end = out.size();
            if (!record.password.empty()) {
                out += ':';
                out += record.password;
            }
            out += '@';
        }
        host_start = out.size();
        out += *record.host;
        host_end = out.size();
        if (record.port) {
            out += ':';
            out += std::to_string(*record.port);
        }
    } else {
        username_end = host_start = host_end = out.size();
    }
    // "If url's host is null, url does not have an opaque path, url's path's size is greater than
    // 1, and url's path[0] is the empty string, then append U+002F (/) followed by U+002E (.) to
    // output." Without it the first empty segment would read back as an authority.
    if (!record.host && !record.has_opaque_path && record.path.size() > 1 &&
        record.path[0].empty()) {
        out += "/.";
    }
    // "Append the result of URL path serializing url to output."
    const std::size_t path_start = out.size();
    if (record.has_opaque_path) {
        out += record.opaque_path;
    } else {
        for (const std::string& segment : record.path) {
            out += '/';
            out += segment;
        }
    }
    // "If url's query is non-null, append U+003F (?), followed by url's query, to output."
    std::optional<std::size_t> query_start;
    if (record.query) {
        query_start = out.size();
        out += '?';
        out += *record.query;
    }
    // "If exclude fragment is false and url's fragment is non-null, then append U+0023 (#),
    // followed by url's fragment, to output."
    std::optional<std::size_t> fragment_start;
    if (record.fragment) {
        fragment_start = out.size();
        out += '#';
        out += *record.fragment;
    }
    if (out.size() > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(ParseError::Overflow);

    url.scheme_end_ = static_cast<std::uint32_t>(scheme_end);
    url.username_end_ = static_cast<std::uint32_t>(username_end);
    url.host_start_ = static_cast<std::uint32_t>(host_start);
    url.host_end_ = static_cast<std::uint32_t>(host_end);
    url.port_ = record.port;
    url.path_start_ = static_cast<std::uint32_t>(path_start);
    if (query_start) url.query_start_ = static_cast<std::uint32_t>(*query_start);
    if (fragment_start) url.fragment_start_ = static_cast<std::uint32_t>(*fragment_start);
    url.has_opaque_path_ = record.has_opaque_path;
    url.has_host_ = record.host.has_value();
    return url;
}

Record Url::to_record() const {
    Record record;
    record.scheme = scheme();
    record.username = username();
    record.password = password();
    if (has_host_) record.host = std::string(host());
    record.port = port_;
    record.has_opaque_path = has_opaque_path_;
    const std::string_view path = this->path();
    if (has_opaque_path_) {
        record.opaque_path = path;
    } else if (!path.empty()) {
        // A hierarchical path is "/" followed by its segments joined with "/".
        std::size_t start = 1;
        for (;;) {
            const std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                record.path.emplace_back(path.substr(start));
                break;
            }
            record.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (const auto query = this->query()) record.query = std::string(*query);
    if (const auto fragment = this->fragment()) record.fragment = std::string(*fragment);
    return record;
}

void Url::append_query_pairs(std::span<const std::pair<std::string_view, std::string_view>> pairs) {
    // The fragment stays after the query: take it off, extend the query, put it back.
    std::string fragment;
    if (fragment_start_) {
        fragment = serialization_.substr(*fragment_start_);
        serialization_.resize(*fragment_start_);
    }
    if (!query_start_) {
        query_start_ = static_cast<std::uint32_t>(serialization_.size());
        serialization_ += '?';
    }
    const std::size_t query_begin = *query_start_ + 1;
    for (const auto& [name, value] : pairs) {
        if (serialization_.size() > query_begin) serialization_ += '&';
        form_urlencode(name, serialization_);
        serialization_ += '=';
        form_urlencode(value, serialization_);
    }
    if (fragment_start_) {
        fragment_start_ = static_cast<std::uint32_t>(serialization_.size());
        serialization_ += fragment;
    }
}

std::expected<void, ParseError> Url::push_path_segment(std::string_view text) {
    if (has_opaque_path_) return std::unexpected(ParseError::RelativeUrlWithCannotBeABaseBase);
    Record record = to_record();
    if (!record.path.empty() && record.path.back().empty()) record.path.pop_back();
    record.path.push_back(encode_path_segment(text));
    std::expected<Url, ParseError> updated = from_record(record);
    if (!updated) return std::unexpected(updated.error());
    *this = std::move(*updated);
    return {};
}

// "The application/x-www-form-urlencoded serializer ... Let name be the result of running
// percent-encode after encoding with encoding, tuple's name, the
// application/x-www-form-urlencoded percent-encode set, and true", where true turns spaces into
// "+".
void form_urlencode(std::string_view text, std::string& out) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if (in_encode_set(byte, EncodeSet::FormUrlencoded)) {
            append_percent_encoded(byte, out);
        } else {
            out += c;
        }
    }
}

std::string encode_path_segment(std::string_view text) {
    // "." and ".." would be read as "this directory" and "the parent directory"; "%2E" spelled
    // out per dot keeps them one literal segment.
    if (text == ".") return "%2E";
    if (text == "..") return "%2E%2E";
    std::string out;
    out.reserve(text.size());
    percent_encode(text, EncodeSet::NotUnreserved, out);
    return out;
}

}  // namespace url
