/*
 * Tests both halves of the webview bridge. On the native side are the origin check, the
 * token-checked message decoder, the reply encoders and the token generator. The page side is the
 * injected script, run in a bare JavaScriptCore context, and receive_message joins decoding to a
 * call sink. A decode failure carries drop: a sender without the script's token is dropped with no
 * answer, while a token-bearing message that is no valid call is rejected with text. Texts for
 * unreadable JSON are compared with json::parse_value's own error so both sides report the same
 * fault. The script tests feed what the page posts back through decode_message.
 */
#include "platform/shell/bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "js_context.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using shell::decode_message;

TEST(BridgeOrigin, OnlyTheAppsOwnOriginPasses) {
    struct Case {
        const char* url;
        bool app;
    };
    // Only the lowercase app scheme with the exact host localhost passes; a path, query and
    // fragment may follow. A longer host, a port, user info, another scheme or a capitalised
    // scheme all fail.
    const Case cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost", true},
        {"app://localhost/assets/index.js?x=1#y", true},
        {"app://localhost.evil.example/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://user@localhost/index.html", false},
        {"app://other/index.html", false},
        {"http://localhost/index.html", false},
        {"https://example.com/", false},
        {"about:blank", false},
        {"APP://localhost/index.html", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::is_app_origin(c.url), c.app) << c.url;
    }
}

TEST(BridgeMessage, DecodesArgumentsAndBytes) {
    // An args object becomes the payload as a json::Value.
    auto call =
        decode_message(R"({"token":"t1","cmd":"search_products","args":{"query":"milk"}})", "t1");
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->command, "search_products");
    ASSERT_TRUE(std::holds_alternative<json::Value>(call->payload));
    EXPECT_EQ(json::to_string(std::get<json::Value>(call->payload)), R"({"query":"milk"})");

    // With no args key the payload is an empty object, not null.
    auto without_args = decode_message(R"({"token":"t1","cmd":"x"})", "t1");
    ASSERT_TRUE(without_args.has_value());
    EXPECT_EQ(json::to_string(std::get<json::Value>(without_args->payload)), "{}");

    // A bytes array becomes a byte vector payload instead of JSON.
    auto bytes = decode_message(R"({"token":"t1","cmd":"upload","bytes":[0,1,255]})", "t1");
    ASSERT_TRUE(bytes.has_value());
    ASSERT_TRUE(std::holds_alternative<std::vector<unsigned char>>(bytes->payload));
    EXPECT_EQ(std::get<std::vector<unsigned char>>(bytes->payload),
              (std::vector<unsigned char>{0, 1, 255}));
}

TEST(BridgeMessage, FaultsAreDroppedOrRejected) {
    struct Case {
        const char* message;
        bool drop;
        const char* text;
    };
    // drop is true when the message does not carry the expected token as a string in an object: a
    // wrong or missing token, a number, an array, a bare string or non-JSON. It is false once the
    // token matches but cmd is not a string or bytes is not an array of integers from 0 to 255;
    // then text explains the refusal.
    const Case cases[] = {
        // Not from the bridge script: no answer at all.
        {R"({"token":"other","cmd":"x","args":{}})", true, ""},
        {R"({"cmd":"x","args":{}})", true, ""},
        {R"({"token":1,"cmd":"x"})", true, ""},
        {R"(["t1","x"])", true, ""},
        {R"("t1")", true, ""},
        {"not json", true, ""},
        // From the script, but the page passed something that is no call.
        {R"({"token":"t1","cmd":5})", false, "invalid command name: expected a string"},
        {R"({"token":"t1"})", false, "invalid command name: expected a string"},
        {R"({"token":"t1","cmd":"x","bytes":[256]})", false,
         "invalid bytes payload: expected integers from 0 to 255"},
        {R"({"token":"t1","cmd":"x","bytes":[-1]})", false,
         "invalid bytes payload: expected integers from 0 to 255"},
        {R"({"token":"t1","cmd":"x","bytes":"AAE="})", false,
         "invalid bytes payload: expected an array"},
    };
    for (const Case& c : cases) {
        auto call = decode_message(c.message, "t1");
        ASSERT_FALSE(call.has_value()) << c.message;
        EXPECT_EQ(call.error().drop, c.drop) << c.message;
        EXPECT_EQ(call.error().text, c.text) << c.message;
    }
}

