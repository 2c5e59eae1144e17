// Files of every kind that paint programs write, made here, decoded and compared pixel by pixel; and files cut short
// or of hostile sizes, which are refused or decoded as far as they go without reading outside them.
#include "fs/images/formats.h"
#include "fs/images/palette.h"
#include "fs/images/wad.h"
#include "fs_test.h"
#include "support/allocations.h"
#include "writers/jpeg.h"
#include "writers/pictures.h"
#include "writers/png.h"

#include <zlib.h>

namespace {

using file_t = tools::bytes_t;

// Samples that differ between neighbours in every channel, so that a row or pass out of place shows.
tools::png_picture_t PngPicture(int color_type, int depth, bool interlaced = false, int width = 11, int height = 9)
{
    tools::png_picture_t p{width, height, depth, color_type, interlaced};
    // Samples stay below what the depth can hold. With 8-bit indices they stop at 200, which
    // leaves the palette shorter than 256 entries.
    const int limit = color_type == 3 ? std::min(1 << depth, 200) : 1 << depth;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < p.channels(); c++)
                p.samples.push_back(uint16_t((x * 37 + y * 59 + c * 101 + x * y) % limit));
    // Entry i is red i, green 255 - i and blue 7i modulo 256, so entry 100 is (100, 155, 188) and
    // a swap of channels shows.
    if (color_type == 3) {
        for (int i = 0; i < limit; i++)
            p.palette.insert(p.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
    }
    return p;
}

// What the pixels must decode to, for 8 bits a sample.
image_t Expected(const tools::png_picture_t& p)
{
    // Transparency is applied here only for palette pictures; for a grey or RGB key the result is
    // opaque, and the caller clears the matching pixels itself.
    image_t image(p.width, p.height);
    for (int y = 0; y < p.height; y++) {
        for (int x = 0; x < p.width; x++) {
            const auto s = [&](int c) { return uint8_t(p.sample(x, y, c)); };
            bgra_t& out = image.at(x, y);
            // The picture stores red first and the image blue first, so colour samples are taken
            // in the order 2, 1, 0.
            switch (p.color_type) {
            case 0: out = {s(0), s(0), s(0), 255}; break;
            case 2: out = {s(2), s(1), s(0), 255}; break;
            case 4: out = {s(0), s(0), s(0), s(1)}; break;
            case 6: out = {s(2), s(1), s(0), s(3)}; break;
            case 3: {
                // Palette entries are three bytes each: index 5 starts at byte 15, which is its
                // red. An index past the end of the transparency list is opaque.
                const size_t i = s(0);
                out = {p.palette[3 * i + 2], p.palette[3 * i + 1], p.palette[3 * i],
                       i < p.transparency.size() ? p.transparency[i] : uint8_t(255)};
            }
            }
        }
    }
    return image;
}

// Of 8 bits: (x, y) must decode to the colour given.
struct decoded_case_t {
    const char* what;
    tools::png_picture_t picture;
};

TEST(ImageFiles, PngOfEachColourTypeDecodesToItsSamples)
{
    tools::png_picture_t palette_clear = PngPicture(3, 8);
    palette_clear.transparency = {0, 50, 100, 255, 7}; // shorter than the palette: the rest is opaque
    // The key is stored as 16-bit values, high byte first, so an 8-bit sample follows a zero. At
    // (3, 2) the sample is 111 + 118 + 6 = 235, giving {0, 235}.
    tools::png_picture_t grey_key = PngPicture(0, 8);
    grey_key.transparency = {0, uint8_t(grey_key.sample(3, 2, 0))};
    tools::png_picture_t rgb_key = PngPicture(2, 8);
    // The pixel at (4, 1) has samples 211, 312 and 413, which modulo 256 make the key (211, 56,
    // 157).
    rgb_key.transparency = {0, uint8_t(rgb_key.sample(4, 1, 0)), 0, uint8_t(rgb_key.sample(4, 1, 1)),
                            0, uint8_t(rgb_key.sample(4, 1, 2))};
    // In the interlaced 3 by 2 picture some passes hold no pixels at all, such as the second,
    // which starts at column 4.
    const decoded_case_t cases[] = {
        {"grey", PngPicture(0, 8)},
        {"rgb", PngPicture(2, 8)},
        {"palette", PngPicture(3, 8)},
        {"palette with alpha", palette_clear},
        {"grey and alpha", PngPicture(4, 8)},
        {"rgba", PngPicture(6, 8)},
        {"grey interlaced", PngPicture(0, 8, true)},
        {"rgba interlaced", PngPicture(6, 8, true)},
        {"palette interlaced", PngPicture(3, 8, true)},
        {"rgb interlaced, smaller than a pass", PngPicture(2, 8, true, 3, 2)},
        {"one pixel", PngPicture(6, 8, false, 1, 1)},
    };
    for (const auto& c : cases) {
        const std::optional<image_t> image = PNG_LoadImage(tools::WritePNG(c.picture));
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, c.picture.width);
        EXPECT_EQ(image->height, c.picture.height);
        EXPECT_EQ(image->pixels, Expected(c.picture).pixels) << c.what;
    }

