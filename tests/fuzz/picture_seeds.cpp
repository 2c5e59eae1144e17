/*
 * Builds the first inputs for the picture, texture and wad parsers, as whole files in memory.
 * Small helpers draw pixels by arithmetic alone, encoders turn them into files, and the seed
 * functions collect these, sometimes after overwriting a few header bytes to get a layout that the
 * writers do not produce. The encoders are the tools' writers, libpng, the engine's own savers and
 * a DDS header put together here. Nothing is kept between calls, but `PNGSeeds` and `JPEGSeeds`
 * also save a picture through the engine's file system and read it back, so that must be running
 * before either is called.
 */
#include "picture_seeds.h"

#include "fs/file.h"
#include "fs/images/formats.h"
#include "writers/archives.h"
#include "writers/jpeg.h"
#include "writers/pictures.h"

#include <cstdio>
#include <png.h>
#include <type_traits>

namespace {

// The writers' bytes are the seeds' type.
static_assert(std::is_same_v<tools::bytes_t, fuzz_bytes_t>);

// Each channel follows a rule of its own, so swapped channels or flipped rows give a different
// picture. Pixel (2, 1) is 34, 31, 3, 253.
tools::bitmap_t Gradient(int width, int height)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(x * 17), uint8_t(y * 31), uint8_t(x ^ y), uint8_t(255 - x)};
    return picture;
}

// As 7 is odd, the index takes all 256 values before it repeats. Pixel 73 is the first to get 255,
// since 73 * 7 = 511 and 511 - 256 = 255.
tools::indexed_t Indexed(int width, int height)
{
    tools::indexed_t picture = tools::indexed_t::Filled(width, height);
    for (size_t i = 0; i < picture.pixels.size(); i++)
        picture.pixels[i] = uint8_t(i * 7);
    return picture;
}

// The left half of each row is runs longer than any packet of TGA or PCX holds, of indices that PCX must mark; the
// right half has no two neighbours alike. So run-length encoders write every kind of packet.
tools::indexed_t Banded(int width, int height)
{
    tools::indexed_t picture = tools::indexed_t::Filled(width, height);
    // At width 300 the left half is 150 pixels: 140 of index 190 + y, then 10 of the next index.
    // The 140 exceed the 128 pixels of a TGA packet and the 63 of a PCX run. PCX marks values from
    // 192 up, which the left half reaches from row 1 on. In the right half neighbours differ by 5.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = uint8_t(x < width / 2 ? 190 + y + x / 140 : x * 5 + y);
    return picture;
}

tools::bitmap_t InColour(const tools::indexed_t& indexed)
{
    const tools::palette_t palette = tools::TestPalette();
    tools::bitmap_t picture = tools::bitmap_t::Filled(indexed.width, indexed.height);
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        picture.pixels[i] = palette[indexed.pixels[i]];
        // Alpha repeats the index, so pixels with different indices stay different even if the
        // palette gives them one colour, and runs end where they end in `indexed`.
        picture.pixels[i].a = indexed.pixels[i];
    }
    return picture;
}

// Overwrites two bytes in place, low byte first, and never lengthens the file: `at` throws if the
// field lies beyond the end. Bits above the sixteenth are dropped.
void Put16(tools::bytes_t& file, size_t at, int value)
{
    file.at(at) = uint8_t(value);
    file.at(at + 1) = uint8_t(value >> 8);
}

void Put32(tools::bytes_t& file, size_t at, uint32_t value)
{
    Put16(file, at, int(value & 0xFFFF));
    Put16(file, at + 2, int(value >> 16));
}

// Samples that change along both sides, so that every transform has coefficients to code.
uint8_t Sample(int x, int y, int channel)
{
    // The sum wraps at 256. The product term keeps one row from being the row above plus a
    // constant. Sample(2, 3, 1) is 22 + 69 + 67 + 6 = 164.
    return uint8_t(x * 11 + y * 23 + channel * 67 + (x * y & 31));
}

