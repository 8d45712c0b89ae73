// Requests against loopback servers: replies, bodies, codings, failures, time-outs, headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fixtures.h"
#include "loopback.h"
#include "platform/http/http.h"
#include "run.h"

namespace {

using namespace std::chrono_literals;
using loopback::body_error;
using loopback::get;
using loopback::make_client;
using loopback::Outcome;
using loopback::send_error;

TEST(HttpClientReply, StatusHeadersAndBodyOfAnyStatus) {
    struct Case {
        int status;
        const char* body;
    };
    const Case cases[] = {{200, "fine"}, {201, "made"}, {404, "missing"}, {500, ""}, {599, "odd"}};
    loopback::HttpServer server([](httplib::Server& s) {
        // The regex captures the digits of the path, and matches[1] sets the status. Statuses 500
        // and 599 show that any status is taken as a reply.
        s.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            // Setting the same name twice sends two header lines.
            response.set_header("X-Twice", "first");
            response.set_header("X-Twice", "second");
            response.set_content(request.get_param_value("body"), "application/octet-stream");
        });
    });
    auto client = make_client();
    for (const Case& c : cases) {
        Outcome outcome =
            get(client, server.url("/status/" + std::to_string(c.status) + "?body=" + c.body));
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->status, c.status);
        EXPECT_EQ(outcome->body, c.body);
        // The lookup ignores case and returns the first of the two values.
        EXPECT_EQ(outcome->header("x-twice"), "first");
        // The count uses the exact spelling "X-Twice", through a projection onto the header's
        // name: both lines are kept, in the reply's own case.
        EXPECT_EQ(std::ranges::count(outcome->headers, std::string("X-Twice"), &http::Header::name),
                  2);
        EXPECT_EQ(outcome->header("Content-Type"), "application/octet-stream");
    }
}

// A non-ASCII UTF-8 line repeated 200 times, so the decoded text is multibyte and long enough for
// each coding to shrink.
const std::string PRICE_LIST = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Молоко 3,2% — 89 ₽; ";
    return text;
}();

TEST(HttpClientDecoding, EachCodingIsDecoded) {
    struct Case {
        const char* coding;
        std::string body;
    };
    const Case cases[] = {
        {"gzip", fixtures::gzip(PRICE_LIST)},
        {"br", fixtures::brotli(PRICE_LIST)},
        {"deflate", fixtures::zlib_deflate(PRICE_LIST)},
    };
    for (const Case& c : cases) {
        // One server for each coding, capturing c by reference for as long as that iteration
        // lasts.
        loopback::HttpServer server([&](httplib::Server& s) {
            s.Get("/coded", [&](const httplib::Request&, httplib::Response& response) {
                response.set_header("Content-Encoding", c.coding);
                response.set_content(c.body, "application/octet-stream");
            });
        });
        Outcome outcome = get(make_client(), server.url("/coded"));
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->body, PRICE_LIST) << c.coding;
    }
}

TEST(HttpClientDecoding, DamagedDataIsADecodingErrorOfTheBody) {
    // Inverts bytes 20 through 39 with ~, leaving the first 20 bytes as gzip wrote them.
    std::string damaged = fixtures::gzip(PRICE_LIST);
    for (std::size_t i = 20; i < 40; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    // The length 10 is given explicitly so that the literal's zero bytes stay in the string,
    // instead of ending it at the first one.
    const std::string not_gzip_at_all =
        std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "no deflate here";
    for (const std::string& body : {damaged, not_gzip_at_all}) {
        loopback::HttpServer server([&](httplib::Server& s) {
            s.Get("/damaged", [&](const httplib::Request&, httplib::Response& response) {
                response.set_header("Content-Encoding", "gzip");
                response.set_content(body, "application/octet-stream");
            });
        });
        Outcome outcome = get(make_client(), server.url("/damaged"));
        // The head arrives intact, so the outcome is a 200 reply, and the failure lies only in its
        // body.
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->status, 200);
        EXPECT_EQ(body_error(outcome),
                  "error decoding response body for url (" + server.url("/damaged") + ")");
    }
}

