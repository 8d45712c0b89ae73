/*
 * Tests shell::reply_script_value, which turns an encoded reply message into a JavaScriptCore
 * value for the page. A message in valid UTF-8 and valid JSON becomes that JSON value. Anything
 * else becomes an {ok:false, error} object whose error starts with "invalid reply: ". value_of
 * writes the produced value back as compact JSON so expectations are plain text. The last test
 * runs the bridge script to show the rejection reaches a page's promise.
 */
#include "platform/shell/script_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "js_context.h"
#include "platform/json/value.h"
#include "platform/shell/bridge.h"

namespace {

class ScriptReply : public ::testing::Test {
  protected:
    // The reply's script value written back as JSON, with no exception left in the context.
    std::string value_of(const std::string& message) {
        JSCValue* value = shell::reply_script_value(js.get(), message);
        EXPECT_NE(value, nullptr);
        if (value == nullptr) return "(null)";
        // Bad input must show up in the returned value, not as an exception left pending in the
        // context.
        EXPECT_EQ(jsc_context_get_exception(js.get()), nullptr);
        // Indent 0 gives compact JSON, the form the encoded messages are in, so a readable reply
        // compares equal to its own message.
        char* text = jsc_value_to_json(value, 0);
        std::string result = text == nullptr ? "(no JSON)" : text;
        g_free(text);
        g_object_unref(value);
        return result;
    }

    JsContext js;
};

TEST_F(ScriptReply, ReadableRepliesPassUnchanged) {
    for (const std::string& message :
         {shell::encode_resolve(R"([{"name":"Молоко"}])"), shell::encode_resolve("null"),
          shell::encode_reject(json::Value("Command x not found")),
          shell::encode_reject(json::Object{{"kind", json::Value("network")}})}) {
        EXPECT_EQ(value_of(message), message);
    }
}

TEST_F(ScriptReply, UnreadableRepliesBecomeARejectionWithAText) {
    struct Case {
        std::string message;
        std::string value;
    };
    // Invalid UTF-8 is caught before parsing and always gives the same fixed text. UTF-8 that is
    // not JSON carries the parser's own message after the prefix.
    const Case cases[] = {
        {shell::encode_resolve("\"bad \xff byte\""),
         R"({"ok":false,"error":"invalid reply: expected UTF-8 text"})"},
        {shell::encode_reject(json::Value("a \xed\xa0\x80 surrogate")),
         R"({"ok":false,"error":"invalid reply: expected UTF-8 text"})"},
        {shell::encode_reject(json::Value("cut \xd0")),
         R"({"ok":false,"error":"invalid reply: expected UTF-8 text"})"},
        // JavaScriptCore's own words for what it cannot read.
        {R"({"ok":true,"value":)",
         R"({"ok":false,"error":"invalid reply: JSON Parse error: Unexpected EOF"})"},
        {"", R"({"ok":false,"error":"invalid reply: JSON Parse error: Unexpected EOF"})"},
        {R"({"ok":false,"error":undefined})",
         R"({"ok":false,"error":"invalid reply: JSON Parse error: Unexpected identifier \"undefined\""})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_of(c.message), c.value) << c.message;
    }
}

TEST_F(ScriptReply, ThePageSeesTheRejectionText) {
    // Every postMessage call resolves with whatever nextReply holds, so the bridge's invoke
    // receives the converted value as its reply.
    js.evaluate(R"JS(
        window.webkit = { messageHandlers: { deskshell: { postMessage: function () {
            return Promise.resolve(nextReply);
        } } } };
    )JS");
    js.evaluate(shell::bridge_script("t", "main"));
    JSCValue* reply = shell::reply_script_value(js.get(), shell::encode_resolve("\"\xff\""));
    jsc_context_set_value(js.get(), "nextReply", reply);
    g_object_unref(reply);
    js.evaluate(R"JS(
        var outcome = "pending";
        window.__DESKSHELL__.invoke("c", {}).then(function (v) { outcome = "resolved " + JSON.stringify(v); },
                                                  function (e) { outcome = "rejected " + JSON.stringify(e); });
    )JS");
    // outcome is read in a later evaluate, after the promise reactions queued by the previous
    // evaluation have run.
    EXPECT_EQ(js.evaluate("outcome"), R"(rejected "invalid reply: expected UTF-8 text")");
}

}  // namespace