// Gives depth opening brackets then depth closing ones, so nested(3) is "[[[]]]".
std::string nested(int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeMessage, UnreadableCallsFromTheScriptAreRejectedWithTheReadersText) {
    struct Case {
        std::string message;
        bool drop;
        std::string fault;  // the reader's description; its position is the reader's business
    };
    // In the first five cases the token matches but the JSON cannot be read, so the call is
    // rejected with the reader's text. In the last five the same kind of unreadable text is
    // dropped, because the token test works on how the message begins. A different or longer
    // token, another key before token, a leading space or a top-level array each drop it. Depth
    // counts the message object as level 1, so args nested(127) makes 128 levels and is refused,
    // while nested(126) below makes 127 and is read.
    const Case cases[] = {
        // What JSON.stringify writes for a text holding a lone surrogate, leading or trailing.
        {R"({"token":"t1","cmd":"get_product_by_barcode","args":{"barcode":"46\ud800"}})", false,
         "unexpected end of hex escape"},
        {R"({"token":"t1","cmd":"x\udc00","args":{}})", false,
         "lone leading surrogate in hex escape"},
        // The message itself is the first level, so arguments 127 deep are one too many.
        {R"({"token":"t1","cmd":"x","args":)" + nested(127) + "}", false,
         "recursion limit exceeded"},
        {R"({"token":"t1","cmd":"x","args":{"a":)" + nested(200) + "}}", false,
         "recursion limit exceeded"},
        {R"({"token":"t1","cmd":"x","args":{)", false, "EOF while parsing an object"},
        // Without the script's token in front, the sender is not the bridge script.
        {R"({"token":"t2","cmd":"x","args":"\ud800"})", true, ""},
        {R"({"token":"t1x","cmd":"x","args":"\ud800"})", true, ""},
        {R"({"cmd":"x","token":"t1","args":"\ud800"})", true, ""},
        {R"( {"token":"t1","cmd":"x","args":"\ud800"})", true, ""},
        {"[" + nested(200) + "]", true, ""},
    };
    for (const Case& c : cases) {
        auto call = decode_message(c.message, "t1");
        ASSERT_FALSE(call.has_value()) << c.message;
        EXPECT_EQ(call.error().drop, c.drop) << c.message;
        if (c.drop) {
            EXPECT_EQ(call.error().text, "") << c.message;
            continue;
        }
        const auto read = json::parse_value(c.message);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().description, c.fault) << c.message;
        EXPECT_EQ(call.error().text, read.error().text()) << c.message;
        EXPECT_TRUE(call.error().text.starts_with(c.fault + " at line 1 column "))
            << call.error().text;
    }

    // As deep as the reader goes: read, and the call carries it.
    auto deepest = decode_message(R"({"token":"t1","cmd":"x","args":)" + nested(126) + "}", "t1");
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(json::to_string(std::get<json::Value>(deepest->payload)), nested(126));
}

TEST(BridgeReply, EncodesBothOutcomes) {
    EXPECT_EQ(shell::encode_resolve(R"({"name":"Молоко \"3%\""})"),
              R"({"ok":true,"value":"{\"name\":\"Молоко \\\"3%\\\"\"}"})");
    EXPECT_EQ(shell::encode_reject(json::Value("Command x not found")),
              R"({"ok":false,"error":"Command x not found"})");
    json::Value app_error =
        json::Object{{"kind", json::Value("notFound")},
                     {"message", json::Object{{"message", json::Value("нет")}}}};
    EXPECT_EQ(shell::encode_reject(app_error),
              R"({"ok":false,"error":{"kind":"notFound","message":{"message":"нет"}}})");
}

// 64 lowercase hex characters; two calls in a row give different tokens.
TEST(BridgeToken, FreshAndHexadecimal) {
    std::string first = shell::new_bridge_token();
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, shell::new_bridge_token());
}