TEST(HttpClientDecoding, NothingIsDecodedWhenEveryCodingIsOff) {
    const std::string coded = fixtures::gzip(PRICE_LIST);
    loopback::HttpServer server([&](httplib::Server& s) {
        s.Get("/coded", [&](const httplib::Request& request, httplib::Response& response) {
            // X-Asked tells whether the request carried Accept-Encoding at all.
            response.set_header("X-Asked", request.has_header("Accept-Encoding") ? "yes" : "no");
            response.set_header("Content-Encoding", "gzip");
            response.set_content(coded, "application/octet-stream");
        });
    });
    Outcome outcome =
        get(make_client(http::ClientBuilder().gzip(false).brotli(false).deflate(false)),
            server.url("/coded"));
    ASSERT_TRUE(outcome) << outcome.error().text();
    // "no" shows that with every coding off the client asks for none. The gzip bytes come back
    // undecoded, although the reply names a coding.
    EXPECT_EQ(outcome->header("X-Asked"), "no");
    EXPECT_EQ(outcome->body, coded);
}

// The reply a raw server gives to each connection, and what the client makes of it.
TEST(HttpClientFailures, BrokenRepliesAndTimeOuts) {
    // status_arrived chooses how the failure must show: as a body error on a 200 reply, or as a
    // send error with no reply at all.
    struct Case {
        const char* name;
        std::function<void(loopback::Connection&)> serve;
        bool status_arrived;
        const char* phrase;
    };
    const Case cases[] = {
        {"body breaks off",
         [](loopback::Connection& c) {
             // 7 bytes arrive of the 100 declared, and then the handler returns.
             if (c.read_request()) c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
         },
         true, "request or response body error"},
        {"body stalls past the time-out",
         [](loopback::Connection& c) {
             if (!c.read_request()) return;
             c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
             // Holds the connection open up to LIMIT, longer than the client's 1 s time-out, so
             // the client must give up on the body by itself.
             c.wait_closed(support::LIMIT);
         },
         true, "request or response body error"},
        {"no reply within the time-out",
         [](loopback::Connection& c) {
             // Reads the request and never answers. The client's time-out has to end the wait
             // before any status arrives.
             if (c.read_request()) c.wait_closed(support::LIMIT);
         },
         false, "error sending request"},
        {"closed without a reply", [](loopback::Connection& c) { c.read_request(); }, false,
         "error sending request"},
    };
    for (const Case& c : cases) {
        loopback::RawServer server(c.serve);
        std::string url = server.url("/broken");
        // A fresh client for each case, with a 1 s time-out.
        Outcome outcome = get(make_client(http::ClientBuilder().timeout(1s)), url);
        std::string expected = std::string(c.phrase) + " for url (" + url + ")";
        if (c.status_arrived) {
            ASSERT_TRUE(outcome) << c.name << ": " << outcome.error().text();
            EXPECT_EQ(outcome->status, 200) << c.name;
            EXPECT_EQ(body_error(outcome), expected) << c.name;
        } else {
            EXPECT_EQ(send_error(outcome), expected) << c.name;
        }
    }
}

TEST(HttpClientFailures, RefusedConnection) {
    // Nothing listens on an unused port. The query string stays in the url that the error quotes.
    std::string url =
        "http://127.0.0.1:" + std::to_string(loopback::unused_port()) + "/products?id=1";
    EXPECT_EQ(send_error(get(make_client(), url)), "error sending request for url (" + url + ")");
}

TEST(HttpClientFailures, SelfSignedCertificateIsRefused) {
    loopback::SelfSignedHttpsServer server("secret");
    std::string url = server.url("/");
    EXPECT_EQ(send_error(get(make_client(), url)), "error sending request for url (" + url + ")");
    // served() is 0: the failure came during connection setup, and no request reached the handler.
    EXPECT_EQ(server.served(), 0);
}

