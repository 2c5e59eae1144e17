// The image value type, and what can be done with pixels in memory.
#pragma once

#include "core/bytes.h"

#include <array>
#include <vector>

struct bgra_t {
    uint8_t b, g, r, a;
    friend constexpr bool operator==(const bgra_t&, const bgra_t&) = default;
};

using bgra_palette_t = std::array<bgra_t, 256>;

inline bytes_t Image_Bytes(std::span<const bgra_t> pixels)
{
    return {reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes()};
}

// Bytes in the order blue, green, red, alpha, seen as pixels.
inline std::span<const bgra_t> Image_Pixels(bytes_t bytes)
{
    return {reinterpret_cast<const bgra_t*>(bytes.data()), bytes.size() / sizeof(bgra_t)};
}

// Someone else's pixels: rows from the top down, without gaps.
struct image_view_t {
    int width = 0;
    int height = 0;
    std::span<const bgra_t> pixels;

    const bgra_t& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    std::span<const bgra_t> row(int y) const { return pixels.subspan(size_t(y) * width, width); }
};

// Rows from the top down, without gaps.
struct image_t {
    int width = 0;
    int height = 0;
    std::vector<bgra_t> pixels;

    image_t() = default;
    // Transparent black.
    image_t(int width, int height) : width(width), height(height), pixels(size_t(width) * height) {}
    explicit image_t(image_view_t view)
        : width(view.width), height(view.height), pixels(view.pixels.begin(), view.pixels.end())
    {
    }

    operator image_view_t() const { return {width, height, pixels}; }
    bgra_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    const bgra_t& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
    std::span<bgra_t> row(int y) { return std::span(pixels).subspan(size_t(y) * width, width); }
    std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t*>(pixels.data()), pixels.size() * sizeof(bgra_t)}; }
    bytes_t bytes() const { return Image_Bytes(pixels); }
};

// The largest images that are decoded: a few bytes of a hostile file can ask for any amount of memory.
inline constexpr int MAX_IMAGE_SIDE = 32768;
inline constexpr int64_t MAX_IMAGE_PIXELS = 16384 * 16384;

constexpr bool Image_IsValidSize(int64_t width, int64_t height)
{
    return width >= 1 && width <= MAX_IMAGE_SIDE && height >= 1 && height <= MAX_IMAGE_SIDE &&
           width * height <= MAX_IMAGE_PIXELS;
}

// `out` has room for a pixel for each index.
void Image_Copy8bitBGRA(bytes_t indices, std::span<bgra_t> out, const bgra_palette_t& palette);
// From the first width * height indices.
image_t Image_FromIndices(bytes_t indices, int width, int height, const bgra_palette_t& palette);

struct image_flips_t {
    bool x = false;
    bool y = false;
    bool diagonal = false; // transposes after the other two: the output's width is the input's height
};

// Copies pixels of `in_components` bytes to pixels of one byte for each entry of `channels`. An entry is the index of
// an input byte, or is negative and gives its own low 8 bits (-1 for 255). The buffers must not overlap.
void Image_CopyMux(std::span<uint8_t> out, bytes_t in, int width, int height, image_flips_t flips, int in_components,
                   std::span<const int> channels);
image_t Image_Flipped(image_view_t in, image_flips_t flips);

// Passes the three bytes of each pixel through a table each, in place.
using channel_table_t = std::array<uint8_t, 256>;
void Image_RemapRGB(std::span<uint8_t> pixels, const channel_table_t& first, const channel_table_t& second,
                    const channel_table_t& third);

void Image_LinearizeSRGB(std::span<bgra_t> pixels);

// Gives fully transparent pixels the colours of their neighbours, so that filtering does not bleed black into edges.
// Returns how many changed.
int Image_FillTransparentPixels(image_t& image);

// Bilinear with `quality`, else nearest pixel.
image_t Image_Resample(image_view_t in, int width, int height, bool quality);

// Halves each side that is above its target (at least 1), once, by averaging; an odd last row or column is dropped.
image_t Image_MipReduce(image_view_t in, int target_width, int target_height);
// The same in place.
void Image_MipReduceInPlace(image_t& image, int target_width, int target_height);

// Brightness is height, which the result keeps in alpha. The image wraps around.
image_t Image_HeightmapToNormalmap_BGRA(image_view_t heights, float bump_scale);
