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
#include <vector>

#include "platform/http/message.h"

namespace http {

class HttpClient;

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
