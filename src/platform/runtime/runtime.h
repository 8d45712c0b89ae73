// The process-wide asynchronous run time: one worker pool, a worker per processor this process may
// use.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace boost::asio {
class thread_pool;
}

namespace runtime {

// Created on first use, never torn down.
boost::asio::thread_pool& pool();

// Starts a coroutine on the pool without waiting for it; nobody keeps its handle.
void spawn_detached(boost::asio::awaitable<void> task);

}  // namespace runtime
