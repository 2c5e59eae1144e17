// Writers of pictures and palettes. Rows run from the top down.
#pragma once

#include <array>
#include <string>

#include "writers/bytes.h"

namespace tools {

struct rgba8_t {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const rgba8_t&) const = default;
};

template <typename pixel_t>
struct raster_t {
    int width = 0, height = 0;
    std::vector<pixel_t> pixels;

    static raster_t Filled(int width, int height, pixel_t fill = {})
    {
        return {width, height, std::vector<pixel_t>(size_t(width) * height, fill)};
    }
    pixel_t& at(int x, int y) { return pixels[y * width + x]; }
    const pixel_t& at(int x, int y) const { return pixels[y * width + x]; }
};

using bitmap_t = raster_t<rgba8_t>;
using indexed_t = raster_t<uint8_t>;
using palette_t = std::array<rgba8_t, 256>;

// Entry i is (i, 255 - i, i / 2): a palette in which a swapped channel shows.
palette_t TestPalette();

struct tga_options_t {
    bool run_length = false;
    bool top_down = false;
    bool alpha = true; // 32 bits for each colour, else 24
};

bytes_t WriteTGA(const bitmap_t& picture, tga_options_t options = {});
bytes_t WriteMappedTGA(const indexed_t& picture, const palette_t& palette, tga_options_t options = {});
bytes_t WriteGreyTGA(const indexed_t& picture, tga_options_t options = {});
bytes_t WritePCX(const indexed_t& picture, const palette_t& palette);
bytes_t WriteWAL(const indexed_t& picture, std::string_view name = {});
bytes_t WriteLMP(const indexed_t& picture);

// gfx/palette.lmp
bytes_t WritePalette(const palette_t& palette);

// gfx/colormap.lmp: 64 shades of each colour, then the number of colours at the palette's end that glow.
bytes_t WriteColormap(const palette_t& palette, int fullbrights);

// The entry below `limit` that is closest to a colour.
uint8_t NearestColour(const palette_t& palette, rgba8_t colour, int limit = 256);

// A texture of a Z1BSP map or a wad. One that has a size but no pixels is only a reference.
struct mip_texture_t {
    std::string name;
    indexed_t picture;
};

// With a palette, the form of version 30 maps and texture wads.
bytes_t WriteMipTexture(const mip_texture_t& texture, const palette_t* palette = nullptr);

} // namespace tools
