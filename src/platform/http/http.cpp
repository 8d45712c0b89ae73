#include "platform/http/http.h"

#include <algorithm>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/http/client.h"
#include "platform/http/transfer.h"
#include "platform/runtime/trace.h"
#include "platform/text/ascii.h"

namespace http {

namespace asio = boost::asio;

namespace {

// Far beyond the life of any request, and far inside what curl's millisecond clock can add to
// the present without overflowing: a longer time-out is held as this one.
constexpr std::uint64_t LONGEST_TIMEOUT_SECS = 100ULL * 365 * 24 * 60 * 60;

bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// curl reads every proxy variable itself except the upper-case HTTP_PROXY, which it leaves
// alone because a CGI program gets it from the client's "Proxy:" header. We honour it as
// other clients do: unless the lower-case one is set, and never inside a CGI request.
std::optional<std::string> upper_case_http_proxy() {
    if (std::getenv("REQUEST_METHOD") != nullptr || std::getenv("http_proxy") != nullptr)
        return std::nullopt;
    const char* proxy = std::getenv("HTTP_PROXY");
    if (proxy == nullptr || *proxy == '\0') return std::nullopt;
    return std::string(proxy);
}

// Destroys, when the awaiting side's execution context shuts down, the coroutines still waiting
// there for a transfer: their context is going away, so nothing may be posted to it afterwards,
// and their transfers are removed.
class AbandonOnShutdown final : public asio::execution_context::service {
  public:
    static asio::execution_context::id id;

    explicit AbandonOnShutdown(asio::execution_context& context) : service(context) {}

    void track(const std::shared_ptr<Completion>& completion,
               const std::shared_ptr<HttpClient::Shared>& client, std::uint64_t transfer_id) {
        std::lock_guard lock(mutex_);
        if (tracked_.size() >= prune_at_) {
            std::erase_if(tracked_, [](const Tracked& t) { return t.completion.expired(); });
            prune_at_ = std::max<std::size_t>(64, tracked_.size() * 2);
        }
        tracked_.push_back({completion, client, transfer_id});
    }

  private:
    struct Tracked {
        std::weak_ptr<Completion> completion;
        std::weak_ptr<HttpClient::Shared> client;
        std::uint64_t transfer_id;
    };

    void shutdown() override {
        std::vector<Tracked> tracked;
        {
            std::lock_guard lock(mutex_);
            tracked.swap(tracked_);
        }
        for (Tracked& entry : tracked) {
            std::shared_ptr<Completion> completion = entry.completion.lock();
            if (!completion) continue;
            Completion::Deliver abandoned = completion->take();
            if (!abandoned) continue;
            if (auto client = entry.client.lock()) client->abort(entry.transfer_id);
            // `abandoned` goes out of scope here and destroys the waiting coroutine with it.
        }
    }

    std::mutex mutex_;
    std::vector<Tracked> tracked_;
    std::size_t prune_at_ = 64;
};

asio::execution_context::id AbandonOnShutdown::id;

// Starts a prepared transfer for an awaiting coroutine: the outcome is handed to the
// coroutine's executor, which is kept busy meanwhile, and cancelling the coroutine's operation
// removes the transfer. The hand-over is deferred, not posted: when the reply was read on a worker
// of the same pool, the coroutine then resumes on that worker once the client's step is done,
// instead of waking another one.
struct StartTransfer {
    std::shared_ptr<HttpClient::Shared> client;
    std::unique_ptr<Transfer> transfer;

