#include "platform/runtime/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/runtime/processors.h"
#include "platform/runtime/trace.h"

namespace runtime {

boost::asio::thread_pool& pool() {
    // Left alive on purpose: tasks still running at exit are abandoned, never joined, so the
    // process can end while a look-up waits on its data source.
    static auto* const workers = new boost::asio::thread_pool(available_processors());
    return *workers;
}

void spawn_detached(boost::asio::awaitable<void> task) {
    if constexpr (trace::ENABLED) {
        auto marked = [](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<void> {
            trace::mark(trace::Stage::TaskStarted);
            co_await std::move(inner);
        };
        boost::asio::co_spawn(pool(), marked(std::move(task)), boost::asio::detached);
    } else {
        boost::asio::co_spawn(pool(), std::move(task), boost::asio::detached);
    }
}

}  // namespace runtime