    // A transparent colour of grey or RGB is one pixel's; the others stay opaque.
    const struct {
        const tools::png_picture_t& keyed;
        int x, y; // a pixel of the key
    } keys[] = {{grey_key, 3, 2}, {rgb_key, 4, 1}};
    for (const auto& [keyed, key_x, key_y] : keys) {
        const std::optional<image_t> image = PNG_LoadImage(tools::WritePNG(keyed));
        ASSERT_TRUE(image);
        // Expected leaves keyed pictures opaque, so this is the key's colour with alpha 255; only
        // its colour is compared below.
        const bgra_t key = Expected(keyed).at(key_x, key_y);
        EXPECT_EQ(image->at(key_x, key_y).a, 0);
        int clear = 0;
        for (int y = 0; y < keyed.height; y++)
            for (int x = 0; x < keyed.width; x++) {
                bgra_t expected = Expected(keyed).at(x, y);
                // The key clears by colour, not by place, so any other pixel that happens to match
                // must be clear too.
                if (expected.b == key.b && expected.g == key.g && expected.r == key.r)
                    expected.a = 0, clear++;
                EXPECT_EQ(image->at(x, y), expected) << x << "," << y;
            }
        // Makes sure that the loop met the key at least once, rather than passing on opaque pixels
        // alone.
        EXPECT_GE(clear, 1);
    }
}

// The file with one byte of a chunk's checksum changed: the chunk of that type that comes first.
file_t WithBadChecksum(file_t png, const char* type)
{
    // Chunks start after the 8-byte signature, each with 4 bytes of length, 4 of type, its data
    // and 4 of checksum, hence the 12 beside the length.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = COM_GetBigLong(&png[at]);
        if (std::equal(type, type + 4, &png[at + 4])) {
            // Flips a bit in the first checksum byte. For IHDR, at 8 with 13 bytes of data, that
            // is byte 29. When no chunk has the type, the file comes back unchanged.
            png[at + 8 + length] ^= 1;
            break;
        }
        at += 12 + length;
    }
    return png;
}

// Overwrites the width and height in the IHDR chunk and leaves the pixel data as it was, so that
// the header claims a size the data does not have.
file_t PngOfSize(tools::png_picture_t picture, uint32_t width, uint32_t height)
{
    file_t png = tools::WritePNG(picture);
    COM_PutBigLong(&png[16], width);
    COM_PutBigLong(&png[20], height);
    // The checksum covers the 4 bytes of type and 13 of data from byte 12. Without a fresh one the
    // decoder would stop at the checksum and never judge the size.
    COM_PutBigLong(&png[29], uint32_t(crc32(0, &png[12], 17)));
    return png;
}

// Gives each channel its own slope, alpha included, so that swapped channels or flipped rows
// change the result. At 19 by 13 nothing wraps: the last pixel is (162, 156, 92, 39).
tools::bitmap_t Gradient(int width, int height)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(x * 9), uint8_t(y * 13), uint8_t(200 - x * 4 - y * 3), uint8_t(255 - x * y)};
    return picture;
}

