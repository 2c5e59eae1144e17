/*
 * Writes pictures as TGA, PCX, WAL, LMP and mip textures, and palettes with the shading table that
 * goes with them. The TGA kinds share one template, in which overloads decide how an index or a
 * colour is stored. Run-length coding works within a single row, so a run never crosses into the
 * next. WAL files and mip textures share the code that appends mip levels and patches their
 * offsets into a header already written.
 */
#include "writers/pictures.h"

#include <climits>

namespace tools {
namespace {

enum class tga_type_t { mapped = 1, true_colour = 2, grey = 3 };

// Counts equal pixels from x on to the right, at least 1 and at most limit, stopping at the end of
// the row.
template <typename pixel_t>
int RunLength(const raster_t<pixel_t>& picture, int x, int y, int limit)
{
    int run = 1;
    while (run < limit && x + run < picture.width && picture.at(x + run, y) == picture.at(x, y))
        run++;
    return run;
}

void PutTGAPixel(output_t& out, uint8_t index, tga_options_t)
{
    out.u8(index);
}

void PutTGAPixel(output_t& out, rgba8_t colour, tga_options_t options)
{
    // TGA stores blue first.
    for (const uint8_t channel : {colour.b, colour.g, colour.r})
        out.bytes.push_back(channel);
    if (options.alpha)
        out.bytes.push_back(colour.a);
}

template <typename pixel_t>
void PutTGARow(output_t& out, const raster_t<pixel_t>& picture, int y, tga_options_t options)
{
    for (int x = 0; x < picture.width;) {
        // Without run lengths the whole row goes out as one stretch with no packet header.
        int count = picture.width;
        if (options.run_length) {
            if (const int run = RunLength(picture, x, y, 128); run > 1) {
                // A header from 128 up marks a run and holds its length less one: 2 pixels give
                // 129, 128 give 255.
                PutTGAPixel(out.u8(127 + run), picture.at(x, y), options);
                x += run;
                continue;
            }
            count = 1;
            // The stretch stops before a pixel that starts a run. For A B C C it takes A and B
            // under header 1, and C C becomes a run on the next pass.
            while (count < 128 && x + count < picture.width && RunLength(picture, x + count, y, 2) == 1)
                count++;
            out.u8(count - 1);
        }
        while (count--)
            PutTGAPixel(out, picture.at(x++, y), options);
    }
}

template <typename pixel_t>
bytes_t WriteAnyTGA(tga_type_t type, const raster_t<pixel_t>& picture, const palette_t* palette, tga_options_t options)
{
    const int colour_bits = options.alpha ? 32 : 24;
    output_t out;
    // Adding 8 to the type marks run-length coding: true colour 2 becomes 10.
    out.u8(0).u8(palette != nullptr).u8(int(type) | (options.run_length ? 8 : 0));
    out.u16(0).u16(palette ? 256 : 0).u8(palette ? colour_bits : 0).zeros(4).u16(picture.width).u16(picture.height);
    out.u8(type == tga_type_t::true_colour ? colour_bits : 8);
    // The low bits state the alpha depth, which grey pixels do not have; 0x20 says that the first
    // row is the top one.
    out.u8((options.alpha && type != tga_type_t::grey ? 8 : 0) | (options.top_down ? 0x20 : 0));
    if (palette)
        for (const rgba8_t colour : *palette)
            PutTGAPixel(out, colour, options);
    // Rows run from the bottom up unless top_down is set.
    for (int row = 0; row < picture.height; row++)
        PutTGARow(out, picture, options.top_down ? row : picture.height - 1 - row, options);
    return out.bytes;
}

// Appends the four mip levels, and fills in the table of their offsets.
void PutMipLevels(output_t& out, size_t table, const indexed_t& picture)
{
    for (int level = 0; level < 4; level++) {
        out.point_here(table + 4 * level);
        for (int y = 0; y < picture.height >> level; y++)
            for (int x = 0; x < picture.width >> level; x++)
                out.bytes.push_back(picture.at(x << level, y << level));
    }
}

} // namespace

palette_t TestPalette()
{
    palette_t palette;
    for (int i = 0; i < 256; i++)
        palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    return palette;
}

bytes_t WriteTGA(const bitmap_t& picture, tga_options_t options)
{
    return WriteAnyTGA(tga_type_t::true_colour, picture, nullptr, options);
}

bytes_t WriteMappedTGA(const indexed_t& picture, const palette_t& palette, tga_options_t options)
{
    return WriteAnyTGA(tga_type_t::mapped, picture, &palette, options);
}

bytes_t WriteGreyTGA(const indexed_t& picture, tga_options_t options)
{
    return WriteAnyTGA(tga_type_t::grey, picture, nullptr, options);
}

bytes_t WritePCX(const indexed_t& picture, const palette_t& palette)
{
    // The top two bits mark a run, which leaves six for the length and so limits it to 63.
    constexpr int RUN_MARK = 0xC0;
    output_t out;
    // PCX states the last column and row, not the size, hence the - 1. With the next line the
    // header comes to 128 bytes.
    out.u8(10).u8(5).u8(1).u8(8).zeros(4).u16(picture.width - 1).u16(picture.height - 1).u16(72).u16(72);
    out.zeros(49).u8(1).u16(picture.width).u16(1).zeros(58);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0, run; x < picture.width; x += run) {
            run = RunLength(picture, x, y, 63);
            // A lone value of 192 or more would read as a run mark, so it is written as a run of
            // one: 200 becomes 0xC1, 0xC8.
            if (run > 1 || picture.at(x, y) >= RUN_MARK)
                out.u8(RUN_MARK | run);
            out.u8(picture.at(x, y));
        }
    return out.u8(12).append(WritePalette(palette)).bytes;
}

