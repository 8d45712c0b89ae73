/*
 * Dispatches a page command by name: route_command looks the request's command up in a fixed table
 * of two routes and hands the matching task to runtime::spawn_detached, so the task answers the
 * page on its own.
 */
#include "app/router.h"

#include <array>
#include <string_view>

#include "app/commands.h"
#include "platform/runtime/runtime.h"

namespace app {
namespace {

struct Route {
    std::string_view name;
    boost::asio::awaitable<void> (*task)(shell::InvokeRequest);
};

constexpr std::array routes = {
    Route{SEARCH_PRODUCTS, &search_products},
    Route{GET_PRODUCT_BY_BARCODE, &get_product_by_barcode},
};

}  // namespace

bool route_command(shell::InvokeRequest request) {
    for (const Route& route : routes) {
        if (request.command == route.name) {
            // The request is moved into the task and must not be touched after this.
            runtime::spawn_detached(route.task(std::move(request)));
            return true;
        }
    }
    return false;
}

}  // namespace app