// `PNGSeeds` fills this by position, so a field added or moved here shifts the meaning of its
// lists.
struct png_seed_t {
    int width, height;
    int color_type;
    int bit_depth = 8;
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk
    bool small_chunks = false; // text and gamma chunks, and the image data in many chunks
};

// libpng calls this many times for one file, with a piece each time, so it must append. The
// pointer it gets back is the `file` given to `png_set_write_fn`.
void AppendPNG(png_struct* png, uint8_t* data, size_t length)
{
    auto& file = *static_cast<fuzz_bytes_t*>(png_get_io_ptr(png));
    file.insert(file.end(), data, data + length);
}

// Rows filtered in every way that libpng chooses between.
fuzz_bytes_t EncodePNG(const png_seed_t& seed)
{
    fuzz_bytes_t file;
    png_struct* png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_info* info = png_create_info_struct(png);
    png_set_write_fn(png, &file, AppendPNG, [](png_struct*) {});
    png_set_IHDR(png, info, seed.width, seed.height, seed.bit_depth, seed.color_type,
                 seed.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);

    // One palette entry for each value a pixel can hold, so whatever bytes fill the rows are valid
    // indices. The limit of 8 keeps 16-bit samples from asking for 65536 entries.
    const int colours = 1 << std::min(seed.bit_depth, 8);
    std::vector<png_color> palette(colours);
    // Fewer alphas than colours: 129 for a palette of 256. PNG takes the entries without one as
    // opaque.
    std::vector<uint8_t> alphas(colours / 2 + 1);
    for (int i = 0; i < colours; i++)
        palette[i] = {Sample(i, 0, 0), Sample(0, i, 1), Sample(i, i, 2)};
    for (size_t i = 0; i < alphas.size(); i++)
        alphas[i] = uint8_t(i * 40);
    if (seed.color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), colours);
    if (seed.transparency) {
        png_color_16 key = {0, 3, 5, 7, 3};
        // One call serves every colour type: a palette picture takes the list of alphas, a grey or
        // RGB one takes `key` as its transparent colour. The key's samples must fit the bit depth.
        png_set_tRNS(png, info, alphas.data(), int(alphas.size()), &key);
    }
    if (seed.small_chunks) {
        png_text text = {};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("fuzz");
        png_set_text(png, info, &text, 1);
        png_set_gAMA(png, info, 0.45455);
        // The image data leaves libpng each time this buffer fills, so no such chunk holds more
        // than 64 bytes. It has to be set before any image data is written.
        png_set_compression_buffer_size(png, 64);
    }
    png_write_info(png, info);

    // libpng knows the row size once the header fields are set. Pixels under 8 bits are packed: 17
    // pixels of 1 bit take 3 bytes. The loop below fills bytes, whatever pixels they make.
    const size_t row_bytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> pixels(row_bytes * seed.height);
    std::vector<uint8_t*> rows(seed.height);
    for (int y = 0; y < seed.height; y++) {
        rows[y] = &pixels[y * row_bytes];
        for (size_t x = 0; x < row_bytes; x++)
            rows[y][x] = Sample(int(x), y, 0);
    }
    // Takes all rows at once because an interlaced picture goes over them several times. `rows`
    // points into `pixels`, which must keep its place until this is done.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// Written by the engine itself, as a screenshot is.
fuzz_bytes_t EngineScreenshotPNG()
{
    std::vector<uint8_t> bgra(7 * 5 * 4, 0x5a);
    PNG_SaveImage("seed.png", 7, 5, true, bgra);
    const fs_blob_t file = FS_LoadFile("seed.png");
    return {file.bytes().begin(), file.bytes().end()};
}

// Samples lie interleaved, pixel by pixel and row by row. With 3 components and a width of 24,
// channel 2 of pixel (1, 1) is at (24 + 1) * 3 + 2 = 77.
fuzz_bytes_t EncodeJPEG(const tools::jpeg_options_t& seed)
{
    fuzz_bytes_t samples(size_t(seed.width) * seed.height * seed.components);
    for (int y = 0; y < seed.height; y++)
        for (int x = 0; x < seed.width; x++)
            for (int c = 0; c < seed.components; c++)
                samples[(size_t(y) * seed.width + x) * seed.components + c] = Sample(x, y, c);
    return tools::WriteJPEG(seed, samples);
}