// Mixes both kinds of run-length packet: in a width of 19, the first 9 pixels of a row share one
// value and the rest change at each step. The shared values start at 200, where PCX needs a count
// byte even for a single pixel, because bytes from 192 up are counts.
tools::indexed_t Indices(int width, int height)
{
    tools::indexed_t picture = tools::indexed_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = uint8_t(x < width / 2 ? 200 + y : x * 5 + y * 3);
    return picture;
}

// Flattens the picture to the samples the writer takes, either green alone for one component or
// red, green and blue; alpha is dropped. The width and height in the options must be those of the
// picture.
file_t JpegOf(const tools::bitmap_t& picture, tools::jpeg_options_t options)
{
    file_t samples;
    for (const tools::rgba8_t pixel : picture.pixels) {
        if (options.components == 1)
            samples.push_back(pixel.g);
        else
            samples.insert(samples.end(), {pixel.r, pixel.g, pixel.b});
    }
    return tools::WriteJPEG(options, samples);
}

// Converts to the engine's blue-first pixels. Without alpha each pixel becomes opaque, as a
// decoder must make it when the file stores none.
image_t FromBitmap(const tools::bitmap_t& picture, bool alpha)
{
    image_t image(picture.width, picture.height);
    for (size_t i = 0; i < picture.pixels.size(); i++) {
        const tools::rgba8_t p = picture.pixels[i];
        image.pixels[i] = {p.b, p.g, p.r, alpha ? p.a : uint8_t(255)};
    }
    return image;
}

// Looks each index up in the palette and leaves channel order and alpha to FromBitmap, so mapped
// and true-colour files are judged by the same rule.
image_t FromIndices(const tools::indexed_t& picture, const tools::palette_t& palette, bool alpha)
{
    tools::bitmap_t colours = tools::bitmap_t::Filled(picture.width, picture.height);
    for (size_t i = 0; i < picture.pixels.size(); i++)
        colours.pixels[i] = palette[picture.pixels[i]];
    return FromBitmap(colours, alpha);
}

// A palette whose alpha differs from entry to entry, so that a map read as 24 bits, or alpha dropped, shows.
tools::palette_t ClearingPalette()
{
    tools::palette_t palette = tools::TestPalette();
    // Entry 200 gets alpha 155 and entry 255 gets 128, so the indices from 200 up that fill the
    // left half of the test picture are visibly translucent.
    for (int i = 0; i < 256; i++)
        palette[i].a = uint8_t(255 - i / 2);
    return palette;
}

// Maps each index to the grey of the same value, which lets a grey file be compared as if it were
// a mapped one.
tools::palette_t GreyPalette()
{
    tools::palette_t palette;
    for (int i = 0; i < 256; i++)
        palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    return palette;
}

// The same file with a comment of `length` bytes after its header, as some painters write their own name there.
file_t WithComment(file_t tga, uint8_t length)
{
    // The first byte of a TGA header is the length of the comment, which sits straight after the
    // 18 header bytes. A decoder that ignored it would take the comment for pixel data.
    tga[0] = length;
    tga.insert(tga.begin() + 18, length, 'c');
    return tga;
}

