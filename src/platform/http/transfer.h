// One request as a curl easy handle: its setup from the client's settings, what its callbacks
// collect, and the outcome it ends with.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.h"

namespace http {

using Outcome = std::expected<Response, Error>;

// What every request of one client shares, fixed when the client is built.
struct ClientSettings {
    std::optional<long> timeout_ms;  // none: no limit
    std::size_t max_body_size = DEFAULT_MAX_BODY_SIZE;
    std::vector<Header> default_headers;
    std::vector<std::string> default_header_lines;  // the same, formatted for curl once
    std::string accept_encoding;                    // empty: responses are not decoded
    std::optional<std::string> upper_case_http_proxy;
    // Who opens and closes the sockets of this client's connections (the driver that watches
    // them), with its two callbacks; none: curl does it alone.
    void* socket_owner = nullptr;
    curl_opensocket_callback open_socket = nullptr;
    curl_closesocket_callback close_socket = nullptr;
};

// A header whose name is a token and whose value holds no forbidden control byte.
bool is_valid_header(const Header& header);
// The header as curl takes it; an empty value needs curl's "Name;" form to be sent at all.
std::string header_line(const Header& header);

// The builder error of a request that cannot be sent as given: with the URL for a URL or method
// that cannot be sent, without one for a header that cannot. None for a request that can.
std::optional<Error> refusal(const Request& request);

class Transfer {
  public:
    // Sets `easy` up for a request that `refusal` lets pass, and owns the handle from here on,
    // whatever the outcome; null, or a handle not in its default state (fresh, or after
    // curl_easy_reset), is not allowed. Fails with a builder error when curl refuses a setting.
    static std::expected<std::unique_ptr<Transfer>, Error> create(const ClientSettings& settings,
                                                                  Request request, CURL* easy);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* easy() const { return easy_; }
    // Hands the easy handle, reset to its defaults, to the caller: for a transfer that has left
    // its multi handle, so that the next request need not make one.
    CURL* release_reset_easy();
    const std::string& url() const { return url_; }

    // The response, or the failure, once curl has finished the transfer with `code`.
    Outcome finish(CURLcode code);

  private:
    Transfer() = default;
    static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                                 void* self) noexcept;
    static std::size_t on_body(char* data, std::size_t size, std::size_t count,
                               void* self) noexcept;
    // Marks the moment curl sends the request; set only in a build with stage marks.
    static int on_prerequest(void* self, char* remote_ip, char* local_ip, int remote_port,
                             int local_port) noexcept;
    void start_response(std::string_view status_line);
    // False when the response about to be read declares a body longer than the limit.
    bool end_headers();
    bool declares_too_long_a_body() const;
    bool keep(std::string_view data);
    ErrorKind failure_kind(CURLcode code) const;

    CURL* easy_ = nullptr;
    curl_slist* header_list_ = nullptr;
    std::string method_;
    std::string url_;
    std::size_t max_body_size_ = 0;
    bool decodes_bodies_ = false;

    // State of the response being received; a followed redirect starts it afresh.
    std::uint16_t status_ = 0;
    std::vector<Header> headers_;
    std::string body_;
    bool seen_response_ = false;
    // The headers of the response that will be handed back have all arrived: from here on a
    // failure belongs to the body, not to sending.
    bool final_headers_ = false;
    // The body was cut off for its size. curl ends such a transfer with a write error, even
    // when the cut falls inside a decoder; the mark keeps it a body failure whatever code
    // curl picks, never one of sending or decoding.
    bool too_large_ = false;
};

}  // namespace http
