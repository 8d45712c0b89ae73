// How WebKit paints the page: through OpenGL on a GPU, or with Skia on the CPU where there is none.
#pragma once

#include <filesystem>

namespace shell {

// Where the kernel lists the GPU render nodes (renderD128, ...).
inline constexpr const char* RENDER_NODE_FOLDER = "/dev/dri";
// Set to 1, WebKit paints with Skia on the CPU instead of through OpenGL.
inline constexpr const char* CPU_PAINTING_VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// Without a render node in `render_nodes`, OpenGL runs on Mesa's software rasteriser, which pays
// far more than Skia's own CPU painting for the page's blurs and shadows: the variable is then
// set to 1 for WebKit and its helper processes, unless the user has set it either way. It sets
// an environment variable, so it runs before any other thread starts.
void prefer_cpu_painting_without_gpu(
    const std::filesystem::path& render_nodes = RENDER_NODE_FOLDER);

}  // namespace shell
