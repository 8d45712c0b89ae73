// The command bridge without the web view: the script that gives the page its globals, the
// check of a posted message and the shape of a reply. Free of GTK.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/value.h"
#include "platform/shell/engine.h"

namespace shell {

inline constexpr std::string_view MESSAGE_HANDLER_NAME = "deskshell";
inline constexpr std::string_view APP_SCHEME = "app";
inline constexpr std::string_view APP_ORIGIN = "app://localhost";
inline constexpr std::string_view USER_AGENT_TOKEN = "DeskShell";

// A fresh random value per run. Only documents that received the bridge script know it, so a
// frame of another origin cannot forge a call even where the message handler reaches it.
std::string new_bridge_token();

// Defines window.__DESKSHELL__, window.__DESKSHELL_INTERNALS__ and window.__DESKSHELL_METADATA__.
std::string bridge_script(std::string_view token, std::string_view window_label);

// True when a document address belongs to the app's own origin (app://localhost).
bool is_app_origin(std::string_view document_url);

// Why a posted message did not become a call. A message that did not come from the bridge
// script is dropped unanswered; a malformed call from the script is rejected with the text.
struct MessageFault {
    bool drop = false;
    std::string text;
};

// Reads the JSON text that the bridge script posts: {"token", "cmd", "args"} or, for a binary
// payload, {"token", "cmd", "bytes": [0..255, ...]}. A message from the script that the reader
// refuses (a lone surrogate, nesting past the depth limit) is rejected with the reader's text.
std::expected<BridgeCall, MessageFault> decode_message(std::string_view message_text,
                                                       std::string_view token);

// Takes one message posted from a document of the app's origin: a call goes to the sink with
// its reply, a malformed call from the bridge script is rejected, anything else is dropped
// unanswered. Nothing is thrown out of it: a call the shell fails to hand on is rejected with
// a text, so that a page call never waits for a reply that cannot come.
void receive_message(std::string_view message_text, std::string_view token, const CallSink& sink,
                     const std::shared_ptr<ReplyChannel>& reply);

// The reply objects the script turns back into the promise's outcome.
std::string encode_resolve(std::string_view json_text);
std::string encode_reject(const json::Value& error);

}  // namespace shell
