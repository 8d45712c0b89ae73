// Build-time generator of the packaging and desktop icons: draws the window icon's scan-frame
// mark at each size and writes it as PNG, as an ICO of the executable's four icon sizes, or as
// an ICNS of PNG images. The file name says what to write: "NxN.png", "NxN@2x.png" (twice N),
// "*.ico", "*.icns".
//
//   kts_icongen <icon file>...

#include <png.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/window_icon.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The executable's icon group. Only the 256-pixel image is kept as PNG, which Windows reads in an
// ICO since Vista; the smaller ones stay bitmaps, which every reader of the format takes.
constexpr std::array<std::uint32_t, 4> ICO_SIZES = {16, 32, 128, 256};
constexpr std::uint32_t ICO_PNG_SIZE = 256;

struct IcnsImage {
    std::string_view type;  // the OSType of a PNG entry of this size
    std::uint32_t size;
};
constexpr std::array<IcnsImage, 5> ICNS_IMAGES = {
    {{"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}}};

std::expected<Bytes, std::string> encode_png(std::uint32_t size) {
    const shell::Icon icon = manifest::draw_scan_frame_icon(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = icon.width;
    image.height = icon.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t length = 0;
    if (!png_image_write_to_memory(&image, nullptr, &length, 0, icon.rgba.data(), 0, nullptr))
        return std::unexpected(std::string("PNG encoder: ") + image.message);
    Bytes png(length);
    if (!png_image_write_to_memory(&image, png.data(), &length, 0, icon.rgba.data(), 0, nullptr))
        return std::unexpected(std::string("PNG encoder: ") + image.message);
    png.resize(length);
    return png;
}

void put_le(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// An ICO bitmap entry: a BITMAPINFOHEADER of twice the height (colour rows, then the AND mask),
// 32-bit BGRA rows from the bottom up, and an all-clear mask, since the alpha channel decides.
Bytes encode_dib(std::uint32_t size) {
    const shell::Icon icon = manifest::draw_scan_frame_icon(size);
    const std::uint32_t mask_row = (size + 31) / 32 * 4;
    const std::uint32_t image_bytes = size * size * 4 + mask_row * size;
    Bytes out;
    put_le(out, 40, 4);  // header size
    put_le(out, size, 4);
    put_le(out, size * 2, 4);
    put_le(out, 1, 2);   // colour planes
    put_le(out, 32, 2);  // bits per pixel
    put_le(out, 0, 4);   // no compression
    put_le(out, image_bytes, 4);
    out.resize(out.size() + 16, 0);  // resolution and palette: none
    for (std::uint32_t row = size; row-- > 0;) {
        for (std::uint32_t column = 0; column < size; ++column) {
            const std::uint8_t* pixel = &icon.rgba[(std::size_t{row} * size + column) * 4];
            out.insert(out.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
        }
    }
    out.resize(out.size() + std::size_t{mask_row} * size, 0);
    return out;
}

std::expected<Bytes, std::string> encode_ico() {
    std::vector<Bytes> images;
    for (std::uint32_t size : ICO_SIZES) {
        if (size != ICO_PNG_SIZE) {
            images.push_back(encode_dib(size));
            continue;
        }
        auto png = encode_png(size);
        if (!png) return png;
        images.push_back(std::move(*png));
    }
    Bytes out;
    put_le(out, 0, 2);  // reserved
    put_le(out, 1, 2);  // type: icon
    put_le(out, static_cast<std::uint32_t>(images.size()), 2);
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t size = ICO_SIZES[i];
        out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));  // 0 stands for 256
        out.push_back(static_cast<std::uint8_t>(size == 256 ? 0 : size));
        out.push_back(0);   // no palette
        out.push_back(0);   // reserved
        put_le(out, 1, 2);  // colour planes
        put_le(out, 32, 2);
        put_le(out, static_cast<std::uint32_t>(images[i].size()), 4);
        put_le(out, offset, 4);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images) out.insert(out.end(), image.begin(), image.end());
    return out;
}

std::expected<Bytes, std::string> encode_icns() {
    Bytes body;
    for (const IcnsImage& entry : ICNS_IMAGES) {
        auto png = encode_png(entry.size);
        if (!png) return png;
        body.insert(body.end(), entry.type.begin(), entry.type.end());
        put_be32(body, static_cast<std::uint32_t>(8 + png->size()));
        body.insert(body.end(), png->begin(), png->end());
    }
    Bytes out = {'i', 'c', 'n', 's'};
    put_be32(out, static_cast<std::uint32_t>(8 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// "128x128.png" is 128 pixels, "128x128@2x.png" 256; nothing for any other name.
std::optional<std::uint32_t> png_size(std::string_view name) {
    if (!name.ends_with(".png")) return std::nullopt;
    name.remove_suffix(4);
    std::uint32_t scale = 1;
    if (name.ends_with("@2x")) {
        scale = 2;
        name.remove_suffix(3);
    }
    std::uint32_t width = 0, height = 0;
    const char* end = name.data() + name.size();
    auto [after_width, e1] = std::from_chars(name.data(), end, width);
    if (e1 != std::errc{} || after_width == end || *after_width != 'x') return std::nullopt;
    auto [after_height, e2] = std::from_chars(after_width + 1, end, height);
    if (e2 != std::errc{} || after_height != end || width != height || width == 0)
        return std::nullopt;
    return width * scale;
}

std::expected<void, std::string> write_icon(const fs::path& path) {
    const std::string name = path.filename().string();
    std::expected<Bytes, std::string> bytes = std::unexpected("no icon format is named " + name);
    if (name.ends_with(".ico")) {
        bytes = encode_ico();
    } else if (name.ends_with(".icns")) {
        bytes = encode_icns();
    } else if (auto size = png_size(name)) {
        bytes = encode_png(*size);
    }
    if (!bytes) return std::unexpected(bytes.error());
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()),
              static_cast<std::streamsize>(bytes->size()));
    out.close();
    if (!out) return std::unexpected("cannot write " + path.string());
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kts_icongen <icon file>...\n", stderr);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (auto result = write_icon(argv[i]); !result) {
            std::fprintf(stderr, "icongen: %s\n", result.error().c_str());
            return 1;
        }
    }
    return 0;
}
