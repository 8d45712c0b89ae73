/*
 * Drives app::route_command from start to finish with a scripted provider placed in a shell state
 * store. The tests check which command names it takes, how it rejects bad arguments or a missing
 * state with a JSON string, and what the search and look-up commands answer. RouterTest registers
 * an AppState built around the provider. Each call routes one request, blocks the test thread on a
 * RecordingReply, and then polls until the routed task drops its shared reference to the reply.
 * ScriptedProvider writes each call down as text, so a test can check both the answer and whether
 * the provider was reached, and with which arguments.
 */
#include "app/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/commands.h"
#include "case_printing.h"
#include "platform/json/writer.h"
#include "products/provider.h"
#include "recording_reply.h"
#include "sample_product.h"

namespace {

using app_test::product;
using products::AppError;
using products::ProductDetails;
using products::Result;
using support::Answer;
using support::PrintTo;
using support::RecordingReply;
using Kind = AppError::Kind;

// Answers at once with what the test put in, and remembers every call it got.
class ScriptedProvider : public products::ProductProvider {
  public:
    // Handed back unchanged to every later call. A test sets these before routing; by default a
    // search finds an empty list and a look-up finds no product.
    Result<std::vector<ProductDetails>> search_result = std::vector<ProductDetails>{};
    Result<std::optional<ProductDetails>> lookup_result = std::nullopt;

    // The call is recorded before the result is returned, so an error result still shows the
    // provider was reached, e.g. "search milk 20".
    boost::asio::awaitable<Result<std::vector<ProductDetails>>> search_products(
        std::string_view query, std::uint32_t limit) const override {
        record("search " + std::string(query) + " " + std::to_string(limit));
        co_return search_result;
    }

    boost::asio::awaitable<Result<std::optional<ProductDetails>>> get_product_by_barcode(
        std::string_view barcode) const override {
        record("lookup " + std::string(barcode));
        co_return lookup_result;
    }

