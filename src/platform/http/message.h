// The values a request is made of and ends with: headers, requests, responses and the client's
// failures with their texts, shared by the client and the transfers it drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Header {
    std::string name;
    std::string value;
    friend bool operator==(const Header&, const Header&) = default;
};

enum class ErrorKind {
    Builder,   // "builder error": the request cannot be built (a forbidden byte in a header value)
    Request,   // "error sending request": no connection, TLS failure, time-out before the status
               // line
    Redirect,  // "error following redirect": more than 10
    Body,      // "request or response body error": the body breaks off, times out or is too large
    Decode,    // "error decoding response body": damaged gzip, brotli or deflate data
};

struct Error {
    ErrorKind kind;
    std::string url;  // empty when the failure has no URL

    // The phrase of the kind, followed by " for url (URL)" when there is a URL.
    std::string text() const;
};

struct Request {
    std::string method = "GET";
    std::string url;  // an absolute, serialized URL
    std::vector<Header> headers;
};

struct Response {
    std::uint16_t status = 0;
    std::vector<Header> headers;
    // The whole body, decompressed; an error when it broke off, grew beyond the client's
    // maximum body size or could not be decoded after the status line had arrived.
    std::expected<std::string, Error> body;

    // The first value of a header, compared case-insensitively.
    std::optional<std::string_view> header(std::string_view name) const;
};

// False when the value holds a byte a header cannot carry: a control byte other than tab, or
// DEL. Bytes from 0x80 up are allowed. Requests with such a value fail with "builder error",
// without " for url (...)".
bool is_valid_header_value(std::string_view value);

// The status text "404 Not Found", or "599 <unknown status code>" for a code without a phrase.
std::string status_text(std::uint16_t status);

// The largest body a client keeps unless its builder says otherwise: far beyond any product
// list, far below what would strain a shop terminal's memory.
inline constexpr std::size_t DEFAULT_MAX_BODY_SIZE = std::size_t{16} << 20;

}  // namespace http
