// MoySklad requests against a real HTTP server on 127.0.0.1: query strings, default headers,
// the three authorisation forms and the Bearer retry, statuses, the barcode match, connection
// reuse with the retry and redirects. The transport cases both sources share are in
// ../transport_test.cpp.
#include "products/moysklad/provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "case_printing.h"
#include "environment_guard.h"
#include "loopback.h"
#include "platform/text/text.h"
#include "run.h"

namespace {

using loopback::HttpServer;
using loopback::reply;
using products::AppError;
using products::ProductDetails;
using products::moysklad::MoySkladClient;
using support::PrintTo;
using support::run_to_end;

// One row with only an id, a name and an ean13 barcode; most tests answer with it.
constexpr const char* kOneRow =
    R"({"rows":[{"id":"m1","name":"Сыр","barcodes":[{"ean13":"4600000000000"}]}]})";
// The serialised conversion of kOneRow: absent fields are null and empty lists are []. The only
// barcode moves to the summary, so additionalBarcodes is empty.
constexpr const char* kOneRowPage =
    R"([{"summary":{"id":"m1","name":"Сыр","sku":null,"barcode":"4600000000000","price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]}])";

// Lists are compared by their serialised text, so a failure prints JSON that is easy to compare
// with kOneRowPage.
std::string page_json(const std::vector<ProductDetails>& list) {
    std::string out;
    products::serialize(list, out);
    return out;
}

// Builds the client as start-up does, pointed at the server.
MoySkladClient client_for(const std::string& base, std::optional<std::string> token = "secret") {
    // The token defaults to "secret", a bare token, so it goes out as Basic. The user agent is
    // left unset so the default is sent.
    support::EnvironmentGuard environment;
    environment.set("MOYSKLAD_BASE_URL", base);
    environment.set("MOYSKLAD_TOKEN", std::move(token));
    environment.set("MOYSKLAD_USER_AGENT", std::nullopt);
    return MoySkladClient::from_env();
}

// Builds the exact query a search sends: limit, offset 0 and image expansion, with the search text
// form-encoded after them.
std::string query_of(std::string_view search, std::uint32_t limit) {
    std::string query = "?limit=" + std::to_string(limit) + "&offset=0&expand=images&search=";
    url::form_urlencode(search, query);
    return query;
}

// barcode_look_up selects get_product_by_barcode, which takes no limit; its cases carry 0 for
// limit, and the request shows limit=10.
struct QueryCase {
    const char* name;
    bool barcode_look_up;
    std::string text;
    std::uint32_t limit;
    std::string query;
};

class MoySkladQuery : public testing::TestWithParam<QueryCase> {};

// The full target, including the order of parameters, is compared byte for byte, and there must be
// exactly one request.
TEST_P(MoySkladQuery, SendsTheExactQueryString) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kOneRow);
    });
    const auto client = client_for(server.origin() + "/api/remap/1.2/");
    const auto& param = GetParam();
    if (param.barcode_look_up) {
        ASSERT_TRUE(run_to_end(client.get_product_by_barcode(param.text)).has_value());
    } else {
        ASSERT_TRUE(run_to_end(client.search_products(param.text, param.limit)).has_value());
    }
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/api/remap/1.2/entity/product" + param.query);
}

