/*
 * Makes the per-run token, builds the script that hands the page its invoke function, checks each
 * posted message against that token, and encodes the replies the script reads back. A call runs
 * from the script's invoke, which posts JSON with the token as its first key, through
 * receive_message and decode_message to the sink, which gets the reply channel. A fault is either
 * dropped unanswered or rejected with a text, as MessageFault says. The same token must be given
 * to bridge_script and to decode_message; nothing else is shared between these functions.
 */
#include "platform/shell/bridge.h"

#include <cstdint>
#include <exception>
#include <random>
#include <variant>
#include <vector>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace shell {

// Eight 32-bit words of eight hex digits each give 64 characters. Each word is written low nibble
// first, so 0x1234abcd becomes "dcba4321".
std::string new_bridge_token() {
    std::random_device source;
    std::string token;
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        auto word = static_cast<std::uint32_t>(source());
        for (int nibble = 0; nibble < 8; ++nibble) {
            token.push_back(DIGITS[(word >> (nibble * 4)) & 0xF]);
        }
    }
    return token;
}

// The token, label and handler name go in through the JSON writer, so a quote or backslash in them
// stays inside its string literal.
std::string bridge_script(std::string_view token, std::string_view window_label) {
    std::string token_literal;
    json::write_string(token, token_literal);
    std::string label_literal;
    json::write_string(window_label, label_literal);
    std::string handler_literal;
    json::write_string(MESSAGE_HANDLER_NAME, handler_literal);

    // The handler's postMessage is taken once, before any page script runs, so a page cannot
    // swap it; the globals are frozen and not writable for the same reason.
    std::string script = R"JS((function () {
  "use strict";
  if (window.__DESKSHELL_INTERNALS__) return;
  var token = )JS" + token_literal +
                         R"JS(;
  var label = )JS" + label_literal +
                         R"JS(;
  var channel = window.webkit.messageHandlers[)JS" +
                         handler_literal + R"JS(];
  var post = channel.postMessage.bind(channel);
  function toBytes(args) {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args)) {
      return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    }
    return null;
  }
  // Options (headers of the call) have no meaning for this transport.
  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var message = { token: token, cmd: cmd };
      var bytes = toBytes(args);
      if (bytes) message.bytes = bytes;
      else message.args = args === undefined ? {} : args;
      // Every outcome settles the promise: a throw inside this callback would leave it pending.
      post(JSON.stringify(message)).then(function (reply) {
        if (reply && reply.ok === true) {
          var value;
          try { value = JSON.parse(reply.value); }
          catch (error) { reject("invalid reply: " + error.message); return; }
          resolve(value);
        } else if (reply && reply.ok === false) {
          reject(reply.error);
        } else {
          reject("invalid reply: expected an object with ok");
        }
      }, reject);
    });
  }
  var metadata = Object.freeze({
    currentWindow: Object.freeze({ label: label }),
    currentWebview: Object.freeze({ label: label })
  });
  function define(name, value) {
    Object.defineProperty(window, name, { value: value, writable: false, configurable: false });
  }
  define("__DESKSHELL_INTERNALS__", Object.freeze({ invoke: invoke, metadata: metadata }));
  define("__DESKSHELL__", Object.freeze({ invoke: invoke }));
  define("__DESKSHELL_METADATA__", metadata);
})();
)JS";
    return script;
}

bool is_app_origin(std::string_view document_url) {
    // WebKit hands out the URL serialized, so the origin is an exact prefix; the path must
    // start right after the host, or "app://localhost.example/" and "app://localhost:1/"
    // would pass.
    if (!document_url.starts_with(APP_ORIGIN)) return false;
    auto rest = document_url.substr(APP_ORIGIN.size());
    return rest.empty() || rest.front() == '/';
}

namespace {

// A dropped message carries no text, because nothing answers it.
MessageFault dropped() {
    return MessageFault{.drop = true, .text = {}};
}
MessageFault rejected(std::string text) {
    return MessageFault{.drop = false, .text = std::move(text)};
}

// Every item must be stored as a std::uint64_t of at most 255. One bad item, as in [1, 256] or
// ["1"], rejects the whole payload and keeps no bytes. An empty array gives no bytes.
std::expected<std::vector<unsigned char>, MessageFault> read_bytes(const json::Value& value) {
    const json::Array* items = value.as_array();
    if (items == nullptr)
        return std::unexpected(rejected("invalid bytes payload: expected an array"));
    std::vector<unsigned char> bytes;
    bytes.reserve(items->size());
    for (const json::Value& item : *items) {
        const auto* octet = std::get_if<std::uint64_t>(&item.storage());
        if (octet == nullptr || *octet > 255) {
            return std::unexpected(
                rejected("invalid bytes payload: expected integers from 0 to 255"));
        }
        bytes.push_back(static_cast<unsigned char>(*octet));
    }
    return bytes;
}

}  // namespace

