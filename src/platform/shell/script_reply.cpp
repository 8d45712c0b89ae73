#include "platform/shell/script_reply.h"

#include "platform/json/value.h"
#include "platform/shell/bridge.h"
#include "platform/text/text.h"

namespace shell {

namespace {

// Null when JavaScriptCore refuses the text; its fault then goes to fault.
JSCValue* from_json(JSCContext* context, const std::string& text, std::string& fault) {
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    JSCException* exception = jsc_context_get_exception(context);
    if (value != nullptr && exception == nullptr) return value;
    fault = exception != nullptr ? jsc_exception_get_message(exception) : "not a JSON text";
    if (exception != nullptr) jsc_context_clear_exception(context);
    if (value != nullptr) g_object_unref(value);
    return nullptr;
}

}  // namespace

JSCValue* reply_script_value(JSCContext* context, const std::string& message) {
    std::string fault;
    // JavaScriptCore reads ill-formed UTF-8 as an empty text and names the wrong fault.
    if (!text::is_valid_utf8(message)) {
        fault = "expected UTF-8 text";
    } else if (JSCValue* value = from_json(context, message, fault)) {
        return value;
    }
    std::string ignored;
    if (JSCValue* refusal =
            from_json(context, encode_reject(json::Value("invalid reply: " + fault)), ignored)) {
        return refusal;
    }
    // Not even the refusal could be read; the bridge script rejects whatever is not a reply.
    return jsc_value_new_string(context, "invalid reply");
}

}  // namespace shell
