#include "manifest/window_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace manifest {
namespace {

// The drawing lives on a 32-unit grid; a unit is one pixel of the window icon.
constexpr double GRID = 32.0;
constexpr double CORNER_RADIUS = 6.0;
constexpr double STROKE = 1.5;
constexpr double FRAME_START = 8.0;  // the frame covers columns and rows 8 to 23
constexpr double FRAME_END = 24.0;
constexpr double ARM = 4.0;
constexpr double BAR_TOP = 11.5;  // bars 9 units tall, centred on the frame
constexpr double BAR_BOTTOM = 20.5;
constexpr std::array<double, 3> BAR_CENTRES = {12.75, 16.0, 19.25};

constexpr std::array<double, 3> FILL = {79, 70, 229};  // #4f46e5

struct Box {
    double left, top, right, bottom;
};

// Signed distance from p to a box with rounded corners: negative inside.
double rounded_box_distance(double x, double y, const Box& box, double radius) {
    const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const double qx = std::abs(x - cx) - ((box.right - box.left) / 2 - radius);
    const double qy = std::abs(y - cy) - ((box.bottom - box.top) / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// A pixel's share of a shape from the distance of its centre to the edge, in pixels. Exact for
// straight edges along the pixel grid, which every stroke here is; close enough at the corners.
double coverage(double distance_in_pixels) {
    return std::clamp(0.5 - distance_in_pixels, 0.0, 1.0);
}

std::array<Box, 11> strokes() {
    std::array<Box, 11> boxes{};
    std::size_t n = 0;
    // Each bracket is two arms meeting at a frame corner.
    for (const bool right : {false, true}) {
        for (const bool bottom : {false, true}) {
            const double x0 = right ? FRAME_END - ARM : FRAME_START;
            const double y0 = bottom ? FRAME_END - ARM : FRAME_START;
            const double edge_x = right ? FRAME_END - STROKE : FRAME_START;
            const double edge_y = bottom ? FRAME_END - STROKE : FRAME_START;
            boxes[n++] = {x0, edge_y, x0 + ARM, edge_y + STROKE};
            boxes[n++] = {edge_x, y0, edge_x + STROKE, y0 + ARM};
        }
    }
    for (const double centre : BAR_CENTRES)
        boxes[n++] = {centre - STROKE / 2, BAR_TOP, centre + STROKE / 2, BAR_BOTTOM};
    return boxes;
}

std::uint8_t to_byte(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
}

}  // namespace

shell::Icon draw_scan_frame_icon(std::uint32_t size) {
    shell::Icon icon;
    icon.width = size;
    icon.height = size;
    icon.rgba.resize(std::size_t{size} * size * 4);
    if (size == 0) return icon;

    const double pixels_per_unit = size / GRID;
    const Box square = {0, 0, GRID, GRID};
    const auto marks = strokes();
    for (std::uint32_t row = 0; row < size; ++row) {
        for (std::uint32_t column = 0; column < size; ++column) {
            const double x = (column + 0.5) / pixels_per_unit;
            const double y = (row + 0.5) / pixels_per_unit;
            const double alpha =
                coverage(rounded_box_distance(x, y, square, CORNER_RADIUS) * pixels_per_unit);
            double white = 0;
            for (const Box& mark : marks)
                white = std::max(white,
                                 coverage(rounded_box_distance(x, y, mark, 0) * pixels_per_unit));
            // Strokes sit well inside the square, so they blend over opaque fill; the colour is
            // not premultiplied, so the transparent corners keep the fill colour.
            std::uint8_t* pixel = &icon.rgba[(std::size_t{row} * size + column) * 4];
            for (std::size_t channel = 0; channel < 3; ++channel)
                pixel[channel] = to_byte(FILL[channel] + (255.0 - FILL[channel]) * white);
            pixel[3] = to_byte(alpha * 255.0);
        }
    }
    return icon;
}

shell::Icon default_window_icon() {
    return draw_scan_frame_icon(32);
}

}  // namespace manifest
