// The maximum body size: counted on decoded bytes, checked against a declared length before the
// body is read, cut off at once, and reported as a body that breaks off whatever the status.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "fixtures.h"
#include "hostile.h"
#include "loopback.h"
#include "platform/http/http.h"
#include "run.h"

namespace {

using namespace std::chrono_literals;
using loopback::body_error;
using loopback::get;
using loopback::make_client;
using loopback::Outcome;

// Each client that gets this limit must keep a body of exactly 1000 bytes and refuse one of 1001,
// so the limit is inclusive.
constexpr std::size_t LIMIT = 1000;

// The exact text that body_error gives for a body over the limit. The url must be spelled as the
// request sent it, because the text quotes it.
std::string too_large(const std::string& url) {
    return "request or response body error for url (" + url + ")";
}

// Any name other than the three codings, the empty one included, leaves the body as it is, and the
// server then sends it uncoded.
std::string encode(const std::string& coding, const std::string& body) {
    if (coding == "gzip") return fixtures::gzip(body);
    if (coding == "deflate") return fixtures::zlib_deflate(body);
    if (coding == "br") return fixtures::brotli(body);
    return body;
}

// GET /sized?n=N&coding=C&status=S&chunked=1 answers N bytes, coded with C, with status S.
void sized_bodies(httplib::Server& server) {
    // The parameter n is the decoded length: the body is n 'p' bytes before coding, so for a coded
    // case the bytes on the wire differ in number from n. Every request must carry n and status,
    // since std::stoul and std::stoi throw on an empty value.
    server.Get("/sized", [](const httplib::Request& request, httplib::Response& response) {
        const std::string coding = request.get_param_value("coding");
        const std::string body =
            encode(coding, std::string(std::stoul(request.get_param_value("n")), 'p'));
        response.status = std::stoi(request.get_param_value("status"));
        // An empty coding sends no Content-Encoding, so the client has nothing to decode.
        if (!coding.empty()) response.set_header("Content-Encoding", coding);
        // The provider is called again with the offset reached so far. The first call writes half
        // the body and returns, and the next writes the rest and ends the stream. With 1001 bytes
        // the chunks are 500 and 501, so the 1001st byte lies in the second chunk.
        if (request.get_param_value("chunked") == "1") {
            response.set_chunked_content_provider(
                "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                    // Two chunks, so that the cut can fall inside the second one.
                    const std::size_t half = body.size() / 2;
                    if (offset == 0) return sink.write(body.data(), half);
                    sink.write(body.data() + half, body.size() - half);
                    sink.done();
                    return true;
                });
        } else {
            // set_content sends a Content-Length, so an over-limit body here can be refused from
            // its declared length alone.
            response.set_content(body, "application/octet-stream");
        }
    });
}

TEST(HttpClientBodyLimit, KeepsABodyUpToTheLimitAndRefusesOneByteMore) {
    struct Case {
        const char* coding;
        bool chunked;
        int status;
    };
    // The last three cases carry error statuses, to show that the limit holds whatever the status.
    // Chunked framing is combined with gzip and with no coding.
    const Case cases[] = {
        {"", false, 200},    {"", true, 200},         {"gzip", false, 200},
        {"gzip", true, 200}, {"deflate", false, 200}, {"br", false, 200},
        {"", false, 404},    {"", true, 500},         {"gzip", false, 503},
    };
    loopback::HttpServer server(sized_bodies);
    // One client serves every case, so a refused body must not spoil the requests that follow it
    // on the same client.
    auto client = make_client(http::ClientBuilder().max_body_size(LIMIT));
    for (const Case& c : cases) {
        const std::string trace = std::string("coding '") + c.coding + "', chunked " +
                                  std::to_string(c.chunked) + ", status " +
                                  std::to_string(c.status);
        const auto url = [&](std::size_t size) {
            return server.url("/sized?n=" + std::to_string(size) + "&coding=" + c.coding +
                              "&status=" + std::to_string(c.status) +
                              "&chunked=" + (c.chunked ? "1" : "0"));
        };
        Outcome whole = get(client, url(LIMIT));
        ASSERT_TRUE(whole) << whole.error().text() << "; " << trace;
        EXPECT_EQ(whole->body, std::string(LIMIT, 'p')) << trace;

        // One byte over the limit, and also the url that too_large must quote.
        Outcome over = get(client, url(LIMIT + 1));
        EXPECT_EQ(body_error(over), too_large(url(LIMIT + 1))) << trace;
        // A refused body may still come with its reply. When it does, the status must be the
        // server's own. When the outcome is an error, only the error text is checked.
        if (over) {
            EXPECT_EQ(over->status, c.status) << trace;
        }
    }
}