TEST(ImageFiles, TgaOfEachTypeAndOrderDecodesToItsPixels)
{
    const tools::bitmap_t colour = Gradient(19, 13);
    const tools::indexed_t indices = Indices(19, 13);
    const tools::palette_t palette = ClearingPalette();
    // Row order and run-length packing change only how the pixels are stored, so files that differ
    // in nothing else share one expected image.
    const struct {
        const char* what;
        file_t file;
        image_t expected;
    } cases[] = {
        {"24 bits, bottom up", tools::WriteTGA(colour, {.alpha = false}), FromBitmap(colour, false)},
        {"24 bits, top down", tools::WriteTGA(colour, {.top_down = true, .alpha = false}), FromBitmap(colour, false)},
        {"32 bits, bottom up", tools::WriteTGA(colour), FromBitmap(colour, true)},
        {"32 bits, top down", tools::WriteTGA(colour, {.top_down = true}), FromBitmap(colour, true)},
        {"24 bits, runs", tools::WriteTGA(colour, {.run_length = true, .alpha = false}), FromBitmap(colour, false)},
        {"32 bits, runs, top down", tools::WriteTGA(colour, {.run_length = true, .top_down = true}),
         FromBitmap(colour, true)},
        {"mapped through 24 bits", tools::WriteMappedTGA(indices, palette, {.alpha = false}),
         FromIndices(indices, palette, false)},
        {"mapped through 32 bits", tools::WriteMappedTGA(indices, palette), FromIndices(indices, palette, true)},
        {"mapped, runs, top down", tools::WriteMappedTGA(indices, palette, {.run_length = true, .top_down = true}),
         FromIndices(indices, palette, true)},
        {"grey", tools::WriteGreyTGA(indices), FromIndices(indices, GreyPalette(), false)},
        {"grey, runs", tools::WriteGreyTGA(indices, {.run_length = true}), FromIndices(indices, GreyPalette(), false)},
        {"with a comment", WithComment(tools::WriteTGA(colour, {.run_length = true}), 200), FromBitmap(colour, true)},
    };
    for (const auto& c : cases) {
        std::optional<image_t> image;
        // Each of these is a valid file, so even a warning counts as a failure.
        EXPECT_EQ(test::Printed([&] { image = LoadTGA(c.file); }), "") << c.what;
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, 19);
        EXPECT_EQ(image->pixels, c.expected.pixels) << c.what;
    }
}

// Finds the worst error in any one channel, alpha included. It compares only as many pixels as
// both images have, so a difference in size goes unnoticed here and callers must check the
// dimensions first.
int LargestDifference(const image_t& a, const image_t& b)
{
    int worst = 0;
    for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); i++)
        for (const auto& [x, y] : {std::pair{a.pixels[i].b, b.pixels[i].b},
                                   {a.pixels[i].g, b.pixels[i].g},
                                   {a.pixels[i].r, b.pixels[i].r},
                                   {a.pixels[i].a, b.pixels[i].a}})
            worst = std::max(worst, std::abs(x - y));
    return worst;
}

// A gentle gradient, which quality 80 keeps within a few steps.
tools::bitmap_t Smooth(int width, int height)
{
    // At 37 by 21 no channel wraps: red reaches 148, green 100 and blue falls to 144. A wrap,
    // which red would meet at column 72, would put a hard edge in the picture and raise the
    // compression error.
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(40 + 3 * x), uint8_t(60 + 2 * y), uint8_t(200 - x - y), 255};
    return picture;
}

TEST(ImageFiles, JpegOfEachKindDecodesCloseToItsSamples)
{
    // Neither side is a multiple of 8, so the last blocks are only partly inside the picture and
    // their padding must not show.
    const tools::bitmap_t colour = Smooth(37, 21);
    tools::bitmap_t grey = colour;
    // JpegOf passes only green for one component, so red and blue must equal it for the same
    // bitmap to serve as the expected result.
    for (tools::rgba8_t& pixel : grey.pixels)
        pixel.r = pixel.b = pixel.g;
    // The expected picture is held by reference, so both bitmaps have to outlive this table.
    const struct {
        const char* what;
        tools::jpeg_options_t options;
        const tools::bitmap_t& expected;
    } cases[] = {
        {"grey", {37, 21, 1, JCS_GRAYSCALE, JCS_GRAYSCALE}, grey},
        {"grey, progressive", {37, 21, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true}, grey},
        {"colour", {37, 21, 3, JCS_RGB, JCS_YCbCr}, colour},
        {"colour, chroma halved", {37, 21, 3, JCS_RGB, JCS_YCbCr, 2, 2}, colour},
        {"colour, progressive", {37, 21, 3, JCS_RGB, JCS_YCbCr, 2, 1, true}, colour},
        {"colour, a restart marker every row", {37, 21, 3, JCS_RGB, JCS_YCbCr, 2, 2, false, 1}, colour},
        {"colour, progressive with restart markers", {37, 21, 3, JCS_RGB, JCS_YCbCr, 1, 1, true, 1}, colour},
        {"colour, arithmetic codes", {37, 21, 3, JCS_RGB, JCS_YCbCr, 1, 1, false, 0, true}, colour},
        {"stored as RGB", {37, 21, 3, JCS_RGB, JCS_RGB}, colour},
    };
    for (const auto& c : cases) {
        std::optional<image_t> image;
        EXPECT_EQ(test::Printed([&] { image = JPEG_LoadImage(JpegOf(c.expected, c.options)); }), "") << c.what;
        ASSERT_TRUE(image) << c.what;
        EXPECT_EQ(image->width, 37);
        EXPECT_EQ(image->height, 21);
        // JPEG loses detail, so each channel may be off by up to 6 of 255 where the other formats
        // must match exactly.
        EXPECT_LE(LargestDifference(*image, FromBitmap(c.expected, false)), 6) << c.what;
    }
}