// The engine's two encoders: pictures for clients, within a budget, and progressive screenshots.
seeds_t EngineJPEGs()
{
    std::vector<uint8_t> rgb(17 * 9 * 3), buffer(16384);
    // A row is 17 * 3 = 51 bytes, so the remainder is the byte's place in its row and the quotient
    // is the row.
    for (size_t i = 0; i < rgb.size(); i++)
        rgb[i] = Sample(int(i % 51), int(i / 51), 0);
    // The buffer has its full size while the encoder runs, and is cut to the encoded length only
    // after the call returns.
    buffer.resize(JPEG_SaveImage_to_Buffer(buffer, 17, 9, rgb, 0).size);
    JPEG_SaveImage("seed.jpg", 17, 9, rgb, 0.9f);
    const fs_blob_t screenshot = FS_LoadFile("seed.jpg");
    return {buffer, {screenshot.bytes().begin(), screenshot.bytes().end()}};
}

// No writer makes these: the header of a file with one format, then its levels.
fuzz_bytes_t DDS(int width, int height, int levels, const char* fourcc, const tools::bytes_t& data)
{
    tools::output_t out;
    out.text("DDS ").u32(124).u32(0x21007 | (fourcc ? 0x80000 : 0x8)).u32(height).u32(width);
    out.u32(fourcc ? 0 : width * 4).u32(1).u32(levels).zeros(44).u32(32);
    // Both branches write 28 bytes, so the levels start at byte 128 either way. `fourcc` must
    // therefore be exactly four characters, or null for plain 32-bit pixels. `data` is not checked
    // against the size and levels promised, which lets a seed promise more than it holds.
    if (fourcc)
        out.u32(0x4).text(fourcc).zeros(20);
    else
        out.u32(0x41).u32(0).u32(32).u32(0x00FF0000).u32(0x0000FF00).u32(0x000000FF).u32(0xFF000000);
    out.u32(0x1008 | (levels > 1 ? 0x400000 : 0)).zeros(16).append(data);
    out.patch32(4, out.size());
    return out.bytes;
}

tools::bytes_t Pattern(size_t size)
{
    tools::bytes_t bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = uint8_t(i * 37);
    return bytes;
}

} // namespace

// True-colour, grey and mapped pictures, each both plain and run-length encoded.
seeds_t TGASeeds()
{
    const tools::palette_t palette = tools::TestPalette();
    tools::bytes_t no_alpha_bits = tools::WriteTGA(Gradient(3, 2));
    // Byte 17 holds the count of alpha bits and the row order. The pixels still have 32 bits, but
    // the header now claims no alpha.
    no_alpha_bits.at(17) = 0;
    // A comment after the header.
    tools::bytes_t comment = tools::WriteTGA(Gradient(2, 2), {.alpha = false});
    // Byte 0 is the length of the comment, which sits between the 18-byte header and what follows.
    // It must equal the number of bytes inserted, or the letters are read as pixels.
    comment.at(0) = 4;
    comment.insert(comment.begin() + 18, {'f', 'u', 'z', 'z'});
    return {
        tools::WriteTGA(Gradient(5, 3)),
        tools::WriteTGA(Gradient(4, 2), {.top_down = true, .alpha = false}),
        no_alpha_bits,
        comment,
        tools::WriteTGA(InColour(Banded(300, 3)), {.run_length = true}),
        tools::WriteTGA(InColour(Banded(300, 2)), {.run_length = true, .top_down = true, .alpha = false}),
        tools::WriteGreyTGA(Indexed(3, 4)),
        tools::WriteGreyTGA(Banded(300, 2), {.run_length = true, .top_down = true}),
        tools::WriteMappedTGA(Indexed(4, 2), palette),
        tools::WriteMappedTGA(Banded(300, 2), palette, {.run_length = true, .alpha = false}),
    };
}

