/*
 * Sets the CPU painting variable to 1 when the folder holds no entry starting with renderD, and
 * leaves any value the user already set.
 */
#include "platform/shell/painting.h"

#include <cstdlib>
#include <system_error>

namespace shell {

namespace {

bool has_render_node(const std::filesystem::path& render_nodes) {
    std::error_code error;
    // A missing or unreadable folder ends the loop and counts as no GPU.
    for (std::filesystem::directory_iterator entry(render_nodes, error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace

void prefer_cpu_painting_without_gpu(const std::filesystem::path& render_nodes) {
    if (std::getenv(CPU_PAINTING_VARIABLE) != nullptr || has_render_node(render_nodes)) return;
    ::setenv(CPU_PAINTING_VARIABLE, "1", 0);
}

}  // namespace shell