// The page side of the bridge, run in a bare JavaScriptCore context whose message handler
// records what is posted and answers with the reply the test sets.
class BridgeScript : public ::testing::Test {
  protected:
    // Stubs window.webkit.messageHandlers.deskshell.postMessage so that every posted text lands in
    // posted and the promise resolves with nextReply, as the native side would answer.
    void SetUp() override {
        js.evaluate(R"JS(
            var posted = [];
            var nextReply = null;
            window.webkit = { messageHandlers: { deskshell: { postMessage: function (text) {
                posted.push(text);
                return Promise.resolve(nextReply);
            } } } };
        )JS");
        // The token and label hold a quote and a backslash, so the script must escape them to load
        // at all. Evaluating it must give undefined.
        ASSERT_EQ(js.evaluate(shell::bridge_script("tok\"en", "ma\\in")), "undefined");
    }

    // Starts a call with the given reply and gives how its promise settled.
    std::string call(const std::string& invocation, const std::string& reply) {
        // Resets outcome to pending, so a stale result from the previous call cannot pass as this
        // one's.
        js.evaluate("var outcome = 'pending'; nextReply = " + reply + "; " + invocation +
                    ".then(function (v) { outcome = 'resolved ' + JSON.stringify(v); },"
                    " function (e) { outcome = 'rejected ' + JSON.stringify(e); });");
        return js.evaluate("outcome");
    }

    JsContext js;
};

// The same invoke function is reachable through two globals, and the metadata object through two
// names. The label keeps its backslash after escaping.
TEST_F(BridgeScript, DefinesTheThreeGlobalsWithTheWindowLabel) {
    EXPECT_EQ(js.evaluate("typeof window.__DESKSHELL__.invoke"), "function");
    EXPECT_EQ(js.evaluate("window.__DESKSHELL_INTERNALS__.invoke === window.__DESKSHELL__.invoke"),
              "true");
    EXPECT_EQ(js.evaluate("JSON.stringify(window.__DESKSHELL_INTERNALS__.metadata)"),
              R"({"currentWindow":{"label":"ma\\in"},"currentWebview":{"label":"ma\\in"}})");
    EXPECT_EQ(
        js.evaluate("window.__DESKSHELL_METADATA__ === window.__DESKSHELL_INTERNALS__.metadata"),
        "true");
    // The page cannot swap the bridge for its own.
    js.evaluate("try { window.__DESKSHELL__ = null; } catch (e) {}");
    EXPECT_EQ(js.evaluate("typeof window.__DESKSHELL__.invoke"), "function");
}

// A subarray posts only the bytes it views, 0 and 255, not the whole buffer holding 7. An
// ArrayBuffer is also sent as bytes, and a call without arguments decodes to an empty object.
TEST_F(BridgeScript, PostsMessagesTheNativeSideDecodes) {
    call(R"(window.__DESKSHELL__.invoke("get_product_by_barcode", {barcode: "4600"}))", "null");
    call(R"(window.__DESKSHELL__.invoke("noargs"))", "null");
    call(R"(window.__DESKSHELL__.invoke("upload", new Uint8Array([7, 0, 255]).subarray(1)))",
         "null");
    call(R"(window.__DESKSHELL__.invoke("buffer", new Uint8Array([9]).buffer))", "null");
    ASSERT_EQ(js.evaluate("posted.length"), "4");

    auto first = decode_message(js.evaluate("posted[0]"), "tok\"en");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->command, "get_product_by_barcode");
    EXPECT_EQ(json::to_string(std::get<json::Value>(first->payload)), R"({"barcode":"4600"})");

    auto second = decode_message(js.evaluate("posted[1]"), "tok\"en");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(json::to_string(std::get<json::Value>(second->payload)), "{}");

    auto third = decode_message(js.evaluate("posted[2]"), "tok\"en");
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(std::get<std::vector<unsigned char>>(third->payload),
              (std::vector<unsigned char>{0, 255}));

    auto fourth = decode_message(js.evaluate("posted[3]"), "tok\"en");
    ASSERT_TRUE(fourth.has_value());
    EXPECT_EQ(std::get<std::vector<unsigned char>>(fourth->payload),
              (std::vector<unsigned char>{9}));
}