bytes_t WriteWAL(const indexed_t& picture, std::string_view name)
{
    output_t out;
    out.name(name, 32).u32(picture.width).u32(picture.height).zeros(60);
    // The offset table starts at byte 40, after the name and the two sizes.
    PutMipLevels(out, 40, picture);
    return out.bytes;
}

bytes_t WriteLMP(const indexed_t& picture)
{
    return output_t().u32(picture.width).u32(picture.height).append(picture.pixels).bytes;
}

bytes_t WritePalette(const palette_t& palette)
{
    output_t out;
    for (const rgba8_t colour : palette)
        out.u8(colour.r).u8(colour.g).u8(colour.b);
    return out.bytes;
}

bytes_t WriteColormap(const palette_t& palette, int fullbrights)
{
    const int first_fullbright = 256 - fullbrights;
    output_t out;
    for (int shade = 0; shade < 64; shade++) {
        // Shade 0 doubles a channel, shade 32 leaves it as it is and shade 63 keeps 1/32; the cap
        // stops bright channels from wrapping.
        const auto lit = [&](int channel) { return uint8_t(std::min(255, channel * (64 - shade) / 32)); };
        for (int i = 0; i < 256; i++) {
            const rgba8_t colour = {lit(palette[i].r), lit(palette[i].g), lit(palette[i].b)};
            // The last entries keep their index in every shade, and the others are never matched
            // to them. With 32 fullbrights, matching stops at entry 224.
            out.u8(i < first_fullbright ? NearestColour(palette, colour, first_fullbright) : i);
        }
    }
    return out.u8(fullbrights).bytes;
}

uint8_t NearestColour(const palette_t& palette, rgba8_t colour, int limit)
{
    int best = 0, best_error = INT_MAX;
    for (int i = 0; i < limit; i++) {
        const int r = palette[i].r - colour.r, g = palette[i].g - colour.g, b = palette[i].b - colour.b;
        // Green weighs most and blue least. The strict comparison keeps the lowest index among
        // equals, and the largest error, 9 * 255 * 255, fits an int.
        if (const int error = 3 * r * r + 4 * g * g + 2 * b * b; error < best_error) {
            best = i;
            best_error = error;
        }
    }
    return uint8_t(best);
}

bytes_t WriteMipTexture(const mip_texture_t& texture, const palette_t* palette)
{
    output_t out;
    out.name(texture.name, 16).u32(texture.picture.width).u32(texture.picture.height).zeros(16);
    // A texture without pixels ends after its header, with its four offsets left at zero.
    if (texture.picture.pixels.empty())
        return out.bytes;
    PutMipLevels(out, 24, texture.picture);
    // The palette follows the smallest level directly, led by its count of colours.
    if (palette)
        out.u16(256).append(WritePalette(*palette)).align(4);
    return out.bytes;
}

} // namespace tools