    template <typename Handler>
    void operator()(Handler&& handler) {
        auto executor = asio::get_associated_executor(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        asio::execution_context& context = asio::query(executor, asio::execution::context);
        auto work = asio::prefer(executor, asio::execution::outstanding_work.tracked);

        auto completion =
            std::make_shared<Completion>([handler = std::forward<Handler>(handler),
                                          work = std::move(work)](Outcome outcome) mutable {
                asio::defer(work,
                            [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                                asio::get_associated_cancellation_slot(handler).clear();
                                std::move(handler)(std::move(outcome));
                            });
            });
        std::uint64_t id = client->next_id();
        asio::use_service<AbandonOnShutdown>(context).track(completion, client, id);
        if (slot.is_connected()) {
            slot.assign(
                [weak = std::weak_ptr<HttpClient::Shared>(client), id](asio::cancellation_type) {
                    if (auto shared = weak.lock()) shared->abort(id);
                });
        }
        client->submit(id, std::move(transfer), std::move(completion));
    }
};

}  // namespace

namespace {

// A password inside a URL's user information is a secret: error texts reach the page and
// standard error, so they name the URL with the password masked.
std::string with_password_masked(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t at = url.rfind('@', authority_end);
    if (at == std::string_view::npos || at < authority) return std::string(url);
    const std::size_t colon = url.find(':', authority);
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

}  // namespace

std::string Error::text() const {
    std::string text;
    switch (kind) {
        case ErrorKind::Builder:
            text = "builder error";
            break;
        case ErrorKind::Request:
            text = "error sending request";
            break;
        case ErrorKind::Redirect:
            text = "error following redirect";
            break;
        case ErrorKind::Body:
            text = "request or response body error";
            break;
        case ErrorKind::Decode:
            text = "error decoding response body";
            break;
    }
    if (!url.empty()) text += " for url (" + with_password_masked(url) + ")";
    return text;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    auto found = std::ranges::find_if(
        headers, [&](const Header& h) { return text::same_ignoring_ascii_case(h.name, name); });
    if (found == headers.end()) return std::nullopt;
    return std::string_view(found->value);
}

ClientBuilder& ClientBuilder::timeout(std::chrono::seconds total) {
    timeout_ = std::chrono::duration<std::uint64_t>(std::max<std::int64_t>(total.count(), 0));
    return *this;
}

ClientBuilder& ClientBuilder::timeout(std::chrono::duration<std::uint64_t> total) {
    timeout_ = total;
    return *this;
}

ClientBuilder& ClientBuilder::default_header(std::string name, std::string value) {
    auto same = std::ranges::find_if(default_headers_, [&](const Header& h) {
        return text::same_ignoring_ascii_case(h.name, name);
    });
    if (same != default_headers_.end()) {
        same->value = std::move(value);
    } else {
        default_headers_.push_back({std::move(name), std::move(value)});
    }
    return *this;
}

ClientBuilder& ClientBuilder::max_body_size(std::size_t bytes) {
    max_body_size_ = bytes;
    return *this;
}

ClientBuilder& ClientBuilder::gzip(bool on) {
    gzip_ = on;
    return *this;
}

ClientBuilder& ClientBuilder::brotli(bool on) {
    brotli_ = on;
    return *this;
}

ClientBuilder& ClientBuilder::deflate(bool on) {
    deflate_ = on;
    return *this;
}

std::expected<HttpClient, Error> ClientBuilder::build() const {
    if (!curl_ready() || !std::ranges::all_of(default_headers_, is_valid_header)) {
        return std::unexpected(Error{ErrorKind::Builder, {}});
    }
    ClientSettings settings;
    if (timeout_) {
        std::uint64_t secs = std::min(timeout_->count(), LONGEST_TIMEOUT_SECS);
        settings.timeout_ms = static_cast<long>(secs * 1000);
    }
    settings.max_body_size = max_body_size_;
    settings.default_headers = default_headers_;
    for (const Header& header : default_headers_)
        settings.default_header_lines.push_back(header_line(header));
    for (auto [on, coding] :
         {std::pair{gzip_, "gzip"}, std::pair{brotli_, "br"}, std::pair{deflate_, "deflate"}}) {
        if (!on) continue;
        if (!settings.accept_encoding.empty()) settings.accept_encoding += ", ";
        settings.accept_encoding += coding;
    }
    settings.upper_case_http_proxy = upper_case_http_proxy();

    auto shared = HttpClient::Shared::create(std::move(settings));
    if (!shared) return std::unexpected(shared.error());
    return HttpClient(std::move(*shared));
}

asio::awaitable<std::expected<Response, Error>> HttpClient::send(Request request) const {
    return send_through(shared_, std::move(request));
}

asio::awaitable<std::expected<Response, Error>> HttpClient::send_through(
    std::shared_ptr<Shared> client, Request request) {
    runtime::trace::mark(runtime::trace::Stage::RequestHanded);
    if (auto refused = refusal(request)) co_return std::unexpected(*std::move(refused));
    Error not_sent{ErrorKind::Request, request.url};
    // curl reads a zero time-out as none at all; ours has run out before anything is sent.
    if (client->settings.timeout_ms == 0) co_return std::unexpected(not_sent);
    // Awaiting an operation in an already cancelled coroutine would throw.
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return std::unexpected(not_sent);
    // Taken only for a request that goes out: a handle that served one may hold a TLS session,
    // and freeing it here, outside the driver, could reach the TLS library as the process exits.
    CURL* easy = client->take_easy_handle();
    if (easy == nullptr) co_return std::unexpected(Error{ErrorKind::Builder, request.url});
    auto transfer = Transfer::create(client->settings, std::move(request), easy);
    if (!transfer) co_return std::unexpected(transfer.error());
    // Named steps rather than temporaries inside the co_await: g++ 12 mishandles the latter.
    StartTransfer start{client, std::move(*transfer)};
    auto operation = asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
        std::move(start), asio::use_awaitable);
    Outcome outcome = co_await std::move(operation);
    runtime::trace::mark(runtime::trace::Stage::Resumed);
    co_return outcome;
}

}  // namespace http
