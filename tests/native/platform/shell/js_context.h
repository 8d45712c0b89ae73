// A bare JavaScriptCore context for running the shell's page scripts without a web view: each
// evaluation returns the result's text, and pending promise reactions run between evaluations.
#pragma once

#include <jsc/jsc.h>

#include <string>
#include <string_view>

class JsContext {
  public:
    JsContext() : context_(jsc_context_new()) { evaluate("globalThis.window = globalThis;"); }
    ~JsContext() { g_object_unref(context_); }
    JsContext(const JsContext&) = delete;
    JsContext& operator=(const JsContext&) = delete;

    // The result as JavaScript's String() gives it, or "exception: <message>".
    std::string evaluate(std::string_view source) {
        JSCValue* value =
            jsc_context_evaluate(context_, source.data(), static_cast<gssize>(source.size()));
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            std::string text = std::string("exception: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
            g_object_unref(value);
            return text;
        }
        char* text = jsc_value_to_string(value);
        std::string result = text == nullptr ? std::string() : std::string(text);
        g_free(text);
        g_object_unref(value);
        return result;
    }

    JSCContext* get() const { return context_; }

  private:
    JSCContext* context_;
};
