// What the shell hands a command handler for one call from the page: the name, the arguments,
// the channel that answers the page's promise, and the shell's managed state. Free of GTK.
#pragma once

#include <any>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/json/value.h"

namespace shell {

// Answers one pending call exactly once. Implementations may be called from any thread; the
// shell hands the reply to its main loop itself.
class ReplyChannel {
  public:
    virtual ~ReplyChannel() = default;
    // Resolves the promise with the value parsed from a JSON text.
    virtual void resolve(std::string json_text) = 0;
    // Rejects the promise with a JSON value.
    virtual void reject(json::Value error) = 0;
};

// State kept by type for the whole run. A second registration of one type is fatal.
class StateStore {
  public:
    template <class T>
    void manage(T value) {
        auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(value));
        if (!inserted) {
            std::fputs("state for this type is already being managed\n", stderr);
            std::abort();
        }
    }

    template <class T>
    const T* try_get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::any_cast<T>(&it->second);
    }

  private:
    std::unordered_map<std::type_index, std::any> states_;
};

// Arguments arrive as a JSON value, or as raw bytes when the page sent a binary payload.
using InvokePayload = std::variant<json::Value, std::vector<unsigned char>>;

struct InvokeRequest {
    std::string command;
    InvokePayload payload;
    std::shared_ptr<ReplyChannel> reply;
    const StateStore* state = nullptr;
};

// Gives true when the handler took the call; false lets the shell reject it as not found.
using CommandHandler = std::function<bool(InvokeRequest)>;

// The text a call is rejected with when the handler did not take it.
inline std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace shell
