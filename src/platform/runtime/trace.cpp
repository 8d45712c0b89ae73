/*
 * Keeps, for each stage, the steady-clock nanoseconds of its latest mark in a fixed array of
 * atomics, written by mark and read by last.
 */
#include "platform/runtime/trace.h"

#if KTS_TRACE_STAGES

#include <array>
#include <atomic>
#include <chrono>

namespace runtime::trace {
namespace {

std::array<std::atomic<std::int64_t>, static_cast<std::size_t>(Stage::Count)> marks{};

}  // namespace

void mark(Stage stage) noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Relaxed order: each slot is read on its own, with no ordering against other stages, and a
    // later mark simply overwrites.
    marks[static_cast<std::size_t>(stage)].store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
        std::memory_order_relaxed);
}

std::int64_t last(Stage stage) noexcept {
    return marks[static_cast<std::size_t>(stage)].load(std::memory_order_relaxed);
}

}  // namespace runtime::trace

#endif
