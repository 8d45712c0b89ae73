#include "platform/http/transfer.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "platform/runtime/trace.h"
#include "platform/text/ascii.h"

namespace http {

namespace {

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return is_token_char(c); });
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// A serialized URL never holds spaces or control bytes; one that does (a NUL above all) would
// reach curl as a different URL than the one in our error texts.
bool is_sendable_url(std::string_view url) {
    return !url.empty() && std::ranges::none_of(url, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

bool is_plain_http(std::string_view url) {
    return text::starts_with_ignoring_ascii_case(url, "http://");
}

}  // namespace

bool is_valid_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

bool is_valid_header(const Header& header) {
    return is_token(header.name) && is_valid_header_value(header.value);
}

std::string header_line(const Header& header) {
    // curl drops "Name:" with nothing but blanks after it; "Name;" sends it with an empty value.
    if (trim_blanks(header.value).empty()) return header.name + ";";
    return header.name + ": " + header.value;
}

std::optional<Error> refusal(const Request& request) {
    if (!is_sendable_url(request.url) || !is_token(request.method))
        return Error{ErrorKind::Builder, request.url};
    // A header that cannot be sent is a fault of the header, not of the address, so its
    // failure names no URL.
    if (!std::ranges::all_of(request.headers, is_valid_header))
        return Error{ErrorKind::Builder, {}};
    return std::nullopt;
}

std::expected<std::unique_ptr<Transfer>, Error> Transfer::create(const ClientSettings& settings,
                                                                 Request request, CURL* easy) {
    std::unique_ptr<Transfer> transfer;
    try {
        transfer.reset(new Transfer());
    } catch (...) {
        curl_easy_cleanup(easy);
        throw;
    }
    transfer->easy_ = easy;
    Error builder_error{ErrorKind::Builder, request.url};
    transfer->method_ = std::move(request.method);
    transfer->url_ = std::move(request.url);
    transfer->max_body_size_ = settings.max_body_size;
    transfer->decodes_bodies_ = !settings.accept_encoding.empty();

    // Defaults first, in their order, unless the request sets the same header itself.
    auto overridden = [&](const Header& header) {
        return std::ranges::any_of(request.headers, [&](const Header& own) {
            return text::same_ignoring_ascii_case(own.name, header.name);
        });
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < settings.default_headers.size(); ++i) {
        if (!overridden(settings.default_headers[i]))
            lines.push_back(settings.default_header_lines[i]);
    }
    for (const Header& header : request.headers) lines.push_back(header_line(header));
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(transfer->header_list_, line.c_str());
        if (extended == nullptr) return std::unexpected(builder_error);
        transfer->header_list_ = extended;
    }

    bool ok = curl_easy_setopt(easy, CURLOPT_URL, transfer->url_.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // A transfer given up while its host name is being looked up leaves the resolver thread to
    // end by itself: joining it would hold a worker, and with it the time-out, for as long as a
    // slow name server takes.
    ok = ok && curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list_) == CURLE_OK;
    // A proxy's answer to CONNECT is not the server's response: seen as one, it would count a
    // failed tunnel or TLS handshake as a body that broke off after a status line.
    ok = ok && curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()) == CURLE_OK;
    if (settings.timeout_ms) {
        ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, *settings.timeout_ms) == CURLE_OK;
    }
    if (!settings.accept_encoding.empty()) {
        // When our own Accept-Encoding header is present curl sends that one and still decodes.
        ok = ok && curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING,
                                    settings.accept_encoding.c_str()) == CURLE_OK;
    }
    if (settings.upper_case_http_proxy && is_plain_http(transfer->url_)) {
        // curl still applies no_proxy/NO_PROXY to a proxy set this way.
        ok = ok && curl_easy_setopt(easy, CURLOPT_PROXY, settings.upper_case_http_proxy->c_str()) ==
                       CURLE_OK;
    }
    if (transfer->method_ == "HEAD") {
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (transfer->method_ != "GET") {
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, transfer->method_.c_str()) == CURLE_OK;
    }
    if (settings.socket_owner != nullptr) {
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, settings.open_socket) == CURLE_OK;
        ok =
            ok && curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, settings.socket_owner) == CURLE_OK;
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, settings.close_socket) == CURLE_OK;
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, settings.socket_owner) == CURLE_OK;
    }
    if constexpr (runtime::trace::ENABLED) {
        ok = ok &&
             curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::on_prerequest) == CURLE_OK;
    }
    if (!ok) return std::unexpected(builder_error);
    return transfer;
}

Transfer::~Transfer() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

