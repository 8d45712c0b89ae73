// Stage marks along a look-up's way (command task, HTTP client, curl), read by the benchmark
// that prints where the time goes. They exist only in a build with KTS_TRACE_STAGES on; in any
// other build every mark compiles to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime::trace {

enum class Stage : std::size_t {
    TaskStarted,    // a spawned task runs its first step on a worker
    RequestHanded,  // a request reached the HTTP client
    TransferAdded,  // its transfer was added to the curl multi handle
    RequestSent,    // curl is about to send it on a connection made or reused
    SocketWoken,    // the thread that waits for curl's sockets woke with one ready
    FirstByte,      // the first line of the reply arrived
    ReplyComplete,  // curl finished the transfer
    Resumed,        // the awaiting coroutine runs again on its executor
    Count,
};

#if KTS_TRACE_STAGES
inline constexpr bool ENABLED = true;
// Records the steady clock now as the latest time the stage was reached.
void mark(Stage stage) noexcept;
// That time in nanoseconds of the steady clock; 0 when the stage was never reached.
std::int64_t last(Stage stage) noexcept;
#else
inline constexpr bool ENABLED = false;
inline void mark(Stage) noexcept {}
inline std::int64_t last(Stage) noexcept {
    return 0;
}
#endif

}  // namespace runtime::trace