// A resolve reply has its value string parsed back into JSON before the promise resolves. A reject
// reply's error, string or object, is handed over as it is.
TEST_F(BridgeScript, SettlesThePromiseFromTheReply) {
    const std::string invoke = R"(window.__DESKSHELL__.invoke("c", {}))";
    EXPECT_EQ(call(invoke, shell::encode_resolve(R"([{"id":"1"}])")), R"(resolved [{"id":"1"}])");
    EXPECT_EQ(call(invoke, shell::encode_resolve("null")), "resolved null");
    EXPECT_EQ(call(invoke, shell::encode_reject(json::Value("Command c not found"))),
              R"(rejected "Command c not found")");
    EXPECT_EQ(call(invoke, shell::encode_reject(json::Object{{"kind", json::Value("network")}})),
              R"(rejected {"kind":"network"})");
    // Arguments that JSON cannot hold fail the call in the page; nothing is posted.
    EXPECT_EQ(
        call("var cyclic = {}; cyclic.self = cyclic; window.__DESKSHELL__.invoke('c', cyclic)",
             "null")
            .rfind("rejected", 0),
        0u);
    // The four earlier calls posted; the cyclic one rejected inside the page because
    // JSON.stringify throws on a cycle, so posted stays at 4.
    EXPECT_EQ(js.evaluate("posted.length"), "4");
}

// Each case posts twice: once to see how the native side decodes the page's text, and once to
// check that the matching rejection reaches the page. posts counts both. In the third case v ends
// 127 arrays deep, inside args and the message, past the depth the reader accepts.
TEST_F(BridgeScript, UnreadableArgumentsComeBackAsARejectionWithTheReadersText) {
    struct Case {
        std::string args;
        std::string fault;
    };
    const Case cases[] = {
        {R"({barcode: "46\ud800"})", "unexpected end of hex escape"},
        {R"({query: "\udc00 milk"})", "lone leading surrogate in hex escape"},
        {"(function () { var v = []; for (var i = 1; i < 127; i++) v = [v]; return {a: v}; })()",
         "recursion limit exceeded"},
    };
    int posts = 0;
    for (const Case& c : cases) {
        const std::string invoke =
            "window.__DESKSHELL__.invoke(\"get_product_by_barcode\", " + c.args + ")";
        call(invoke, "null");
        ++posts;
        ASSERT_EQ(js.evaluate("posted.length"), std::to_string(posts));
        auto decoded = decode_message(js.evaluate("posted[posted.length - 1]"), "tok\"en");
        ASSERT_FALSE(decoded.has_value()) << c.args;
        EXPECT_FALSE(decoded.error().drop) << c.args;
        EXPECT_TRUE(decoded.error().text.starts_with(c.fault + " at line 1 column "))
            << decoded.error().text;

        // The page's promise rejects with that text, as with any refusal of the shell.
        std::string text_literal;
        // write_string gives the JSON string literal of the text, which is what JSON.stringify
        // prints for the rejected value.
        json::write_string(decoded.error().text, text_literal);
        EXPECT_EQ(call(invoke, shell::encode_reject(json::Value(decoded.error().text))),
                  "rejected " + text_literal);
        ++posts;
    }
}

