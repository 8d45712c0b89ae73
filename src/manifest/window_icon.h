// The scan-frame mark (a barcode in a scanning frame on a rounded indigo square), drawn by code
// at any size, so the window icon and the packaging icons come from one drawing.
#pragma once

#include <cstdint>

#include "platform/shell/context.h"

namespace manifest {

// The mark at size x size pixels: RGBA, rows top to bottom, not premultiplied.
shell::Icon draw_scan_frame_icon(std::uint32_t size);

// The window's own icon: the mark at 32 x 32.
shell::Icon default_window_icon();

}  // namespace manifest