    // Returns a copy taken under the lock, because the test thread reads the list while a routed
    // task may still be appending to it.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    // Const, with mutable members below, because the provider overrides it serves are const
    // methods.
    void record(std::string call) const {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

// Builds a JSON object value from braced pairs, so a test can write object({{"query", "1"}}) as a
// payload.
json::Value object(std::initializer_list<std::pair<const std::string, json::Value>> members) {
    return json::Object(members);
}

// Produces the reply text a resolved search is expected to carry, using the same
// products::serialize routine.
std::string json_text(const std::vector<ProductDetails>& list) {
    std::string out;
    products::serialize(list, out);
    return out;
}

class RouterTest : public testing::Test {
  protected:
    // Every routed command finds its state through this store, so the AppState must be registered
    // before any call.
    RouterTest() { store.manage(products::AppState::create(provider)); }

    // Dereferences try_get directly. This relies on the constructor having registered AppState and
    // is only valid while the store holds it.
    const products::AppState& state() const { return *store.try_get<products::AppState>(); }

    // Routes one call and waits for its answer and for its task to let go of the request.
    Answer call(std::string command, shell::InvokePayload payload,
                const shell::StateStore* state_store) {
        // Shared so the routed task can hold the reply past route_command's return; use_count then
        // tells the test when the task has let go.
        auto reply = std::make_shared<RecordingReply>();
        const bool handled = app::route_command(
            shell::InvokeRequest{std::move(command), std::move(payload), reply, state_store});
        // An unrouted name would never be answered, and the wait below would then run out its full
        // default limit.
        EXPECT_TRUE(handled);
        const auto answer = reply->wait();
        EXPECT_TRUE(answer.has_value()) << "no answer";
        // The task may answer first and release the request later, so this polls in 1 ms steps for
        // up to 10 seconds until only this reference is left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (reply.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(reply.use_count(), 1) << "the task still holds the request";
        // Exactly one resolve or reject per request; a second answer would overwrite the first and
        // raise this count to 2.
        EXPECT_EQ(reply->calls(), 1);
        // The task's own reference to the service is gone with it.
        EXPECT_EQ(state().product_service.use_count(), 1);
        // An empty Answer on time-out keeps the test running, so the failed expectations above
        // report it instead of an exception.
        return answer.value_or(Answer{});
    }

    // Most tests route through the fixture's own store, which holds the AppState.
    Answer call(std::string command, shell::InvokePayload payload) {
        return call(std::move(command), std::move(payload), &store);
    }

    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    shell::StateStore store;
};

struct RouteCase {
    std::string name;
    bool routed;
};

// Fixture for the name-matching cases.
class Routing : public RouterTest, public testing::WithParamInterface<RouteCase> {};

// Calls route_command directly rather than through call(), because unrouted names never get an
// answer to wait for. The payload carries both keys empty, so either routed command can answer
// without the provider: a blank search answers an empty list and an empty barcode is rejected.
TEST_P(Routing, ExactNamesOnly) {
    auto reply = std::make_shared<RecordingReply>();
    const bool handled = app::route_command(shell::InvokeRequest{
        GetParam().name, object({{"query", ""}, {"barcode", ""}}), reply, &store});
    EXPECT_EQ(handled, GetParam().routed);
    if (GetParam().routed) {
        EXPECT_TRUE(reply->wait().has_value());
    } else {
        // The request is released at once and nothing answers it but the shell.
        EXPECT_EQ(reply.use_count(), 1);
        EXPECT_EQ(reply->calls(), 0);
        // For a refused name, the shell's own message repeats the name exactly as sent.
        EXPECT_EQ(shell::command_not_found(GetParam().name),
                  "Command " + GetParam().name + " not found");
    }
}

// Matching is exact and case-sensitive. Leading or trailing spaces, a dropped last letter and an
// embedded NUL all miss. The NUL case builds a 16-byte string with an explicit length so the
// terminator stays in it.
INSTANTIATE_TEST_SUITE_P(
    Names, Routing,
    testing::Values(RouteCase{"search_products", true}, RouteCase{"get_product_by_barcode", true},
                    RouteCase{"Search_products", false}, RouteCase{"search_products ", false},
                    RouteCase{"search_product", false}, RouteCase{" search_products", false},
                    RouteCase{"SEARCH_PRODUCTS", false}, RouteCase{"Get_product_by_barcode", false},
                    RouteCase{"get_product_by_barcode ", false},
                    RouteCase{"get_product_by_barcod", false}, RouteCase{"", false},
                    RouteCase{std::string("search_products\0", 16), false},
                    RouteCase{"plugin:opener|open_url", false}));

TEST(CommandNotFound, NameAsSent) {
    EXPECT_EQ(shell::command_not_found("Search_products"), "Command Search_products not found");
    // The name goes in verbatim, so "x " gives two spaces before "not found".
    EXPECT_EQ(shell::command_not_found("x "), "Command x  not found");
}

// One malformed request: the command, a payload that is either a JSON value or raw bytes, and the
// exact text of the expected rejection.
struct ArgumentCase {
    std::string command;
    shell::InvokePayload payload;
    std::string rejection;
    // Makes gtest print a readable case instead of the variant's bytes.
    friend void PrintTo(const ArgumentCase& c, std::ostream* os) {
        *os << c.command << " with ";
        if (const auto* value = std::get_if<json::Value>(&c.payload)) {
            *os << json::to_string(*value);
        } else {
            *os << "a bytes payload";
        }
    }
};

class InvalidArguments : public RouterTest, public testing::WithParamInterface<ArgumentCase> {};

// The rejection is a bare JSON string value, not an AppError object, and the provider's call list
// stays empty.
TEST_P(InvalidArguments, RejectedWithAJsonStringBeforeStateOrProvider) {
    const Answer answer = call(GetParam().command, GetParam().payload);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error, json::Value(GetParam().rejection));
    EXPECT_TRUE(provider->calls().empty());
}

// With an empty store, the argument error still comes back instead of the missing-state error,
// which shows arguments are decoded first.
TEST_P(InvalidArguments, DecodedBeforeTheStateIsLookedFor) {
    const shell::StateStore empty;
    const Answer answer = call(GetParam().command, GetParam().payload, &empty);
    EXPECT_EQ(answer.error, json::Value(GetParam().rejection));
}

// Each rejection starts with one of these prefixes, naming the argument and the command.
const std::string search_args = "invalid args `query` for command `search_products`: ";
const std::string lookup_args = "invalid args `barcode` for command `get_product_by_barcode`: ";

// Covers a missing key and a key whose letter case differs ("Barcode"). It also covers every
// non-string JSON kind, each with its own wording. A payload that is not an object counts as
// lacking the key. A bytes payload is never parsed, even when its bytes spell "{}".
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidArguments,
    testing::Values(
        ArgumentCase{"search_products", object({}),
                     search_args + "command search_products missing required key query"},
        ArgumentCase{"get_product_by_barcode", object({}),
                     lookup_args + "command get_product_by_barcode missing required key barcode"},
        ArgumentCase{"get_product_by_barcode", object({{"Barcode", "1"}, {"query", "1"}}),
                     lookup_args + "command get_product_by_barcode missing required key barcode"},
        ArgumentCase{"search_products", object({{"query", std::uint64_t{5}}}),
                     search_args + "invalid type: integer `5`, expected a string"},
        ArgumentCase{"search_products", object({{"query", std::int64_t{-3}}}),
                     search_args + "invalid type: integer `-3`, expected a string"},
        ArgumentCase{"search_products", object({{"query", 1.5}}),
                     search_args + "invalid type: floating point `1.5`, expected a string"},
        ArgumentCase{"get_product_by_barcode", object({{"barcode", nullptr}}),
                     lookup_args + "invalid type: null, expected a string"},
        ArgumentCase{"get_product_by_barcode", object({{"barcode", true}}),
                     lookup_args + "invalid type: boolean `true`, expected a string"},
        ArgumentCase{"get_product_by_barcode", object({{"barcode", json::Array{"1"}}}),
                     lookup_args + "invalid type: sequence, expected a string"},
        ArgumentCase{"get_product_by_barcode", object({{"barcode", json::Object{}}}),
                     lookup_args + "invalid type: map, expected a string"},
        // An argument that is no object behaves as one without the key.
        ArgumentCase{"get_product_by_barcode", json::Value(json::Array{"123"}),
                     lookup_args + "command get_product_by_barcode missing required key barcode"},
        ArgumentCase{"search_products", json::Value("milk"),
                     search_args + "command search_products missing required key query"},
        ArgumentCase{"search_products", json::Value(),
                     search_args + "command search_products missing required key query"},
        ArgumentCase{"search_products", std::vector<unsigned char>{'{', '}'},
                     search_args +
                         "command search_products expected a value for key query but the IPC "
                         "call used a bytes payload"},
        ArgumentCase{"get_product_by_barcode", std::vector<unsigned char>{},
                     lookup_args +
                         "command get_product_by_barcode expected a value for key barcode but "
                         "the IPC call used a bytes payload"}));

// Both an empty store and no store at all (nullptr) give the same rejection, and neither command
// reaches the provider.
TEST_F(RouterTest, MissingStateIsRejectedWithoutCallingTheProvider) {
    const shell::StateStore empty;
    for (const auto& [command, key] :
         {std::pair{"search_products", "query"}, std::pair{"get_product_by_barcode", "barcode"}}) {
        const Answer answer = call(command, object({{key, "4600"}}), &empty);
        EXPECT_FALSE(answer.resolved);
        EXPECT_EQ(answer.error,
                  json::Value("state not managed for command `" + std::string(command) +
                              "`: products::AppState was never registered"));
        EXPECT_EQ(call(command, object({{key, "4600"}}), nullptr).error, answer.error);
    }
    EXPECT_TRUE(provider->calls().empty());
}

// 25 records in descending id order, 25 down to 1. The query " milk " reaches the provider trimmed
// to "milk" with a limit of 20, and the unknown "page" key is ignored. The reply still holds all
// 25 records in the provider's order, not cut to the limit.
TEST_F(RouterTest, SearchAnswersTheWholeProviderListInOrder) {
    std::vector<ProductDetails> records;
    for (int i = 25; i > 0; --i) records.push_back(product(std::to_string(i)));
    provider->search_result = records;
    const Answer answer = call("search_products", object({{"query", " milk "}, {"page", 2.0}}));
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text, json_text(records));
    EXPECT_EQ(provider->calls(), std::vector<std::string>{"search milk 20"});
}