TEST(ImageFiles, PcxDecodesThroughThePaletteAtItsEnd)
{
    const tools::indexed_t indices = Indices(19, 13);
    const file_t pcx = tools::WritePCX(indices, tools::TestPalette());
    const std::optional<image_t> image = LoadPCX(pcx);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixels, FromIndices(indices, tools::TestPalette(), false).pixels);

    // Without the palette, whatever the data that is left.
    constexpr size_t PALETTE_AND_MARK = 769;
    // The palette is 256 entries of 3 bytes with one marker byte before it, 769 in all. Cutting
    // exactly that leaves the header and pixel data whole.
    const file_t without_palette(pcx.begin(), pcx.end() - PALETTE_AND_MARK);
    EXPECT_EQ(test::Printed([&] { EXPECT_FALSE(LoadPCX(without_palette)); }), "Bad pcx file\n");
}

// Each is refused, saying why, and nothing is made at the size that it claims.
TEST(ImageFiles, HostileSizesAreRefusedBeforeThePixelsAreMade)
{
    const tools::bitmap_t colour = Gradient(19, 13);
    // Changes only the two little-endian size fields of the header, so the few hundred pixels
    // behind it stay as written.
    const auto tga_of_size = [](file_t tga, uint16_t width, uint16_t height) {
        COM_PutLittleShort(&tga[12], width);
        COM_PutLittleShort(&tga[14], height);
        return tga;
    };
    // PCX stores the last column and row, not a size: 18 stands for a width of 19, and 32767 is
    // reported as 32768.
    const auto pcx_of_size = [](file_t pcx, uint16_t right, uint16_t bottom) {
        COM_PutLittleShort(&pcx[8], right);
        COM_PutLittleShort(&pcx[10], bottom);
        return pcx;
    };
    // Width and height follow the 32-byte name at the start of a WAL file.
    const auto wal_of_size = [](file_t wal, uint32_t width, uint32_t height) {
        COM_PutLittleLong(&wal[32], width);
        COM_PutLittleLong(&wal[36], height);
        return wal;
    };
    // Looks for the first baseline or progressive frame header, 0xFF followed by 0xC0 or 0xC2.
    // Past the marker come two bytes of length and one of precision, so the height is at 5 and the
    // width at 7, high byte first.
    const auto jpeg_of_size = [](file_t jpeg, uint16_t width, uint16_t height) {
        for (size_t i = 0; i + 9 <= jpeg.size(); i++) {
            if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
                COM_PutBigShort(&jpeg[i + 5], height);
                COM_PutBigShort(&jpeg[i + 7], width);
                break;
            }
        }
        return jpeg;
    };
    const file_t tga = tools::WriteTGA(colour, {.run_length = true});
    const file_t pcx = tools::WritePCX(Indices(19, 13), tools::TestPalette());
    const file_t wal = tools::WriteWAL(tools::indexed_t::Filled(16, 16, 3));
    const file_t jpeg = JpegOf(Smooth(16, 16), {16, 16, 3, JCS_RGB, JCS_YCbCr});
    const file_t progressive = JpegOf(Smooth(16, 16), {16, 16, 3, JCS_RGB, JCS_YCbCr, 1, 1, true});
    // The cases take on zero sizes, sizes over a decoder's limit, sizes whose pixel count strains
    // 32-bit arithmetic, and sizes that are allowed but far beyond the data. For the last kind the
    // message must come from comparing the size with the file.
    const struct {
        std::optional<image_t> (*decode)(bytes_t);
        file_t file;
        const char* message;
    } cases[] = {
        {PNG_LoadImage, PngOfSize(PngPicture(2, 8), 0, 9), "Image width is zero"},
        {PNG_LoadImage, PngOfSize(PngPicture(2, 8), 11, 0), "Image height is zero"},
        {PNG_LoadImage, PngOfSize(PngPicture(6, 8), 65535, 65535), "Not enough image data"},
        {PNG_LoadImage, PngOfSize(PngPicture(6, 8), 65536, 65536), "Not enough image data"}, // 2^32 pixels
        {PNG_LoadImage, PngOfSize(PngPicture(6, 8), 0x40000001, 4), "Image width exceeds user limit"},
        {PNG_LoadImage, PngOfSize(PngPicture(6, 8), 1, 0x7FFFFFFF), "Image height exceeds user limit"},
        {PNG_LoadImage, PngOfSize(PngPicture(6, 8), 1000000, 9), "Not enough image data"},
        {JPEG_LoadImage, jpeg_of_size(jpeg, 0, 16), "Empty JPEG image"},
        {JPEG_LoadImage, jpeg_of_size(jpeg, 16, 0), "Empty JPEG image"},
        {JPEG_LoadImage, jpeg_of_size(jpeg, 65535, 65535), "Maximum supported image dimension is 65500 pixels"},
        {JPEG_LoadImage, jpeg_of_size(progressive, 65500, 65500), "invalid image size 65500x65500"},
        {JPEG_LoadImage, jpeg_of_size(jpeg, 32768, 32768), "not enough image data for 32768x32768"},
        {LoadTGA, tga_of_size(tga, 0, 13), "LoadTGA: invalid size"},
        {LoadTGA, tga_of_size(tga, 19, 0), "LoadTGA: invalid size"},
        {LoadTGA, tga_of_size(tga, 65535, 65535), "LoadTGA: invalid size"},
        {LoadTGA, tga_of_size(tga, 32768, 32768), "not enough memory for 32768 by 32768"}, // 2^30 pixels
        {LoadTGA, tga_of_size(tga, 16384, 16384), "LoadTGA: truncated file"},
        {LoadPCX, pcx_of_size(pcx, 65535, 65535), "Bad pcx file"},
        {LoadPCX, pcx_of_size(pcx, 32767, 32767), "LoadPCX: not enough memory for 32768 by 32768 image"},
        {LoadPCX, pcx_of_size(pcx, 16383, 16383), "Bad pcx file"},
        {LoadWAL, wal_of_size(wal, 0, 16), "LoadWAL: invalid size 0x16"},
        {LoadWAL, wal_of_size(wal, 65535, 65535), "LoadWAL: invalid size 65535x65535"},
        {LoadWAL, wal_of_size(wal, 0x80000000, 2), "LoadWAL: invalid size -2147483648x2"},
        {LoadWAL, wal_of_size(wal, 32768, 32768), "LoadWAL: invalid WAL file"},
    };
    for (const auto& c : cases) {
        std::optional<image_t> image;
        std::string printed;
        // Measures the largest single allocation during the decode, so a decoder that reserves the
        // image first and refuses afterwards is caught as well.
        const size_t largest =
            test::LargestAllocation([&] { printed = test::Printed([&] { image = c.decode(c.file); }); });
        EXPECT_FALSE(image) << c.message;
        EXPECT_THAT(printed, HasSubstr(c.message));
        // The bound is 4 MiB, while 16384 by 16384 pixels of 4 bytes would take 1 GiB.
        EXPECT_LT(largest, size_t(4) << 20) << c.message;
    }
}

