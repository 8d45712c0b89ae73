#include "app/commands.h"

#include <exception>
#include <memory>
#include <variant>
#include <vector>

#include "products/provider.h"
#include "products/records.h"

namespace app {
namespace {

using products::ProductDetails;
using products::ProductService;

// What goes back to the page: the success value's JSON text, or the failure value.
using Outcome = std::expected<std::string, json::Value>;

std::string invalid_args(std::string_view command, std::string_view key,
                         std::string_view decoder_text) {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command;
    text += "`: ";
    text += decoder_text;
    return text;
}

std::expected<std::shared_ptr<const ProductService>, std::string> clone_service(
    const shell::StateStore* state, std::string_view command) {
    const products::AppState* app_state =
        state == nullptr ? nullptr : state->try_get<products::AppState>();
    if (app_state == nullptr) {
        return std::unexpected("state not managed for command `" + std::string(command) +
                               "`: products::AppState was never registered");
    }
    return app_state->product_service;
}

std::string to_json_text(const std::vector<ProductDetails>& list) {
    std::string text;
    products::serialize(list, text);
    return text;
}

std::string to_json_text(const ProductDetails& record) {
    std::string text;
    record.serialize(text);
    return text;
}

// One command from its argument to the page's outcome. The argument text, the service handle
// and the service's operation all end here, before the reply goes out.
template <class Value>
boost::asio::awaitable<Outcome> run_command(
    const shell::InvokeRequest& request, std::string_view command, std::string_view key,
    boost::asio::awaitable<products::Result<Value>> (ProductService::*operation)(std::string_view)
        const) {
    const auto argument = decode_string_argument(request.payload, command, key);
    if (!argument) co_return std::unexpected(json::Value(argument.error()));
    const auto service = clone_service(request.state, command);
    if (!service) co_return std::unexpected(json::Value(service.error()));
    auto result = co_await ((**service).*operation)(*argument);
    if (!result) co_return std::unexpected(app_error_to_reply(std::move(result.error())));
    co_return to_json_text(*result);
}

// The page's value for a task that ended by an exception: a text, as for a missing state.
json::Value task_failure(std::string_view command, std::string_view what) {
    return json::Value("command `" + std::string(command) + "` failed: " + std::string(what));
}

// run_command with every exception turned into the failure value, so the task still answers.
template <class Value>
boost::asio::awaitable<Outcome> run_guarded(
    const shell::InvokeRequest& request, std::string_view command, std::string_view key,
    boost::asio::awaitable<products::Result<Value>> (ProductService::*operation)(std::string_view)
        const) {
    try {
        co_return co_await run_command(request, command, key, operation);
    } catch (const std::exception& error) {
        co_return std::unexpected(task_failure(command, error.what()));
    } catch (...) {
        co_return std::unexpected(task_failure(command, "unknown exception"));
    }
}

void deliver(shell::ReplyChannel& reply, Outcome outcome) noexcept {
    try {
        if (outcome) {
            reply.resolve(std::move(*outcome));
        } else {
            reply.reject(std::move(outcome.error()));
        }
    } catch (...) {
        // The channel could not take even this answer; nothing else could reach the page.
    }
}

}  // namespace

std::expected<std::string, std::string> decode_string_argument(const shell::InvokePayload& payload,
                                                               std::string_view command,
                                                               std::string_view key) {
    if (std::holds_alternative<std::vector<unsigned char>>(payload)) {
        return std::unexpected(invalid_args(command, key,
                                            "command " + std::string(command) +
                                                " expected a value for key " + std::string(key) +
                                                " but the IPC call used a bytes payload"));
    }
    // An argument that is no object has no keys: find gives nothing for it.
    const json::Value* value = std::get<json::Value>(payload).find(key);
    if (value == nullptr) {
        return std::unexpected(invalid_args(
            command, key,
            "command " + std::string(command) + " missing required key " + std::string(key)));
    }
    if (const std::string* text = value->as_string()) return *text;
    return std::unexpected(
        invalid_args(command, key,
                     "invalid type: " + json::describe_unexpected(*value) + ", expected a string"));
}

json::Value app_error_to_reply(products::AppError error) {
    // The conversion builds only strings and objects, so it has no failure to turn into text.
    return products::serialize_app_error(error);
}

boost::asio::awaitable<void> search_products(shell::InvokeRequest request) {
    deliver(*request.reply, co_await run_guarded(request, SEARCH_PRODUCTS, "query",
                                                 &ProductService::search_products));
}

boost::asio::awaitable<void> get_product_by_barcode(shell::InvokeRequest request) {
    deliver(*request.reply, co_await run_guarded(request, GET_PRODUCT_BY_BARCODE, "barcode",
                                                 &ProductService::get_product_by_barcode));
}

}  // namespace app
