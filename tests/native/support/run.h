// Runs one coroutine to its end for a test that needs its result: on an io_context of its own,
// driven by the calling thread, and never longer than a bound. A coroutine still unfinished at
// the bound is destroyed with the context, which cancels whatever it was waiting for.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace support {

// No wait in these tests lasts longer than this.
inline constexpr std::chrono::seconds LIMIT{20};

// The coroutine's result; none when it had not finished within `limit`. An exception that left
// the coroutine is thrown again here.
template <typename T>
std::optional<T> run_until_done(boost::asio::awaitable<T> task,
                                std::chrono::steady_clock::duration limit = LIMIT) {
    boost::asio::io_context context;
    std::optional<T> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        if (error) {
            failure = error;
        } else {
            result = std::move(value);
        }
    });
    context.run_for(limit);
    if (failure) std::rethrow_exception(failure);
    return result;
}

// Runs `context` in small steps until `done`; false when that had not come within `limit`.
inline bool run_until(boost::asio::io_context& context, const std::function<bool()>& done,
                      std::chrono::steady_clock::duration limit = LIMIT) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        context.run_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The coroutine's result; throws, failing the test, when it had not finished within LIMIT.
template <typename T>
T run_to_end(boost::asio::awaitable<T> task) {
    std::optional<T> result = run_until_done(std::move(task));
    if (!result) throw std::runtime_error("the operation did not finish in time");
    return *std::move(result);
}

}  // namespace support