CURL* Transfer::release_reset_easy() {
    // Reset first: the handle then points no more at this transfer's header list or callbacks.
    curl_easy_reset(easy_);
    return std::exchange(easy_, nullptr);
}

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count,
                                void* self) noexcept {
    auto& transfer = *static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    try {
        if (line.starts_with("HTTP/")) {
            runtime::trace::mark(runtime::trace::Stage::FirstByte);
            transfer.start_response(line);
        } else if (line.empty()) {
            // Cut off before the first byte of the body is read.
            if (!transfer.end_headers()) return 0;
        } else if (is_blank(line.front())) {
            // An obsolete folded line continues the previous header's value.
            if (!transfer.headers_.empty()) {
                std::string& value = transfer.headers_.back().value;
                value += ' ';
                value += trim_blanks(line);
            }
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            transfer.headers_.push_back({std::string(trim_blanks(line.substr(0, colon))),
                                         std::string(trim_blanks(line.substr(colon + 1)))});
        }
    } catch (...) {
        return 0;  // out of memory: curl ends the transfer with a write error
    }
    return size * count;
}

int Transfer::on_prerequest(void*, char*, char*, int, int) noexcept {
    runtime::trace::mark(runtime::trace::Stage::RequestSent);
    return CURL_PREREQFUNC_OK;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count,
                              void* self) noexcept {
    auto& transfer = *static_cast<Transfer*>(self);
    try {
        if (!transfer.keep(std::string_view(data, size * count))) return 0;
    } catch (...) {
        return 0;
    }
    return size * count;
}

bool Transfer::keep(std::string_view data) {
    // curl hands over decoded bytes when it decodes, so a small bomb is measured by what it
    // inflates to, and is stopped at the first piece that would pass the limit.
    if (data.size() > max_body_size_ - body_.size()) {
        too_large_ = true;
        return false;
    }
    const std::size_t needed = body_.size() + data.size();
    if (needed > body_.capacity()) {
        // Growing by doubling could reserve almost twice the limit for one body.
        body_.reserve(std::min(std::max(needed, 2 * body_.capacity()), max_body_size_));
    }
    body_.append(data);
    return true;
}

void Transfer::start_response(std::string_view status_line) {
    seen_response_ = true;
    final_headers_ = false;
    headers_.clear();
    body_.clear();
    status_ = 0;
    // "HTTP/1.1 404 Not Found": the code is the three digits after the first space.
    if (auto space = status_line.find(' '); space != std::string_view::npos) {
        std::string_view rest = status_line.substr(space + 1);
        std::uint16_t code = 0;
        auto [end, error] =
            std::from_chars(rest.data(), rest.data() + std::min<std::size_t>(rest.size(), 3), code);
        if (error == std::errc() && end == rest.data() + 3) status_ = code;
    }
}

bool Transfer::end_headers() {
    // curl follows every 3xx that carries a non-empty Location, so such a response is never the
    // one handed back; neither is an interim 1xx.
    bool redirect =
        status_ >= 300 && status_ < 400 &&
        std::ranges::any_of(
            headers_,
            [](const Header& h) {
                return text::same_ignoring_ascii_case(h.name, "Location") && !h.value.empty();
            });
    final_headers_ = status_ >= 200 && !redirect;
    if (final_headers_ && declares_too_long_a_body()) {
        too_large_ = true;
        return false;
    }
    return true;
}

bool Transfer::declares_too_long_a_body() const {
    // These carry no body, whatever length they name.
    if (method_ == "HEAD" || status_ == 204 || status_ == 304) return false;
    // A coded body's length says nothing certain about what it decodes to; the decoded bytes
    // are counted as they come instead.
    if (decodes_bodies_ && std::ranges::any_of(headers_, [](const Header& h) {
            return text::same_ignoring_ascii_case(h.name, "Content-Encoding") && !h.value.empty() &&
                   !text::same_ignoring_ascii_case(h.value, "identity");
        })) {
        return false;
    }
    curl_off_t declared = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK)
        return false;
    return declared >= 0 && static_cast<std::uint64_t>(declared) > max_body_size_;
}

ErrorKind Transfer::failure_kind(CURLcode code) const {
    if (too_large_) return ErrorKind::Body;
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return ErrorKind::Redirect;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Before any response the URL was ours; after one it came from a Location header.
            return seen_response_ ? ErrorKind::Redirect : ErrorKind::Builder;
        default:
            break;
    }
    if (!final_headers_) return ErrorKind::Request;
    return code == CURLE_BAD_CONTENT_ENCODING ? ErrorKind::Decode : ErrorKind::Body;
}

Outcome Transfer::finish(CURLcode code) {
    Response response;
    if (code != CURLE_OK) {
        ErrorKind kind = failure_kind(code);
        if (kind != ErrorKind::Body && kind != ErrorKind::Decode)
            return std::unexpected(Error{kind, url_});
        response.body = std::unexpected(Error{kind, url_});
    } else {
        response.body = std::move(body_);
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<std::uint16_t>(status);
    response.headers = std::move(headers_);
    return response;
}

}  // namespace http