TEST(HttpClientTimeout, ZeroFailsEveryRequestBeforeSending) {
    std::atomic<int> served{0};
    loopback::HttpServer server([&](httplib::Server& s) {
        s.Get("/", [&](const httplib::Request&, httplib::Response& response) {
            ++served;
            response.set_content("ok", "text/plain");
        });
    });
    auto client = make_client(http::ClientBuilder().timeout(0s));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(send_error(get(client, server.url("/"))),
                  "error sending request for url (" + server.url("/") + ")");
    }
    EXPECT_EQ(served, 0);
}

TEST(HttpClientTimeout, LargestCountsNeitherOverflowNorExpire) {
    loopback::HttpServer server([](httplib::Server& s) {
        s.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
    });
    // Two largest counts: one of unsigned 64-bit seconds, and one of signed 64-bit seconds. Either
    // must give a working time-out, not one that wraps to an instant already past.
    http::ClientBuilder builders[2];
    // A duration with no period given counts seconds.
    builders[0].timeout(
        std::chrono::duration<std::uint64_t>(std::numeric_limits<std::uint64_t>::max()));
    builders[1].timeout(std::chrono::seconds(std::numeric_limits<std::int64_t>::max()));
    for (const http::ClientBuilder& builder : builders) {
        Outcome outcome = get(make_client(builder), server.url("/"));
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->body, "ok");
    }
}

TEST(HttpClientTimeout, NegativeSignedCountFailsAtOnce) {
    // The url points at an unused port, and the expected failure is the send error.
    auto client = make_client(http::ClientBuilder().timeout(std::chrono::seconds(-1)));
    std::string url = "http://127.0.0.1:" + std::to_string(loopback::unused_port()) + "/";
    EXPECT_EQ(send_error(get(client, url)), "error sending request for url (" + url + ")");
}

// Each header named in ?names=A,B comes back as a line "A=value", "A=-" when absent.
void echo_headers(httplib::Server& s) {
    // The loop runs while start <= size, so the text after the last comma is handled too. With
    // "A,B" it takes A at 0..1 and B at 2..3, then start becomes 4 and the loop stops. An empty
    // list yields one line "=-".
    s.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
        std::string names = request.get_param_value("names");
        std::string out;
        std::size_t start = 0;
        while (start <= names.size()) {
            // find returns npos when no comma is left, and std::min clamps it to the end of the
            // list.
            std::size_t comma = std::min(names.find(',', start), names.size());
            std::string name = names.substr(start, comma - start);
            std::string values;
            for (std::size_t i = 0; i < request.get_header_value_count(name); ++i) {
                // Several values of one name are joined with "|", in the order received.
                values += (i ? "|" : "") + request.get_header_value(name, i);
            }
            // An absent header gives "-". One present but empty gives "name=" with nothing after
            // it.
            out += name + "=" + (request.has_header(name) ? values : "-") + "\n";
            start = comma + 1;
        }
        response.set_content(out, "application/octet-stream");
    });
}

// The header lines of a request head, one per line, without Host and Accept-Encoding.
std::string echoed_headers(const std::string& head) {
    std::string kept;
    // Skips the request line: the header lines start after the first CRLF.
    std::size_t start = head.find("\r\n") + 2;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end - start);
        // The empty line that ends the head is skipped. Host and Accept-Encoding are dropped, so
        // the echo holds only the other header lines.
        if (!line.empty() && !line.starts_with("Host:") && !line.starts_with("Accept-Encoding:")) {
            kept += line + "\n";
        }
        start = end + 2;
    }
    return kept;
}

// Sends back the header lines of each request it receives.
void echo_head(loopback::Connection& connection) {
    // Answers each request on the same connection in turn, until read_request yields nothing.
    while (auto head = connection.read_request()) {
        std::string kept = echoed_headers(*head);
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kept.size()) +
                         "\r\n\r\n" + kept);
    }
}

