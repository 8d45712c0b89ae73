// HTTP client over libcurl: a cheap shared handle over one connection pool, requests sent
// with co_await, whole (decompressed) bodies, the client's own error texts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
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

class HttpClient;

// The largest body a client keeps unless its builder says otherwise: far beyond any product
// list, far below what would strain a shop terminal's memory.
inline constexpr std::size_t DEFAULT_MAX_BODY_SIZE = std::size_t{16} << 20;

class ClientBuilder {
  public:
    // Total time for one request, from connecting until the body has been read. Zero (or a
    // negative value) fails every request at once; values beyond curl's clock are held as
    // "no limit in practice".
    ClientBuilder& timeout(std::chrono::seconds total);
    // The same for an unsigned count of seconds, so that the largest 64-bit count arrives
    // intact instead of wrapping to a negative one on the way.
    ClientBuilder& timeout(std::chrono::duration<std::uint64_t> total);
    // Sent with every request that does not set the header itself; kept in insertion order.
    ClientBuilder& default_header(std::string name, std::string value);
    // The most bytes of one body a request keeps, counted after decompression. A reply that
    // declares a longer length, or grows past it, is cut off at once and fails as a body that
    // breaks off, whatever its status.
    ClientBuilder& max_body_size(std::size_t bytes);
    ClientBuilder& gzip(bool on);
    ClientBuilder& brotli(bool on);
    ClientBuilder& deflate(bool on);
    std::expected<HttpClient, Error> build() const;

  private:
    std::optional<std::chrono::duration<std::uint64_t>> timeout_;
    std::vector<Header> default_headers_;
    std::size_t max_body_size_ = DEFAULT_MAX_BODY_SIZE;
    bool gzip_ = true;
    bool brotli_ = true;
    bool deflate_ = true;
};

class HttpClient {
  public:
    // Sends a request. Completes on the awaiting coroutine's executor; never blocks a worker.
    // The operation holds the client itself: the handle may go before it is awaited. Destroying
    // the awaiting coroutine before completion removes the transfer.
    boost::asio::awaitable<std::expected<Response, Error>> send(Request request) const;

    struct Shared;

  private:
    friend class ClientBuilder;
    explicit HttpClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // The coroutine behind `send`. It takes the client by value, so that an operation keeps it
    // from the moment it is made, even when the handle it came from is gone before it is awaited.
    static boost::asio::awaitable<std::expected<Response, Error>> send_through(
        std::shared_ptr<Shared> client, Request request);
    std::shared_ptr<Shared> shared_;
};

}  // namespace http