// Form encoding turns a space into '+' and '%' into %25. Reserved characters are encoded, so they
// stay inside the search value. '~' becomes %7E while *, -, . and _ are kept. The largest uint32
// limit is sent as it is. A barcode look-up asks for 10 rows and sends its text untrimmed.
INSTANTIATE_TEST_SUITE_P(
    Texts, MoySkladQuery,
    testing::Values(
        QueryCase{
            "cyrillic_with_space", false, "молоко 2%", 20,
            "?limit=20&offset=0&expand=images&search=%D0%BC%D0%BE%D0%BB%D0%BE%D0%BA%D0%BE+2%25"},
        QueryCase{"url_syntax_stays_inside", false, "a+b/c?d#e&f=g", 20,
                  "?limit=20&offset=0&expand=images&search=a%2Bb%2Fc%3Fd%23e%26f%3Dg"},
        QueryCase{"unreserved_of_the_form_encoder", false, "*-._~..", 20,
                  "?limit=20&offset=0&expand=images&search=*-._%7E.."},
        QueryCase{"largest_limit", false, "x", 4294967295u,
                  "?limit=4294967295&offset=0&expand=images&search=x"},
        QueryCase{"barcode_look_up", true, "4600000000000", 0,
                  "?limit=10&offset=0&expand=images&search=4600000000000"},
        QueryCase{"barcode_sent_as_passed", true, " 46 ", 0,
                  "?limit=10&offset=0&expand=images&search=+46+"}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// Each default header must arrive exactly once, since header_values returns every value the server
// saw.
TEST(MoySkladHeaders, EveryRequestCarriesTheDefaultHeaders) {
    HttpServer server([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kOneRow);
    });
    const auto client = client_for(server.origin() + "/");
    ASSERT_TRUE(run_to_end(client.search_products("x", 20)).has_value());
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.header_values("Accept"),
              std::vector<std::string>{"application/json;charset=utf-8"});
    EXPECT_EQ(seen.header_values("Accept-Encoding"), std::vector<std::string>{"gzip"});
    EXPECT_EQ(seen.header_values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(
        seen.header_values("User-Agent"),
        std::vector<std::string>{std::string(products::moysklad::DEFAULT_MOYSKLAD_USER_AGENT)});
    // Only the shape of the default agent is fixed here: its prefix and its closing parenthesis.
    EXPECT_TRUE(products::moysklad::DEFAULT_MOYSKLAD_USER_AGENT.starts_with("k-tagscope/0.1 (+"));
    EXPECT_TRUE(products::moysklad::DEFAULT_MOYSKLAD_USER_AGENT.ends_with(")"));
}

// The server answers with these statuses in turn (the last one repeats); 200 carries one row.
struct AuthCase {
    const char* name;
    std::string token;
    std::vector<int> statuses;
    std::vector<std::string> authorizations;  // the header of each request the server saw
    std::optional<AppError> error;            // none: the one row comes back
};

class MoySkladAuthorization : public testing::TestWithParam<AuthCase> {};

// Builds the expected Basic header: the credentials text base64-encoded after "Basic ".
std::string basic(const std::string& credentials) {
    return "Basic " + text::base64_encode(credentials);
}

TEST_P(MoySkladAuthorization, SendsTheFormsAndRetriesOnlyABareToken) {
    const auto& param = GetParam();
    // The handler runs on the server's thread, so the counter is atomic.
    std::atomic<std::size_t> answered = 0;
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        // answered++ yields the old count, and min pins the index to the last status. For {401,
        // 200}, the first request gets 401 and every later one gets 200.
        const std::size_t turn = std::min(answered++, param.statuses.size() - 1);
        const int status = param.statuses[turn];
        reply(response, status, status == 200 ? kOneRow : "");
    });
    const auto client = client_for(server.origin() + "/", param.token);
    const auto list = run_to_end(client.search_products("x", 20));

    // Every Authorization value of every request is gathered. Together with the request count,
    // this catches a request that sent none or two.
    std::vector<std::string> authorizations;
    for (const auto& seen : server.requests()) {
        for (auto& value : seen.header_values("Authorization")) authorizations.push_back(value);
    }
    EXPECT_EQ(authorizations, param.authorizations);
    EXPECT_EQ(server.requests().size(), param.authorizations.size());
    if (param.error) {
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), *param.error);
    } else {
        ASSERT_TRUE(list.has_value()) << list.error().fmt();
        EXPECT_EQ(page_json(*list), kOneRowPage);
    }
}

// A 401 becomes this Validation error, whatever the body says.
const AppError kUnauthorized(AppError::Kind::Validation, "Unauthorized access");