TEST(ImageFiles, PngThatTheEngineCannotUseIsRefusedWithTheReason)
{
    // The first three entries are made clear so that applying the list, or leaving it out, gives
    // different pictures.
    tools::png_picture_t palette = PngPicture(3, 8);
    palette.transparency = {0, 0, 0};
    const struct {
        file_t file;
        const char* message;
    } cases[] = {
        {tools::WritePNG(PngPicture(0, 1)), "PNG_LoadImage : bad color depth\n"},
        {tools::WritePNG(PngPicture(3, 2)), "PNG_LoadImage : bad color depth\n"},
        {tools::WritePNG(PngPicture(3, 4)), "PNG_LoadImage : bad color depth\n"},
        {tools::WritePNG(PngPicture(0, 16)), "PNG_LoadImage : bad color depth\n"},
        {tools::WritePNG(PngPicture(6, 16)), "PNG_LoadImage : bad color depth\n"},
        {WithBadChecksum(tools::WritePNG(PngPicture(2, 8)), "IHDR"), "PNG_LoadImage: error: IHDR: CRC error\n"},
        {WithBadChecksum(tools::WritePNG(palette), "PLTE"), "PNG_LoadImage: error: PLTE: CRC error\n"},
        {WithBadChecksum(tools::WritePNG(PngPicture(2, 8)), "IDAT"), "PNG_LoadImage: error: IDAT: CRC error\n"},
    };
    // Damage to the header, the palette or the pixel data is fatal, unlike damage to the
    // transparency handled below.
    for (const auto& c : cases)
        EXPECT_EQ(test::Printed([&] { EXPECT_FALSE(PNG_LoadImage(c.file)); }), c.message);

    // Transparency is only an addition: with a bad checksum it is left out, and the picture is opaque.
    std::optional<image_t> opaque;
    EXPECT_EQ(test::Printed([&] { opaque = PNG_LoadImage(WithBadChecksum(tools::WritePNG(palette), "tRNS")); }),
              "PNG_LoadImage: warning: tRNS: CRC error\n");
    ASSERT_TRUE(opaque);
    // The expected picture has no transparency list. Its top left pixel has index 0, which would
    // have alpha 0 had the damaged list been used.
    EXPECT_EQ(opaque->pixels, Expected(PngPicture(3, 8)).pixels);
}