// A query of only spaces answers "[]" without consulting the provider, even though a result is
// scripted.
TEST_F(RouterTest, BlankSearchAnswersAnEmptyArrayWithoutTheProvider) {
    provider->search_result = std::vector{product("never")};
    const Answer answer = call("search_products", object({{"query", "   "}}));
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text, "[]");
    EXPECT_TRUE(provider->calls().empty());
}

// The extra key is ignored. In the reply, absent optional fields appear as null and absent lists
// as empty arrays.
TEST_F(RouterTest, LookupAnswersTheRecordObject) {
    provider->lookup_result = product("p-1");
    const Answer answer =
        call("get_product_by_barcode", object({{"barcode", "123"}, {"extra", true}}));
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.text,
              R"({"summary":{"id":"p-1","name":"product p-1","sku":null,"barcode":null,)"
              R"("price":null,"category":null,"primaryImage":null},"description":null,)"
              R"("images":[],"additionalBarcodes":[]})");
    EXPECT_EQ(provider->calls(), std::vector<std::string>{"lookup 123"});
}

struct FailureCase {
    std::string barcode;
    std::string error_json;
    static constexpr auto key = &FailureCase::barcode;
};

class LookupFailures : public RouterTest, public testing::WithParamInterface<FailureCase> {};

// A failure is rejected with the serialized AppError, a kind plus a nested message object, not a
// bare string.
TEST_P(LookupFailures, AnswerTheAppErrorValue) {
    const Answer answer = call("get_product_by_barcode", object({{"barcode", GetParam().barcode}}));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(json::to_string(answer.error), GetParam().error_json);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupFailures,
    testing::Values(
        FailureCase{
            "", R"({"kind":"validation","message":{"message":"Штрихкод не должен быть пустым"}})"},
        FailureCase{
            "\t\n",
            R"({"kind":"validation","message":{"message":"Штрихкод не должен быть пустым"}})"},
        FailureCase{
            "  4600000000000 ",
            R"({"kind":"notFound","message":{"message":"Товар со штрихкодом 4600000000000 не найден"}})"},
        FailureCase{
            "\u00A0123\u3000",
            R"({"kind":"notFound","message":{"message":"Товар со штрихкодом 123 не найден"}})"},
        FailureCase{"\u200B123\u200B",
                    "{\"kind\":\"notFound\",\"message\":{\"message\":\"Товар со штрихкодом "
                    "\u200B123\u200B не найден\"}}"}));

// The same network error is passed through unchanged by both commands.
TEST_F(RouterTest, ProviderErrorsReachThePageUnchanged) {
    const AppError error(Kind::Network, "error sending request for url (http://127.0.0.1:9/)");
    provider->lookup_result = std::unexpected(error);
    provider->search_result = std::unexpected(error);
    const std::string expected =
        R"j({"kind":"network","message":{"message":"error sending request for url (http://127.0.0.1:9/)"}})j";
    EXPECT_EQ(json::to_string(call("get_product_by_barcode", object({{"barcode", "1"}})).error),
              expected);
    EXPECT_EQ(json::to_string(call("search_products", object({{"query", "1"}})).error), expected);
}

TEST(AppErrorToReply, IsTheAppErrorValue) {
    const AppError error(Kind::Cache, "");
    // Even with an empty message, the reply value is exactly the serialized AppError.
    EXPECT_EQ(app::app_error_to_reply(error), products::serialize_app_error(error));
}

}  // namespace