TEST(HttpClientHeaders, DefaultsInOrderUnlessTheRequestSetsThem) {
    loopback::RawServer server(echo_head);
    // The defaults include one with an empty value, and it must go out as "X-Empty:" with no space
    // after the colon.
    auto client = make_client(http::ClientBuilder()
                                  .default_header("Accept", "application/json;charset=utf-8")
                                  .default_header("X-Default", "one")
                                  .default_header("X-Empty", "")
                                  .default_header("User-Agent", "k-tagscope/0.1"));
    // The lower-case "x-default" replaces the default of that name, ignoring case. Both X-Own
    // values go out, in order.
    Outcome overridden =
        get(client, server.url("/"), {{"x-default", "two"}, {"X-Own", "a"}, {"X-Own", "b"}});
    ASSERT_TRUE(overridden) << overridden.error().text();
    // Defaults go first, in builder order, without the one the request replaced. The request's
    // headers follow in its own spelling.
    EXPECT_EQ(overridden->body.value_or("(body error)"),
              "Accept: application/json;charset=utf-8\nX-Empty:\nUser-Agent: k-tagscope/0.1\n"
              "x-default: two\nX-Own: a\nX-Own: b\n");

    Outcome plain = get(client, server.url("/"));
    ASSERT_TRUE(plain) << plain.error().text();
    // With no request headers, X-Default keeps its place among the defaults.
    EXPECT_EQ(plain->body.value_or("(body error)"),
              "Accept: application/json;charset=utf-8\nX-Default: one\nX-Empty:\nUser-Agent: "
              "k-tagscope/0.1\n");
}

// One client, one request after another, each unlike the one before it: every request goes out
// as itself and its reply is read as its own, whatever the ones before it set or how they ended.
TEST(HttpClientSequence, EachRequestIsSentAsItselfAfterUnlikeOnes) {
    // Echoes the request line and headers; a HEAD gets the length alone, /big more than the
    // client keeps.
    loopback::RawServer server([](loopback::Connection& connection) {
        while (auto head = connection.read_request()) {
            // Echoes the request line before the header lines, so each reply names the method and
            // path it answers.
            std::string echo = head->substr(0, head->find("\r\n")) + "\n" + echoed_headers(*head);
            if (head->starts_with("GET /big ")) echo.resize(1000, '.');
            std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(echo.size()) + "\r\n\r\n";
            // A HEAD reply declares the echo's length but sends no bytes. The client must not wait
            // for them or read the next reply as this body.
            if (!head->starts_with("HEAD ")) reply += echo;
            connection.write(reply);
        }
    });
    struct Step {
        const char* method;
        const char* path;
        std::vector<http::Header> headers;
        const char* body;  // null: cut off for its size
    };
    const Step steps[] = {
        {"HEAD", "/head", {{"X-Once", "1"}}, ""},
        {"GET", "/after-head", {}, "GET /after-head HTTP/1.1\nAccept: */*\n"},
        {"DELETE",
         "/gone",
         {{"Accept", "text/plain"}},
         "DELETE /gone HTTP/1.1\nAccept: text/plain\n"},
        {"GET", "/after-delete", {}, "GET /after-delete HTTP/1.1\nAccept: */*\n"},
        {"GET", "/big", {}, nullptr},
        {"GET",
         "/after-big",
         {{"X-Twice", "2"}},
         "GET /after-big HTTP/1.1\nAccept: */*\nX-Twice: 2\n"},
        {"GET", "/last", {}, "GET /last HTTP/1.1\nAccept: */*\n"},
    };
    auto client = make_client(http::ClientBuilder().max_body_size(500));
    for (const Step& step : steps) {
        Outcome outcome =
            support::run_to_end(client.send({step.method, server.url(step.path), step.headers}));
        ASSERT_TRUE(outcome) << step.path << ": " << outcome.error().text();
        EXPECT_EQ(outcome->status, 200) << step.path;
        // A null body means the step expects the limit's error, not a text.
        if (step.body == nullptr) {
            EXPECT_EQ(body_error(outcome),
                      "request or response body error for url (" + server.url(step.path) + ")");
        } else {
            EXPECT_EQ(outcome->body.value_or("(body error)"), step.body) << step.path;
        }
    }
}