// Every length short of the whole file: refused, or a picture of the size that the file gives, and nothing read
// outside the bytes that are there (which the sanitizers see).
TEST(ImageFiles, FilesCutShortAtEveryByteStayWithinThemselves)
{
    const tools::bitmap_t colour = Gradient(19, 13);
    const tools::indexed_t indices = Indices(19, 13);
    // The size is what the intact file gives; a cut that still decodes must keep it, though its
    // pixels may be incomplete.
    const struct {
        std::optional<image_t> (*decode)(bytes_t);
        file_t file;
        int width, height;
    } cases[] = {
        {PNG_LoadImage, tools::WritePNG(PngPicture(6, 8)), 11, 9},
        {PNG_LoadImage, tools::WritePNG(PngPicture(3, 8, true)), 11, 9},
        {JPEG_LoadImage, JpegOf(colour, {19, 13, 3, JCS_RGB, JCS_YCbCr, 2, 2}), 19, 13},
        {JPEG_LoadImage, JpegOf(colour, {19, 13, 1, JCS_GRAYSCALE, JCS_GRAYSCALE}), 19, 13},
        {JPEG_LoadImage, JpegOf(colour, {19, 13, 3, JCS_RGB, JCS_YCbCr, 1, 1, true}), 19, 13},
        {JPEG_LoadImage, JpegOf(colour, {19, 13, 3, JCS_RGB, JCS_YCbCr, 1, 1, false, 1}), 19, 13},
        {LoadTGA, tools::WriteTGA(colour), 19, 13},
        {LoadTGA, tools::WriteTGA(colour, {.run_length = true}), 19, 13},
        {LoadTGA, tools::WriteMappedTGA(indices, ClearingPalette(), {.run_length = true, .alpha = false}), 19, 13},
        {LoadTGA, tools::WriteGreyTGA(indices, {.run_length = true}), 19, 13},
        {LoadPCX, tools::WritePCX(indices, tools::TestPalette()), 19, 13},
        {LoadWAL, tools::WriteWAL(tools::indexed_t::Filled(16, 16, 3)), 16, 16},
    };
    for (const auto& c : cases) {
        // The whole file has to decode first, otherwise refusing each cut would prove nothing.
        ASSERT_TRUE(c.decode(c.file));
        for (size_t length = 0; length < c.file.size(); length++) {
            // A copy of its own, not a shorter view of the whole file, so that reading past the
            // cut leaves the buffer and a sanitizer can report it.
            const file_t cut(c.file.begin(), c.file.begin() + length);
            std::optional<image_t> image;
            // The messages are captured and dropped, because what is said depends on where the cut
            // falls.
            test::Printed([&] { image = c.decode(cut); });
            if (image) {
                EXPECT_EQ(image->width, c.width) << length;
                EXPECT_EQ(image->height, c.height) << length;
                EXPECT_EQ(image->pixels.size(), size_t(c.width) * c.height) << length;
            }
        }
    }
}

