#include "platform/runtime/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

#include "platform/runtime/processors.h"

namespace runtime {

boost::asio::thread_pool& pool() {
    // Left alive on purpose: tasks still running at exit are abandoned, never joined, so the
    // process can end while a look-up waits on its data source.
    static auto* const workers = new boost::asio::thread_pool(available_processors());
    return *workers;
}

void spawn_detached(boost::asio::awaitable<void> task) {
    boost::asio::co_spawn(pool(), std::move(task), boost::asio::detached);
}

}  // namespace runtime