seeds_t PCXSeeds()
{
    constexpr size_t XMIN = 4, YMIN = 6, XMAX = 8, YMAX = 10;
    const tools::palette_t palette = tools::TestPalette();
    // Each row stored with one more byte than the image is wide, as odd widths are.
    tools::bytes_t padded = tools::WritePCX(Indexed(6, 3), palette);
    // The corners are inclusive: columns 0 to 4 make the picture 5 wide, while each stored row
    // keeps its 6 bytes.
    Put16(padded, XMAX, 4);
    // Corners away from the origin.
    tools::bytes_t moved = tools::WritePCX(Indexed(4, 4), palette);
    // 10 to 13 and 20 to 23 are still 4 by 4, so the stored pixels fit the moved corners.
    Put16(moved, XMIN, 10);
    Put16(moved, YMIN, 20);
    Put16(moved, XMAX, 13);
    Put16(moved, YMAX, 23);
    return {
        tools::WritePCX(Indexed(5, 3), palette),
        tools::WritePCX(Banded(300, 4), palette),
        tools::WritePCX(Indexed(1, 1), palette),
        padded,
        moved,
    };
}

seeds_t WALSeeds()
{
    constexpr size_t FIRST_OFFSET = 40;
    // The first level moved to the end, so that it ends where the file does.
    tools::bytes_t last = tools::WriteWAL(Indexed(8, 8), "fuzz");
    // The offset is the file's size before the insertion, just where the new level begins. Its 64
    // bytes are exactly 8 * 8 pixels, so nothing follows the last one.
    Put32(last, FIRST_OFFSET, uint32_t(last.size()));
    last.insert(last.end(), 64, 9);
    return {
        tools::WriteWAL(Indexed(16, 16), "fuzz"),
        tools::WriteWAL(Indexed(1, 1), "one"),
        tools::WriteWAL(Indexed(24, 8), "e1u1/wide"),
        tools::WriteWAL(Indexed(MAX_IMAGE_SIDE, 1), "longest"),
        last,
    };
}

seeds_t PNGSeeds()
{
    // The interlaced sizes matter: 9 by 9 has pixels in all seven passes, 3 by 5 has none in the
    // second, and 1 by 1 has its single pixel in the first.
    return {
        EngineScreenshotPNG(),
        EncodePNG({9, 7, PNG_COLOR_TYPE_RGB_ALPHA}),
        EncodePNG({5, 4, PNG_COLOR_TYPE_RGB, 8, false, true}),
        EncodePNG({6, 3, PNG_COLOR_TYPE_GRAY}),
        EncodePNG({9, 9, PNG_COLOR_TYPE_GRAY, 8, true, true}),
        EncodePNG({3, 5, PNG_COLOR_TYPE_GRAY_ALPHA, 8, true}),
        EncodePNG({16, 6, PNG_COLOR_TYPE_PALETTE, 8, false, true, true}),
        EncodePNG({1, 1, PNG_COLOR_TYPE_PALETTE, 8, true}),
        // Refused for their depth.
        EncodePNG({7, 3, PNG_COLOR_TYPE_PALETTE, 4}),
        EncodePNG({17, 2, PNG_COLOR_TYPE_GRAY, 1}),
        EncodePNG({4, 4, PNG_COLOR_TYPE_RGB, 16}),
        EncodePNG({3, 3, PNG_COLOR_TYPE_RGB_ALPHA, 16, true}),
    };
}