// A token that starts with "Bearer" or "Basic", in any case, followed by a space is sent verbatim
// and never retried. A token with a colon becomes Basic user:password: the token is trimmed, then
// the user part, but the password keeps its space and any later colons. A bare token goes first as
// Basic "tok:", and after a 401 exactly once more as Bearer, whose reply is final. Other statuses
// are not retried. A line feed or DEL in a verbatim value, or a blank token, fails before any
// request.
INSTANTIATE_TEST_SUITE_P(
    Tokens, MoySkladAuthorization,
    testing::Values(
        AuthCase{"bearer_verbatim", "Bearer abc", {200}, {"Bearer abc"}, std::nullopt},
        AuthCase{"bearer_any_case_kept", "bEaReR abc", {401}, {"bEaReR abc"}, kUnauthorized},
        AuthCase{
            "basic_verbatim", "basic dXNlcjpwYXNz", {401}, {"basic dXNlcjpwYXNz"}, kUnauthorized},
        AuthCase{"verbatim_with_tab", "Bearer a\tb", {200}, {"Bearer a\tb"}, std::nullopt},
        AuthCase{"user_and_password", "user:pass", {200}, {basic("user:pass")}, std::nullopt},
        AuthCase{"user_and_password_never_retried",
                 "user:pass",
                 {401},
                 {basic("user:pass")},
                 kUnauthorized},
        AuthCase{"user_trimmed_password_kept",
                 " user : pa:ss",
                 {200},
                 {basic("user: pa:ss")},
                 std::nullopt},
        AuthCase{"bare_token_accepted_as_basic", "tok", {200}, {basic("tok:")}, std::nullopt},
        AuthCase{"bare_token_retried_as_bearer",
                 "tok",
                 {401, 200},
                 {basic("tok:"), "Bearer tok"},
                 std::nullopt},
        AuthCase{"bare_token_retried_once",
                 "tok",
                 {401, 401},
                 {basic("tok:"), "Bearer tok"},
                 kUnauthorized},
        AuthCase{"retry_reply_decides",
                 "tok",
                 {401, 429},
                 {basic("tok:"), "Bearer tok"},
                 AppError(AppError::Kind::InvalidResponse, "Rate limited by MoySklad")},
        AuthCase{"other_status_not_retried",
                 "tok",
                 {500},
                 {basic("tok:")},
                 AppError(AppError::Kind::InvalidResponse,
                          "Unexpected status 500 Internal Server Error")},
        AuthCase{"word_glued_to_bearer_is_bare",
                 "Bearerabc",
                 {401, 200},
                 {basic("Bearerabc:"), "Bearer Bearerabc"},
                 std::nullopt},
        AuthCase{"lone_basic_is_bare", "Basic", {200}, {basic("Basic:")}, std::nullopt},
        AuthCase{
            "token_trimmed", "\n  tok \t", {401, 200}, {basic("tok:"), "Bearer tok"}, std::nullopt},
        AuthCase{"verbatim_line_feed_refused",
                 "Bearer a\nb",
                 {200},
                 {},
                 AppError(AppError::Kind::Configuration, "failed to parse header value")},
        AuthCase{"verbatim_delete_refused",
                 "Bearer a\x7F",
                 {200},
                 {},
                 AppError(AppError::Kind::Configuration, "failed to parse header value")},
        AuthCase{"blank_token",
                 "   ",
                 {200},
                 {},
                 AppError(AppError::Kind::Configuration, "MOYSKLAD_TOKEN is not set")}),
    [](const testing::TestParamInfo<AuthCase>& info) { return std::string(info.param.name); });

// The Basic form carries the 0x01 byte inside base64, so the first request goes out. The Bearer
// retry cannot be built, so it fails as a Network error after just one request.
TEST(MoySkladAuthorizationRetry, ABearerValueTheClientCannotSendIsANetworkError) {
    std::atomic<int> requests = 0;
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        reply(response, 401, "");
    });
    const auto client = client_for(server.origin() + "/", "to\x01k");
    const auto list = run_to_end(client.search_products("x", 20));
    ASSERT_FALSE(list.has_value());
    // Exact, so that the refused credential is known to stay out of the text.
    EXPECT_EQ(list.error(), AppError(AppError::Kind::Network, "builder error"));
    EXPECT_EQ(requests, 1);
}

// A barcode look-up checks for the token before sending anything, so the server sees no request.
TEST(MoySkladAuthorizationRetry, NoTokenSendsNothing) {
    std::atomic<int> requests = 0;
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        reply(response, 200, kOneRow);
    });
    const auto client = client_for(server.origin() + "/", std::nullopt);
    const auto found = run_to_end(client.get_product_by_barcode("4600000000000"));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), AppError(AppError::Kind::Configuration, "MOYSKLAD_TOKEN is not set"));
    EXPECT_EQ(requests, 0);
}

// page is the expected serialised list and is read only when there is no error.
struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::optional<AppError> error;  // none: the body decodes into the list
    std::string page;
};

class MoySkladStatus : public testing::TestWithParam<StatusCase> {};

// "user:pass" is never retried, so the one reply to the only request decides the result.
TEST_P(MoySkladStatus, MapsTheFinalReply) {
    const auto& param = GetParam();
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        reply(response, param.status, param.body);
    });
    const auto client = client_for(server.origin() + "/", "user:pass");
    const auto list = run_to_end(client.search_products("x", 20));
    if (param.error) {
        ASSERT_FALSE(list.has_value());
        EXPECT_EQ(list.error(), *param.error);
    } else {
        ASSERT_TRUE(list.has_value()) << list.error().fmt();
        EXPECT_EQ(page_json(*list), param.page);
    }
}

AppError unexpected(const std::string& rest) {
    return AppError(AppError::Kind::InvalidResponse, "Unexpected status " + rest);
}