std::expected<BridgeCall, MessageFault> decode_message(std::string_view message_text,
                                                       std::string_view token) {
    auto message = json::parse_value(message_text);
    if (!message) {
        // The script writes the token first, so a message the reader refuses can still be told
        // to come from it; one without the token in front is dropped like any forged message.
        std::string prefix = R"({"token":)";
        // For the token "ab" the prefix is {"token":"ab", which is exactly what the script's
        // JSON.stringify writes first.
        json::write_string(token, prefix);
        prefix.push_back(',');
        if (message_text.starts_with(prefix))
            return std::unexpected(rejected(message.error().text()));
        return std::unexpected(dropped());
    }
    // Valid JSON that is not an object, such as [] or 42, has no token and is dropped.
    if (message->as_object() == nullptr) return std::unexpected(dropped());
    const json::Value* sent_token = message->find("token");
    // The token must be a string equal to this run's token. A missing, non-string or different
    // token drops the message.
    if (sent_token == nullptr || sent_token->as_string() == nullptr ||
        *sent_token->as_string() != token) {
        return std::unexpected(dropped());
    }

    const json::Value* cmd = message->find("cmd");
    // From here on the token has matched, so the message came from the script and each fault is
    // rejected rather than dropped.
    if (cmd == nullptr || cmd->as_string() == nullptr) {
        return std::unexpected(rejected("invalid command name: expected a string"));
    }
    // Without "bytes" or "args" the payload stays an empty object. When both are sent, "bytes"
    // wins.
    BridgeCall call{.command = *cmd->as_string(), .payload = json::Value(json::Object{})};
    if (const json::Value* bytes = message->find("bytes")) {
        auto payload = read_bytes(*bytes);
        if (!payload) return std::unexpected(payload.error());
        call.payload = std::move(*payload);
    } else if (const json::Value* args = message->find("args")) {
        // Args are taken as they are, of any JSON kind, such as a number or an array.
        call.payload = *args;
    }
    return call;
}

namespace {

// The refusal of a call that the shell failed to hand on.
void refuse(ReplyChannel& reply, const std::string& command, const char* failure) noexcept {
    try {
        reply.reject(json::Value("command " + command + " could not be dispatched: " + failure));
    } catch (...) {
        // Out of memory even for the refusal: nothing is left that could answer.
    }
}

}  // namespace

void receive_message(std::string_view message_text, std::string_view token, const CallSink& sink,
                     const std::shared_ptr<ReplyChannel>& reply) {
    // The name is kept outside the try so that the refusal can name it. A throw while decoding
    // comes before the name is known and refuses with an empty name.
    std::string command;
    try {
        auto call = decode_message(message_text, token);
        if (!call) {
            if (!call.error().drop) reply->reject(json::Value(std::move(call.error().text)));
            return;
        }
        command = call->command;
        if (!sink) {
            reply->reject(json::Value(command_not_found(command)));
            return;
        }
        // The reply stays shared, so the sink may answer at once or later. Exceptions the sink
        // throws before it returns end in refuse.
        sink(std::move(*call), reply);
    } catch (const std::exception& error) {
        refuse(*reply, command, error.what());
    } catch (...) {
        refuse(*reply, command, "unknown exception");
    }
}

std::string encode_resolve(std::string_view json_text) {
    std::string reply = R"({"ok":true,"value":)";
    // The value's JSON text goes in as a string, which the script's JSON.parse undoes. For
    // example, [1] gives {"ok":true,"value":"[1]"}.
    json::write_string(json_text, reply);
    reply.push_back('}');
    return reply;
}

std::string encode_reject(const json::Value& error) {
    std::string reply = R"({"ok":false,"error":)";
    // The error is written as a JSON value, so the promise is rejected with that value itself. For
    // example, "boom" gives {"ok":false,"error":"boom"}.
    json::write(error, reply);
    reply.push_back('}');
    return reply;
}

}  // namespace shell
