#include <gtest/gtest.h>

#include "platform/http/http.h"

namespace {

TEST(HttpStatusText, CodeThenReasonPhrase) {
    struct Case {
        std::uint16_t status;
        const char* text;
    };
    const Case cases[] = {
        {100, "100 Continue"},
        {200, "200 OK"},
        {203, "203 Non Authoritative Information"},
        {226, "226 IM Used"},
        {306, "306 <unknown status code>"},
        {308, "308 Permanent Redirect"},
        {404, "404 Not Found"},
        {418, "418 I'm a teapot"},
        {419, "419 <unknown status code>"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {509, "509 <unknown status code>"},
        {511, "511 Network Authentication Required"},
        {599, "599 <unknown status code>"},
    };
    for (const Case& c : cases) EXPECT_EQ(http::status_text(c.status), c.text) << c.status;
}

TEST(HttpErrorText, PhraseThenUrlWhenThereIsOne) {
    struct Case {
        http::ErrorKind kind;
        const char* url;
        const char* text;
    };
    const Case cases[] = {
        {http::ErrorKind::Builder, "", "builder error"},
        {http::ErrorKind::Builder, "http://a/", "builder error for url (http://a/)"},
        {http::ErrorKind::Request, "https://host/path",
         "error sending request for url (https://host/path)"},
        {http::ErrorKind::Redirect, "http://a/b?c",
         "error following redirect for url (http://a/b?c)"},
        {http::ErrorKind::Body, "http://a/", "request or response body error for url (http://a/)"},
        {http::ErrorKind::Decode, "http://a/", "error decoding response body for url (http://a/)"},
        {http::ErrorKind::Decode, "", "error decoding response body"},
        // A password in the URL never reaches the text; the user name does.
        {http::ErrorKind::Request, "https://shop:s3cr%40t@host:8443/p?q=1",
         "error sending request for url (https://shop:xxxxx@host:8443/p?q=1)"},
        {http::ErrorKind::Request, "https://token@host/",
         "error sending request for url (https://token@host/)"},
        {http::ErrorKind::Request, "http://host/a@b:c",
         "error sending request for url (http://host/a@b:c)"},
    };
    for (const Case& c : cases) EXPECT_EQ((http::Error{c.kind, c.url}.text()), c.text);
}

TEST(HttpResponseHeader, FirstValueByNameInAnyCase) {
    http::Response response;
    response.headers = {
        {"Content-Type", "text/plain"}, {"X-Twice", "first"}, {"x-twice", "second"}};
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("X-TWICE"), "first");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);
}

}  // namespace