// 429 and 401 map to fixed errors whatever the body. Other non-2xx statuses give "Unexpected
// status", the code and its reason phrase, plus ": " and the trimmed body. The body is added only
// when it is non-blank valid UTF-8, and it is never shortened. 599 has no known phrase, and 300 is
// not followed. An empty 200 body fails JSON parsing, and 201 decodes like 200.
INSTANTIATE_TEST_SUITE_P(
    Replies, MoySkladStatus,
    testing::Values(
        StatusCase{"rate_limited", 429, R"({"errors":[{"error":"slow"}]})",
                   AppError(AppError::Kind::InvalidResponse, "Rate limited by MoySklad"), ""},
        StatusCase{"unauthorized", 401, "denied", kUnauthorized, ""},
        StatusCase{"not_found_with_detail", 404, "  no such entity \n",
                   unexpected("404 Not Found: no such entity"), ""},
        StatusCase{"not_found_empty", 404, "", unexpected("404 Not Found"), ""},
        StatusCase{"not_found_blank", 404, " \t\r\n", unexpected("404 Not Found"), ""},
        StatusCase{"not_found_not_utf8", 404, "bad \xFF byte", unexpected("404 Not Found"), ""},
        StatusCase{"detail_not_shortened", 500, std::string(5000, 'x'),
                   unexpected("500 Internal Server Error: " + std::string(5000, 'x')), ""},
        StatusCase{"unknown_phrase", 599, "busy", unexpected("599 <unknown status code>: busy"),
                   ""},
        StatusCase{"redirect_not_followed", 300, "", unexpected("300 Multiple Choices"), ""},
        StatusCase{"bad_request", 400, R"({"errors":[]})",
                   unexpected(R"(400 Bad Request: {"errors":[]})"), ""},
        StatusCase{"empty_success_body", 200, "",
                   AppError(AppError::Kind::InvalidResponse,
                            "EOF while parsing a value at line 1 column 0"),
                   ""},
        StatusCase{"no_rows", 200, R"({"rows":[]})", std::nullopt, "[]"},
        StatusCase{"created_counts_as_success", 201, kOneRow, std::nullopt, kOneRowPage}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// The reply carries 25 rows for a limit of 20. The client keeps them all, in reply order, and does
// not cut the list down to the limit.
TEST(MoySkladSearch, GivesEveryRowInTheRepliesOrder) {
    std::string body = R"({"rows":[)";
    for (int i = 0; i < 25; ++i)
        body += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) + R"(","name":"n"})";
    body += "]}";
    HttpServer server(
        [&](const httplib::Request&, httplib::Response& response) { reply(response, 200, body); });
    const auto client = client_for(server.origin() + "/");
    const auto list = run_to_end(client.search_products("n", 20));
    ASSERT_TRUE(list.has_value()) << list.error().fmt();
    ASSERT_EQ(list->size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ((*list)[i].summary.id, std::to_string(i));
}

// A search service that honours the limit, as MoySklad does, over these rows.
HttpServer catalogue(std::vector<std::string> rows) {
    return HttpServer(
        [rows = std::move(rows)](const httplib::Request& request, httplib::Response& response) {
            // Reads the limit the client sent and returns only that many of the rows, so a barcode
            // look-up asking for 10 never sees an eleventh row.
            const std::size_t limit = std::stoul(request.get_param_value("limit"));
            std::string body = R"({"rows":[)";
            for (std::size_t i = 0; i < std::min(limit, rows.size()); ++i)
                body += (i ? "," : "") + rows[i];
            reply(response, 200, body + "]}");
        });
}

// The barcodes argument is raw JSON text, spliced into the row unchanged.
std::string row(const std::string& id, const std::string& barcodes) {
    return R"({"id":")" + id + R"(","name":"n","barcodes":)" + barcodes + "}";
}

struct MatchCase {
    const char* name;
    std::vector<std::string> rows;
    std::string barcode;
    std::optional<std::string> found_id;
};

class MoySkladBarcodeMatch : public testing::TestWithParam<MatchCase> {};

// The outer result is the request's success. The inner optional is empty when no row matched,
// which is compared here as a nullopt id.
TEST_P(MoySkladBarcodeMatch, TakesTheFirstExactMatch) {
    auto server = catalogue(GetParam().rows);
    const auto client = client_for(server.origin() + "/");
    const auto found = run_to_end(client.get_product_by_barcode(GetParam().barcode));
    ASSERT_TRUE(found.has_value()) << found.error().fmt();
    const auto found_id = *found ? std::optional<std::string>((*found)->summary.id) : std::nullopt;
    EXPECT_EQ(found_id, GetParam().found_id);
}