seeds_t JPEGSeeds()
{
    seeds_t seeds = EngineJPEGs();
    // The component count must suit the colour space beside it: 1 for grey, 3 for RGB, 4 for CMYK.
    // Sizes such as 13 by 17 leave blocks of 8 by 8 partly filled at the right and bottom edges.
    const tools::jpeg_options_t files[] = {
        {24, 10, 3, JCS_RGB, JCS_YCbCr, 2, 1, false, 1},
        {40, 9, 3, JCS_RGB, JCS_YCbCr, 4, 1},
        {13, 17, 3, JCS_RGB, JCS_YCbCr, 1, 2, true, 1},
        {24, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, 0, false, true, true},
        {1, 1, 3, JCS_RGB, JCS_YCbCr, 2, 2},
        {13, 11, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, false, 2},
        {21, 19, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true},
        {16, 16, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, 1, true},
        {9, 9, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true, 0, true},
        {8, 8, 3, JCS_RGB, JCS_RGB},
        {8, 8, 4, JCS_CMYK, JCS_CMYK},
        {8, 8, 4, JCS_CMYK, JCS_CMYK, 1, 1, false, 0, false, false},
        {16, 8, 4, JCS_CMYK, JCS_YCCK, 2, 1},
        {5, 3, 2, JCS_UNKNOWN, JCS_UNKNOWN},
    };
    for (const tools::jpeg_options_t& file : files)
        seeds.push_back(EncodeJPEG(file));
    return seeds;
}

seeds_t WAD3TextureSeeds()
{
    const tools::palette_t palette = tools::TestPalette();
    return {
        tools::WriteMipTexture({"fuzz", Indexed(16, 16)}, &palette),
        // Index 255 is see-through in a texture whose name begins with {.
        tools::WriteMipTexture({"{fence", Indexed(16, 16)}, &palette),
        tools::WriteMipTexture({"wide", Indexed(24, 8)}, &palette),
        tools::WriteMipTexture({"dot", Indexed(1, 1)}, &palette),
        // As a map of the older version stores it, without a palette.
        tools::WriteMipTexture({"bare", Indexed(8, 8)}),
    };
}

seeds_t DDSSeeds()
{
    // DXT1 blocks with colours in falling and in rising order, the second kind with transparent texels.
    const tools::bytes_t dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x11, 0x22, 0x33, 0x44,
                                 0x1F, 0x00, 0x00, 0xF8, 0x55, 0x66, 0x77, 0x88};
    const tools::bytes_t opaque_dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0x11, 0x22, 0x33, 0x44};
    tools::bytes_t dxt1_levels;
    for (int i = 0; i < 4; i++)
        dxt1_levels.insert(dxt1_levels.end(), opaque_dxt1.begin(), opaque_dxt1.end());
    // Four blocks make the 8 by 8 level and this fifth one the 4 by 4 level, so transparent texels
    // appear in the second level alone.
    dxt1_levels.insert(dxt1_levels.end(), dxt1.begin() + 8, dxt1.end());
    // Data sizes follow the levels: 16 + 4 + 1 pixels of 4 bytes for the first. Blocks are counted
    // upwards, so 6 by 2 takes two of 16 bytes and its 3 by 1 level one more.
    return {
        DDS(4, 4, 3, nullptr, Pattern((4 * 4 + 2 * 2 + 1) * 4)),
        DDS(3, 5, 1, nullptr, Pattern(3 * 5 * 4)),
        DDS(8, 4, 1, "DXT1", dxt1),
        // Four levels promised, but the file holds only the first two.
        DDS(8, 8, 4, "DXT1", dxt1_levels),
        DDS(4, 4, 1, "DXT3", tools::bytes_t(16, 0x5A)),
        DDS(4, 4, 1, "DXT5", tools::bytes_t(16, 0xA5)),
        DDS(6, 2, 2, "DXT5", Pattern(2 * 16 + 16)),
    };
}

// The wad test asks for these names, one of them in other case, so renaming an entry here leaves
// its lookup with nothing to find.
seeds_t TextureWadSeeds()
{
    return {tools::WriteWad3({{"brick", Indexed(16, 16)}, {"{fence", Indexed(8, 8)}}, tools::TestPalette())};
}

// One lump is bare pixels with no size stored, the other goes through `WriteLMP`. Their names are
// tied to the lookups in the same way.
seeds_t GfxWadSeeds()
{
    return {tools::WriteWad2({{"conchars", Indexed(8, 8).pixels}, {"num_0", tools::WriteLMP(Indexed(3, 2))}})};
}