// A value that is not valid JSON rejects with "invalid reply: " and the engine's parse message. A
// reply that is not an object with a boolean ok, including ok given as the string "true", rejects
// with a fixed text. Either way the promise still settles.
TEST_F(BridgeScript, AReplyThatIsNoReplyStillSettlesThePromise) {
    const std::string invoke = R"(window.__DESKSHELL__.invoke("c", {}))";
    EXPECT_EQ(call(invoke, R"({"ok": true, "value": "{"})")
                  .rfind(R"(rejected "invalid reply: JSON Parse error)", 0),
              0u);
    EXPECT_EQ(
        call(invoke, R"({"ok": true, "value": "[1"})").rfind(R"(rejected "invalid reply: )", 0),
        0u);
    for (const char* reply : {"null", "42", R"("text")", "{}", R"({"ok": "true", "value": "1"})"}) {
        EXPECT_EQ(call(invoke, reply), R"(rejected "invalid reply: expected an object with ok")")
            << reply;
    }
    // A rejection's value goes to the page as it is, whatever it holds.
    EXPECT_EQ(call(invoke, R"({"ok": false, "error": null})"), "rejected null");
}

// Records what a call was answered with, and how often.
class Answers final : public shell::ReplyChannel {
  public:
    // Records each answer as one line, so a second answer to the same call would show up as an
    // extra entry.
    void resolve(std::string json_text) override { given.push_back("resolve " + json_text); }
    void reject(json::Value error) override { given.push_back("reject " + json::to_string(error)); }
    std::vector<std::string> given;
};

// A token-bearing call with a sink is handed on and not answered. A sink that throws a
// std::exception gets a reject naming the command and what(); any other throw gives "unknown
// exception". With no sink the answer is "Command x not found". A call that cannot be decoded is
// rejected before any sink runs, and a forged token gets neither an answer nor a sink call.
TEST(BridgeReceive, EveryCallFromTheScriptIsHandedOnOrAnsweredOnce) {
    struct Case {
        std::string message;
        std::string sink_does;  // "take", "throw", "throw int", "none" (no sink at all)
        std::vector<std::string> answers;
        std::vector<std::string> sunk;
    };
    const Case cases[] = {
        {R"({"token":"t1","cmd":"search_products","args":{"query":"milk"}})",
         "take",
         {},
         {R"(search_products {"query":"milk"})"}},
        {R"({"token":"t1","cmd":"search_products","args":{"query":"milk"}})",
         "throw",
         {R"(reject "command search_products could not be dispatched: no thread for the task")"},
         {R"(search_products {"query":"milk"})"}},
        {R"({"token":"t1","cmd":"x","args":{}})",
         "throw int",
         {R"(reject "command x could not be dispatched: unknown exception")"},
         {"x {}"}},
        {R"({"token":"t1","cmd":"x","args":{}})", "none", {R"(reject "Command x not found")"}, {}},
        {R"({"token":"t1","cmd":"x","args":"\ud800"})",
         "take",
         {R"(reject ")" +
          json::parse_value(R"({"token":"t1","cmd":"x","args":"\ud800"})").error().text() + "\""},
         {}},
        {R"({"token":"t1","cmd":7})",
         "take",
         {R"(reject "invalid command name: expected a string")"},
         {}},
        // Not from the bridge script: nobody answers, nothing is handed on.
        {R"({"token":"forged","cmd":"x","args":{}})", "take", {}, {}},
        {R"({"token":"forged","cmd":"x","args":"\ud800"})", "take", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sunk;
        shell::CallSink sink;
        if (c.sink_does != "none") {
            // sunk is captured by reference so the loop can read it afterwards; the mode is
            // copied, so the lambda does not depend on the case's lifetime.
            sink = [&sunk, does = c.sink_does](shell::BridgeCall call,
                                               std::shared_ptr<shell::ReplyChannel>) {
                sunk.push_back(call.command + " " +
                               json::to_string(std::get<json::Value>(call.payload)));
                if (does == "throw") throw std::runtime_error("no thread for the task");
                if (does == "throw int") throw 7;
            };
        }
        auto reply = std::make_shared<Answers>();
        shell::receive_message(c.message, "t1", sink, reply);
        EXPECT_EQ(reply->given, c.answers) << c.message << " / " << c.sink_does;
        EXPECT_EQ(sunk, c.sunk) << c.message << " / " << c.sink_does;
    }
}

// The sink receives the very channel passed in, so it owns answering. receive_message adds no
// answer of its own when the sink takes the call.
TEST(BridgeReceive, TheSinkGetsTheReplyItself) {
    auto reply = std::make_shared<Answers>();
    std::shared_ptr<shell::ReplyChannel> given;
    shell::receive_message(
        R"({"token":"t1","cmd":"x"})", "t1",
        [&given](shell::BridgeCall, std::shared_ptr<shell::ReplyChannel> channel) {
            given = std::move(channel);
        },
        reply);
    EXPECT_EQ(given, reply);
    EXPECT_TRUE(reply->given.empty());
}

}  // namespace