// Ten rows whose barcodes all differ from "111", followed by last. At limit 10, last is never
// sent.
std::vector<std::string> ten_hits_then(const std::string& last) {
    std::vector<std::string> rows;
    for (int i = 0; i < 10; ++i)
        rows.push_back(row("hit" + std::to_string(i),
                           R"([{"ean13":"460000000000)" + std::to_string(i) + R"("}])"));
    rows.push_back(last);
    return rows;
}

// Each row's barcodes are cleaned as pick_barcode cleans them, and the wanted code is trimmed of
// Unicode spaces. The comparison is then exact and case-sensitive against every barcode of a row.
// The first matching row in reply order wins. A prefix is not a match, and a match after the tenth
// row is never returned.
INSTANTIATE_TEST_SUITE_P(
    Replies, MoySkladBarcodeMatch,
    testing::Values(
        MatchCase{"first_barcode", {row("a", R"([{"ean13":"111"}])")}, "111", "a"},
        MatchCase{
            "second_barcode", {row("a", R"([{"ean13":"111"},{"code128":"AB-2"}])")}, "AB-2", "a"},
        MatchCase{"barcode_with_spaces_inside_cleaned",
                  {row("a", R"([{"ean13":" 1 1 1 "}])")},
                  "111",
                  "a"},
        MatchCase{
            "wanted_code_trimmed", {row("a", R"([{"ean13":"111"}])")}, "\u00A0111\u3000", "a"},
        MatchCase{"case_differs", {row("a", R"([{"code128":"ab-2"}])")}, "AB-2", std::nullopt},
        MatchCase{"prefix_only", {row("a", R"([{"ean13":"1110"}])")}, "111", std::nullopt},
        MatchCase{"first_of_two_matches",
                  {row("a", R"([{"ean13":"9"}])"), row("b", R"([{"ean13":"111"}])"),
                   row("c", R"([{"ean13":"111"}])")},
                  "111",
                  "b"},
        MatchCase{"no_rows", {}, "111", std::nullopt},
        MatchCase{"after_ten_other_hits", ten_hits_then(row("late", R"([{"ean13":"111"}])")), "111",
                  std::nullopt}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// The server answers 401 and 200 in turn, so each of the three searches takes two requests. A
// single connection shows that the retry and the later searches reuse it.
TEST(MoySkladTransport, SequentialRequestsAndTheRetryShareOneConnection) {
    std::atomic<int> turn = 0;
    HttpServer server([&](const httplib::Request&, httplib::Response& response) {
        // Every other request is refused, so each look-up retries once.
        reply(response, turn++ % 2 == 0 ? 401 : 200, kOneRow);
    });
    const auto client = client_for(server.origin() + "/", "tok");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(run_to_end(client.search_products("x", 20)).has_value());
    EXPECT_EQ(server.requests().size(), 6u);
    EXPECT_EQ(server.connections(), 1u);
}

// moved answers 302 to the same target on another port. The first request carries the Basic
// credential, the redirected one carries none, and its target shows the path joined to the base
// "/".
TEST(MoySkladTransport, ARedirectToAnotherPortLeavesTheCredentialBehind) {
    HttpServer elsewhere([](const httplib::Request&, httplib::Response& response) {
        reply(response, 200, kOneRow);
    });
    HttpServer moved([&](const httplib::Request& request, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", elsewhere.origin() + request.target);
    });
    const auto client = client_for(moved.origin() + "/", "user:pass");
    const auto list = run_to_end(client.search_products("x", 20));
    ASSERT_TRUE(list.has_value()) << list.error().fmt();
    EXPECT_EQ(page_json(*list), kOneRowPage);
    EXPECT_EQ(moved.requests().at(0).header_values("Authorization"),
              std::vector<std::string>{basic("user:pass")});
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header_values("Authorization"), std::vector<std::string>{});
    EXPECT_EQ(elsewhere.requests()[0].target, "/entity/product" + query_of("x", 20));
}

TEST(MoySkladEndpoint, ABaseThatCannotTakeThePathIsReportedBeforeTheToken) {
    auto http_client = http::ClientBuilder().build();
    ASSERT_TRUE(http_client.has_value());
    // Built directly rather than from the environment. A mailto: URL cannot serve as a base, so
    // joining entity/product fails. The token is absent, yet the endpoint error is reported, so
    // the endpoint is checked first.
    const MoySkladClient client(*http_client, *url::Url::parse("mailto:shop/"), std::nullopt);
    const auto list = run_to_end(client.search_products("x", 20));
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error(),
              AppError(AppError::Kind::Configuration,
                       "invalid MoySklad endpoint: relative URL with a cannot-be-a-base base"));
}

}  // namespace
