/*
 * Reads the icon files written to the build directory and checks their binary layout: the PNG
 * headers of the packaging sizes, the ICO directory and its bitmaps, and the ICNS chunk chain.
 * be32 and le read big- and little-endian integers, png_width checks a PNG signature and the
 * square size in its IHDR, and dib_rgba unpacks a 32-bit ICO bitmap into top-first RGBA. The
 * decoded pixels are compared with the icons the manifest code draws, so the packaged files and
 * the in-memory icons must stay identical.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "fixture.h"
#include "manifest/window_icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string BUILD_DIR = KTS_MANIFEST_BUILD_DIR;
constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Reads four bytes at `at` as a big-endian integer; callers make sure the bytes exist.
std::uint32_t be32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// Reads `count` bytes little-endian by folding from the last byte down, e.g. bytes 0x20 0x00 with
// count 2 give 32.
std::uint32_t le(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

// The width of the PNG image at `at`, or 0 when there is none.
std::uint32_t png_width(const Bytes& bytes, std::size_t at = 0) {
    // 24 bytes cover the 8-byte signature, the IHDR chunk's length and type, then width at offset
    // 16 and height at offset 20.
    if (bytes.size() < at + 24 || !std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, bytes.begin() + at))
        return 0;
    EXPECT_EQ(be32(bytes, at + 16), be32(bytes, at + 20));  // square
    return be32(bytes, at + 16);
}

TEST(IconFiles, DrawThePackagingPngsAtTheirSizes) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256},
        {"icons/16x16.png", 16}, {"icons/24x24.png", 24},    {"icons/48x48.png", 48},
        {"icons/64x64.png", 64}, {"icons/256x256.png", 256}, {"icons/512x512.png", 512},
    };
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(png_width(manifest_test::read_file(BUILD_DIR + "/" + name)), size);
    }
}

// Decodes the PNG with libpng's simplified API into 8-bit RGBA and requires the very bytes of the
// manifest's window icon.
TEST(IconFiles, Encode32PixelsAsTheWindowIconItself) {
    const Bytes file = manifest_test::read_file(BUILD_DIR + "/icons/32x32.png");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(rgba, manifest::default_window_icon().rgba);
}

// The RGBA rows, top first, of a 32-bit ICO bitmap of `size` pixels at `at`; empty when the
// header is not one.
Bytes dib_rgba(const Bytes& bytes, std::size_t at, std::uint32_t size) {
    // The 1-bit AND mask that follows the pixels has rows padded to 32 bits, e.g. size 16 gives
    // (16+31)/32*4 = 4 bytes per row and 64 bytes in all.
    const std::size_t mask = (size + 31) / 32 * 4 * std::size_t{size};
    // Accepts only a 40-byte header with width `size`, height 2*size (pixels plus mask), 32 bits
    // per pixel at offset 14 and no compression at offset 16.
    if (bytes.size() < at + 40 + std::size_t{size} * size * 4 + mask || le(bytes, at, 4) != 40 ||
        le(bytes, at + 4, 4) != size || le(bytes, at + 8, 4) != 2 * size ||
        le(bytes, at + 14, 2) != 32 || le(bytes, at + 16, 4) != 0)
        return {};
    Bytes rgba;
    for (std::uint32_t row = 0; row < size; ++row) {
        // Bitmap rows are stored bottom-up, so output row r reads stored row size-1-r.
        const std::size_t line = at + 40 + std::size_t{size - 1 - row} * size * 4;
        for (std::uint32_t column = 0; column < size; ++column) {
            const std::uint8_t* bgra = &bytes[line + column * 4];
            // Stored pixels are BGRA; they are reordered to RGBA to match the drawn icon.
            rgba.insert(rgba.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
        }
    }
    return rgba;
}

// An ICO header is reserved 0, type 1 and an image count, here 4; the 16-byte directory entries
// follow from offset 6.
TEST(IconFiles, PackTheIcoWithTheFourIconSizesTheLargestAsPng) {
    const Bytes ico = manifest_test::read_file(BUILD_DIR + "/icons/icon.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u);
    ASSERT_EQ(le(ico, 4, 2), 4u);
    const std::uint32_t sizes[] = {16, 32, 128, 256};
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::size_t entry = 6 + 16 * i;
        // The width byte can hold only 0 to 255, so 256 is written as 0, which is why the size is
        // taken modulo 256.
        EXPECT_EQ(ico[entry], sizes[i] % 256);  // 0 stands for 256
        EXPECT_EQ(le(ico, entry + 6, 2), 32u);
        // Each entry gives the image's byte length at +8 and its file offset at +12; the assert
        // keeps the reads below inside the file.
        const std::uint32_t length = le(ico, entry + 8, 4), offset = le(ico, entry + 12, 4);
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        if (sizes[i] == 256) {
            EXPECT_EQ(png_width(ico, offset), 256u);
        } else {
            EXPECT_EQ(dib_rgba(ico, offset, sizes[i]),
                      manifest::draw_scan_frame_icon(sizes[i]).rgba);
        }
    }
}

// An ICNS file opens with the magic "icns" and its total length; each chunk then has a 4-character
// type and a big-endian length that counts its own 8-byte header.
TEST(IconFiles, PackTheIcnsWithPngEntriesUpTo512) {
    const Bytes icns = manifest_test::read_file(BUILD_DIR + "/icons/icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    EXPECT_EQ(be32(icns, 4), icns.size());
    const std::pair<std::string, std::uint32_t> expected[] = {
        {"icp4", 16}, {"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    std::size_t at = 8;
    for (const auto& [type, size] : expected) {
        SCOPED_TRACE(type);
        ASSERT_LE(at + 8, icns.size());
        EXPECT_EQ(std::string(icns.begin() + at, icns.begin() + at + 4), type);
        EXPECT_EQ(png_width(icns, at + 8), size);
        // Advancing by the chunk length moves to the next chunk's header.
        at += be32(icns, at + 4);
    }
    // The chain must end exactly at the end of the file, so there is no trailing or missing chunk.
    EXPECT_EQ(at, icns.size());
}

}  // namespace