TEST(HttpClientHeaders, ADefaultSetTwiceKeepsItsPlaceAndTheLastValue) {
    loopback::RawServer server(echo_head);
    auto client = make_client(http::ClientBuilder()
                                  .default_header("X-First", "1")
                                  .default_header("X-Second", "2")
                                  .default_header("x-first", "3"));
    Outcome outcome = get(client, server.url("/"));
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_EQ(outcome->body.value_or("(body error)"), "Accept: */*\nX-First: 3\nX-Second: 2\n");
}

TEST(HttpClientHeaders, AcceptEncodingSent) {
    struct Case {
        const char* name;
        http::ClientBuilder builder;
        std::vector<http::Header> request_headers;
        const char* sent;
    };
    // With every coding on, the client sends "gzip, br, deflate". With every coding off, it sends
    // no header at all ("-"). A default header replaces the automatic value, and a request header
    // replaces both.
    const Case cases[] = {
        {"every coding on", http::ClientBuilder(), {}, "Accept-Encoding=gzip, br, deflate\n"},
        {"gzip only",
         http::ClientBuilder().brotli(false).deflate(false),
         {},
         "Accept-Encoding=gzip\n"},
        {"every coding off",
         http::ClientBuilder().gzip(false).brotli(false).deflate(false),
         {},
         "Accept-Encoding=-\n"},
        {"our default header wins",
         http::ClientBuilder().default_header("Accept-Encoding", "gzip"),
         {},
         "Accept-Encoding=gzip\n"},
        {"the request's header wins",
         http::ClientBuilder().default_header("Accept-Encoding", "gzip"),
         {{"Accept-Encoding", "br"}},
         "Accept-Encoding=br\n"},
    };
    loopback::HttpServer server(echo_headers);
    for (const Case& c : cases) {
        Outcome outcome = get(make_client(c.builder), server.url("/echo?names=Accept-Encoding"),
                              c.request_headers);
        ASSERT_TRUE(outcome) << outcome.error().text();
        EXPECT_EQ(outcome->body, c.sent) << c.name;
    }
}

TEST(HttpClientHeaders, ForbiddenBytesFailTheRequestBeforeSending) {
    struct Case {
        std::string value;
        bool allowed;
    };
    // LF, CR, NUL, BEL, ESC and DEL are refused. Tab, UTF-8 letters and bytes above 0x7f are
    // allowed and must come back unchanged.
    const Case cases[] = {
        {"line\nfeed", false}, {"carriage\rreturn", false}, {std::string("nul\0inside", 10), false},
        {"bell\x07", false},   {"escape\x1b", false},       {"delete\x7f", false},
        {"tab\tinside", true}, {"Кириллица", true},         {"\x80\xff", true},
    };
    std::atomic<int> served{0};
    loopback::HttpServer server([&](httplib::Server& s) {
        s.Get("/value", [&](const httplib::Request& request, httplib::Response& response) {
            ++served;
            response.set_content(request.get_header_value("X-Value"), "application/octet-stream");
        });
    });
    auto client = make_client();
    for (const Case& c : cases) {
        // The count before the request. If it is unchanged afterwards, the refused request never
        // reached the server.
        int before = served;
        Outcome outcome = get(client, server.url("/value"), {{"X-Value", c.value}});
        if (c.allowed) {
            ASSERT_TRUE(outcome) << outcome.error().text();
            EXPECT_EQ(outcome->body, c.value);
        } else {
            // A refused header value fails as "builder error", without any url.
            EXPECT_EQ(send_error(outcome), "builder error");
            EXPECT_EQ(served, before) << "sent anyway";
        }
    }
    // A space in a header name is refused in the same way.
    EXPECT_EQ(send_error(get(client, server.url("/value"), {{"Bad Name", "x"}})), "builder error");
    // A URL that cannot be sent is named in its failure.
    EXPECT_EQ(send_error(get(client, "http://127.0.0.1/a b")),
              "builder error for url (http://127.0.0.1/a b)");
}

TEST(HttpClientHeaders, ForbiddenByteInADefaultFailsTheBuild) {
    // A forbidden byte in a default fails build() itself, before any request exists.
    auto built = http::ClientBuilder().default_header("User-Agent", "agent\n").build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text(), "builder error");
}

}  // namespace