TEST(Wad, NamesOfSixteenLettersFillTheirFieldAndLongerOnesAreCutToIt)
{
    test::game_dir_t game;
    // The first name fills all sixteen bytes and so has no terminator, and the second is its first
    // fifteen letters: a lookup must neither run past the field nor stop early.
    tools::bytes_t gfx = tools::WriteWad2({{"ABCDEFGHIJKLMNOP", ToBytes("sixteen")},
                                           {"abcdefghijklmno", ToBytes("fifteen")},
                                           {"beyond", ToBytes("past")}});
    // The header holds the offset of the lump table at byte 8.
    const size_t table = COM_GetLittleLong(&gfx[8]);
    // Table entries are 32 bytes and begin with the lump's offset, so the third one starts 64
    // bytes into the table.
    COM_PutLittleLong(&gfx[table + 2 * 32], uint32_t(gfx.size() + 8)); // the last lump starts after the file
    game.write_bytes("gfx.wad", gfx);
    // Lookups ignore case and use no more than sixteen letters, so the 19-letter name below finds
    // the same lump.
    EXPECT_EQ(AsText(W_GetLumpName("abcdefghijklmnop")), "sixteen");
    EXPECT_EQ(AsText(W_GetLumpName("abcdefghijklmnopQRS")), "sixteen");
    EXPECT_EQ(AsText(W_GetLumpName("ABCDEFGHIJKLMNO")), "fifteen");
    // A lump that lies outside the file gives empty data, and the other lumps remain usable.
    EXPECT_THAT(W_GetLumpName("beyond"), IsEmpty());

    game.write_bytes(
        "t.wad", tools::WriteWad3({{"Sixteen_Letters!", tools::indexed_t::Filled(16, 16, 3)}}, tools::TestPalette()));
    W_LoadTextureWadFile("t.wad", true);
    // The name is cut to sixteen letters here too. The pixel is the last of the 16 by 16 texture,
    // filled with index 3, and value() throws if the texture was not found.
    EXPECT_EQ(W_GetTexture("SIXTEEN_LETTERS!AND_MORE").value().at(15, 15), (bgra_t{1, 252, 3, 255}));
    // Loaded textures are shared state, so they are removed before other tests look names up.
    W_UnloadTextureWads();
}

TEST(Palette, AFileShorterThanTheColoursGivesWayToTheBuiltInOne)
{
    test::game_dir_t game;
    tools::palette_t red;
    red.fill({200, 0, 0, 255});
    const tools::bytes_t file = tools::WritePalette(red);
    // 256 colours of 3 bytes each; the file written next is one byte short of that.
    ASSERT_EQ(file.size(), 768u);
    game.write_bytes("gfx/palette.lmp", tools::bytes_t(file.begin(), file.end() - 1));
    game.restart();
    // Neither colour is the red of the file, so the short file was set aside whole rather than
    // used for the 255 colours it does hold in full.
    EXPECT_EQ(palette_rgb[1], (rgb_t{15, 15, 15}));
    EXPECT_EQ(palette_rgb[255], (rgb_t{159, 91, 83}));
    game.write_bytes("gfx/palette.lmp", file);
    // The palette is taken up at start, so the complete file shows only after another restart.
    game.restart();
    EXPECT_EQ(palette_rgb[255], (rgb_t{200, 0, 0}));
    // The blue-first table must follow the same file: red 200 is its third value here and the
    // first in palette_rgb.
    EXPECT_EQ(palette_bgra_opaque[1], (bgra_t{0, 0, 200, 255}));
}

} // namespace