TEST(HttpClientBodyLimit, SixteenMebibytesByDefault) {
    loopback::HttpServer server(sized_bodies);
    auto client = make_client();
    const auto url = [&](std::size_t size) {
        return server.url("/sized?status=200&n=" + std::to_string(size));
    };
    // 16 << 20 is 16777216 bytes. A body of exactly that size is kept whole, and the next call
    // asks for one byte more.
    Outcome whole = get(client, url(16 << 20));
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_EQ(body_error(whole), "a whole body");
    EXPECT_EQ(whole->body->size(), std::size_t{16} << 20);
    EXPECT_EQ(body_error(get(client, url((16 << 20) + 1))), too_large(url((16 << 20) + 1)));
}

// Sends a reply, or only its head, and then nothing; counts the clients that hung up on it.
class HeadThenSilence {
  public:
    // Members are built in declaration order, and server_ comes last, so head_ and hung_up_ exist
    // before any connection reaches the lambda that uses them.
    explicit HeadThenSilence(std::string head)
        : head_(std::move(head)), server_([this](loopback::Connection& connection) {
              if (!connection.read_request()) return;
              connection.write(head_);
              // A client counts only if it closes within LIMIT. A connection still open then adds
              // nothing.
              if (connection.wait_closed(support::LIMIT)) ++hung_up_;
          }) {}
    std::string url(std::string_view path) const { return server_.url(path); }
    // Whether a client hung up, waiting for it as long as any wait in these tests.
    bool saw_hang_up() const {
        // Polls every millisecond until a hang-up is counted or the deadline passes. The final
        // read decides the result.
        const auto deadline = std::chrono::steady_clock::now() + support::LIMIT;
        while (hung_up_ == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return hung_up_ > 0;
    }

  private:
    std::string head_;
    std::atomic<int> hung_up_{0};
    loopback::RawServer server_;
};

TEST(HttpClientBodyLimit, ADeclaredLengthBeyondTheLimitIsRefusedBeforeTheBodyComes) {
    // No byte of the body is ever sent: a client that waited for one would never end.
    for (const char* status : {"200 OK", "500 Internal Server Error", "401 Unauthorized"}) {
        // Ten billion bytes is far over the 16 MiB default, and also past 32 bits. The statuses
        // show that the check comes before the body whatever the status.
        HeadThenSilence server(std::string("HTTP/1.1 ") + status +
                               "\r\nContent-Length: 10000000000\r\n\r\n");
        Outcome outcome = get(make_client(), server.url("/huge"));
        EXPECT_EQ(body_error(outcome), too_large(server.url("/huge"))) << status;
        // No body byte ever arrives, so a hang-up shows that the client refused on the header and
        // closed, rather than waiting.
        EXPECT_TRUE(server.saw_hang_up()) << status;
    }
    // 1001 is LIMIT + 1: the declared length alone is one byte over a limit set by the builder.
    HeadThenSilence just_over("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    EXPECT_EQ(body_error(get(make_client(http::ClientBuilder().max_body_size(LIMIT)),
                             just_over.url("/over"))),
              too_large(just_over.url("/over")));
}

TEST(HttpClientBodyLimit, LengthsThatDoNotDescribeTheBodyDoNotCount) {
    struct Case {
        const char* method;
        std::string reply;
        int status;
        std::string body;
    };
    const std::string huge = "Content-Length: 10000000000\r\n";
    // A reply to HEAD, a 304 and a 204 carry no body, so their Content-Length must not be counted.
    // In the chunked case, the 5-byte body is taken from its chunk framing.
    const Case cases[] = {
        {"HEAD", "HTTP/1.1 200 OK\r\n" + huge + "\r\n", 200, ""},
        {"GET", "HTTP/1.1 304 Not Modified\r\n" + huge + "\r\n", 304, ""},
        {"GET", "HTTP/1.1 204 No Content\r\n" + huge + "\r\n", 204, ""},
        // Chunked framing wins over a length sent beside it.
        {"GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + huge + "\r\n5\r\nsmall\r\n0\r\n\r\n",
         200, "small"},
    };
    for (const Case& c : cases) {
        HeadThenSilence server(c.reply);
        // A default client is built for each case: with its 16 MiB limit, the huge length would be
        // refused if it were counted.
        std::optional<Outcome> outcome =
            support::run_until_done(make_client().send({c.method, server.url("/empty"), {}}));
        ASSERT_TRUE(outcome.has_value()) << c.reply;
        ASSERT_TRUE(*outcome) << outcome->error().text();
        EXPECT_EQ((*outcome)->status, c.status);
        EXPECT_EQ((*outcome)->body, c.body) << c.reply;
    }
}

TEST(HttpClientBodyLimit, CountsWhatACodedBodyDecodesTo) {
    // Random bytes do not compress: coded, they are longer than the limit, decoded they fit.
    std::mt19937 random(7);
    std::string noise(LIMIT - 10, '\0');
    for (char& byte : noise) byte = static_cast<char>(random());
    const std::string coded = fixtures::gzip(noise);
    ASSERT_GT(coded.size(), LIMIT);
    // The handler captures coded by reference, which holds because the server is destroyed before
    // the test returns.
    loopback::HttpServer server([&](httplib::Server& s) {
        s.Get("/noise", [&](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(coded, "application/octet-stream");
        });
    });
    Outcome decoded =
        get(make_client(http::ClientBuilder().max_body_size(LIMIT)), server.url("/noise"));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->body, noise);

    // Undecoded, the body is what was sent, and so is its length.
    auto raw_client = make_client(
        http::ClientBuilder().max_body_size(LIMIT).gzip(false).brotli(false).deflate(false));
    // With every coding off, the coded bytes themselves are the body, so their length, over 1000,
    // is what the limit counts.
    EXPECT_EQ(body_error(get(raw_client, server.url("/noise"))), too_large(server.url("/noise")));
    // A limit of exactly coded.size() keeps the raw body, showing again that a body as long as the
    // limit passes.
    auto roomy_raw_client = make_client(
        http::ClientBuilder().max_body_size(coded.size()).gzip(false).brotli(false).deflate(false));
    Outcome raw = get(roomy_raw_client, server.url("/noise"));
    ASSERT_TRUE(raw) << raw.error().text();
    EXPECT_EQ(raw->body, coded);
}

TEST(HttpClientBodyLimit, OnlyTheFinalReplyCounts) {
    loopback::HttpServer server([](httplib::Server& s) {
        s.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/small");
            // The redirect's own body is 2000 bytes, twice the limit. The client follows it to
            // /small, and this body must not count.
            response.set_content(std::string(2 * LIMIT, 'r'), "text/plain");
        });
        // Chunked, so that it declares no length of its own that could hide the redirect's.
        s.Get("/small", [](const httplib::Request&, httplib::Response& response) {
            // The provider ignores the offset: its single call writes 5 bytes and ends the stream.
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](std::size_t, httplib::DataSink& sink) {
                                                      sink.write("small", 5);
                                                      sink.done();
                                                      return true;
                                                  });
        });
    });
    Outcome outcome =
        get(make_client(http::ClientBuilder().max_body_size(LIMIT)), server.url("/moved"));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->body, "small");
}

TEST(HttpClientBodyLimit, HostileRepliesAreCutOffAtTheDefaultLimit) {
    // Called once, before any case serves one of the hostile payloads.
    hostile::make_bombs();
    struct Case {
        const char* name;
        std::function<void(httplib::Response&)> serve;
        int status;
    };
    const Case cases[] = {
        {"gzip bomb", [](auto& r) { hostile::bomb(r, 200, "gzip", hostile::gzip_bomb()); }, 200},
        {"deflate bomb", [](auto& r) { hostile::bomb(r, 200, "deflate", hostile::deflate_bomb()); },
         200},
        {"brotli bomb", [](auto& r) { hostile::bomb(r, 200, "br", hostile::brotli_bomb()); }, 200},
        {"gzip bomb, status 500",
         [](auto& r) { hostile::bomb(r, 500, "gzip", hostile::gzip_bomb()); }, 500},
        {"endless chunked body", [](auto& r) { hostile::endless_chunked(r, 200); }, 200},
        {"endless chunked body, status 404", [](auto& r) { hostile::endless_chunked(r, 404); },
         404},
        {"10 GB declared", [](auto& r) { hostile::huge_declared_length(r, 200); }, 200},
    };
    for (const Case& c : cases) {
        // A fresh server for each case. Capturing c by reference holds because the server ends
        // with the iteration.
        loopback::HttpServer server([&](httplib::Server& s) {
            s.Get("/hostile",
                  [&](const httplib::Request&, httplib::Response& response) { c.serve(response); });
        });
        // Declared outside the block so that report is destroyed right after the request, before
        // any check runs.
        Outcome outcome;
        {
            hostile::MemoryReport report(std::string("HTTP client, ") + c.name);
            outcome = get(make_client(), server.url("/hostile"));
        }
        // Each hostile reply must end in the same refusal under the default limit, whether it is
        // coded, endless or merely declared.
        EXPECT_EQ(body_error(outcome), too_large(server.url("/hostile"))) << c.name;
        if (outcome) {
            EXPECT_EQ(outcome->status, c.status) << c.name;
        }
    }
}

}  // namespace
