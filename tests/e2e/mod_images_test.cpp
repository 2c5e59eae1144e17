// A mod's textures and status bar pictures in every image format that paint programs write, and its DDS textures, some
// of them broken, in the program itself: the good ones are drawn, and a broken one is named and the engine goes on
// without it.
#include "support/client.h"
#include "writers/bytes.h"
#include "writers/jpeg.h"
#include "writers/pictures.h"
#include "writers/png.h"

#include <gtest/gtest.h>

namespace {

constexpr int SIDE = 64, SQUARE = 8;

// Checks of a colour and its half.
tools::bitmap_t Checks(tools::rgba8_t colour)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(SIDE, SIDE, colour);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++)
            if ((x / SQUARE + y / SQUARE) % 2)
                picture.at(x, y) = {uint8_t(colour.r / 2), uint8_t(colour.g / 2), uint8_t(colour.b / 2), 255};
    return picture;
}

// Of two colours: indices 0 and 1 of `palette`.
tools::indexed_t CheckIndices(int width = SIDE, int height = SIDE)
{
    tools::indexed_t picture = tools::indexed_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = uint8_t((x / SQUARE + y / SQUARE) % 2);
    return picture;
}

tools::palette_t TwoColours(tools::rgba8_t colour)
{
    tools::palette_t palette = tools::TestPalette();
    palette[0] = colour;
    palette[1] = {uint8_t(colour.r / 2), uint8_t(colour.g / 2), uint8_t(colour.b / 2), 255};
    return palette;
}

tools::bytes_t Jpeg(const tools::bitmap_t& picture, bool progressive, int restart_rows)
{
    tools::bytes_t samples;
    for (const tools::rgba8_t pixel : picture.pixels)
        samples.insert(samples.end(), {pixel.r, pixel.g, pixel.b});
    return tools::WriteJPEG({SIDE, SIDE, 3, JCS_RGB, JCS_YCbCr, 2, 2, progressive, restart_rows}, samples);
}

tools::png_picture_t PngOfPalette(tools::rgba8_t colour, bool interlaced)
{
    tools::png_picture_t png{SIDE, SIDE, 8, 3, interlaced};
    const tools::indexed_t indices = CheckIndices();
    png.samples.assign(indices.pixels.begin(), indices.pixels.end());
    png.palette = {colour.r, colour.g, colour.b, uint8_t(colour.r / 2), uint8_t(colour.g / 2), uint8_t(colour.b / 2)};
    png.transparency = {255, 255};
    return png;
}

tools::png_picture_t PngOfColour(const tools::bitmap_t& picture, bool interlaced)
{
    tools::png_picture_t png{SIDE, SIDE, 8, 2, interlaced};
    for (const tools::rgba8_t pixel : picture.pixels)
        png.samples.insert(png.samples.end(), {pixel.r, pixel.g, pixel.b});
    return png;
}

// The file with one byte of its image data's checksum changed.
tools::bytes_t WithBadDataChecksum(tools::bytes_t png)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::equal(&png[at + 4], &png[at + 8], "IDAT")) {
            png[at + 8 + length] ^= 1;
            break;
        }
        at += 12 + length;
    }
    return png;
}

// How many pixels of the region are of the colour's hue: each channel that the colour lacks well below those it has.
int PixelsOfHue(const image_t& picture, tools::rgba8_t hue, double top, double bottom)
{
    int count = 0;
    for (int y = int(top * picture.height); y < int(bottom * picture.height); y++) {
        for (int x = 0; x < picture.width; x++) {
            const bgra_t p = picture.at(x, y);
            const int channels[] = {p.r, p.g, p.b}, wanted[] = {hue.r, hue.g, hue.b};
            int least_wanted = 255, most_unwanted = 0;
            for (int c = 0; c < 3; c++) {
                if (wanted[c])
                    least_wanted = std::min(least_wanted, channels[c]);
                else
                    most_unwanted = std::max(most_unwanted, channels[c]);
            }
            count += least_wanted >= 24 && most_unwanted * 3 < least_wanted;
        }
    }
    return count;
}

// One colour in every texel of every level that the file holds, in DXT1, DXT5 or BGRA; `levels` is what the header
// declares, whatever the size allows.
tools::bytes_t DdsFile(const char* fourcc, int width, int height, int levels, int held_levels, tools::rgba8_t colour)
{
    const bool bgra = std::string_view(fourcc) == "BGRA";
    tools::output_t file;
    file.text("DDS ").u32(124).u32(0xA1007).u32(height).u32(width).u32(0).u32(1).u32(levels).zeros(44);
    file.u32(32).u32(bgra ? 0x41 : 0x4).text(bgra ? std::string_view("\0\0\0\0", 4) : fourcc).u32(bgra ? 32 : 0);
    for (const uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        file.u32(bgra ? mask : 0);
    file.u32(0x401008).zeros(16);
    const int rgb565 = (colour.r >> 3) << 11 | (colour.g >> 2) << 5 | colour.b >> 3;
    for (int level = 0; level < held_levels; level++) {
        const int blocks = ((width + 3) / 4) * ((height + 3) / 4);
        for (int at = 0; at < (bgra ? width * height : blocks); at++) {
            if (bgra)
                file.u8(colour.b).u8(colour.g).u8(colour.r).u8(255);
            else if (std::string_view(fourcc) == "DXT5")
                file.u8(255).u8(255).zeros(6).u16(rgb565).u16(0).u32(0); // opaque, and all texels the first colour
            else
                file.u16(rgb565).u16(0).u32(0);
        }
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
    }
    return file.bytes;
}

TEST(ModImages, TexturesAndPicturesOfEveryFormatAreDrawnAndBrokenOnesNamed)
{
    const tools::rgba8_t magenta{255, 0, 255}, cyan{0, 255, 255}, yellow{255, 255, 0}, red{255, 0, 0}, green{0, 255, 0},
        blue{0, 0, 255};
    test::temp_dir_t userdir;
    const auto put = [&](const std::string& name, const tools::bytes_t& file) {
        userdir.write_bytes("imgmod/" + name, file);
    };
    put("textures/start/cobbles.png", tools::WritePNG(PngOfPalette(magenta, false)));
    put("textures/start/trim.png", tools::WritePNG(PngOfColour(Checks(cyan), true)));
    put("textures/start/flags.jpg", Jpeg(Checks(yellow), true, 0));
    put("textures/start/stone.jpg", Jpeg(Checks(red), false, 1));
    put("textures/start/frieze.tga", tools::WriteMappedTGA(CheckIndices(), TwoColours(green), {.run_length = true}));
    put("textures/start/damp.pcx", tools::WritePCX(CheckIndices(), TwoColours(blue)));
    // Broken: the sample's own textures are drawn instead.
    put("textures/start/slates.png", WithBadDataChecksum(tools::WritePNG(PngOfColour(Checks(magenta), false))));
    tools::bytes_t huge = tools::WriteTGA(Checks(magenta), {.run_length = true});
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    put("textures/start/rune.tga", huge);
    // The status bar's digits of the health, 100.
    put("gfx/num_0.tga", tools::WriteMappedTGA(CheckIndices(24, 24), TwoColours(green), {.top_down = true}));
    put("gfx/num_1.tga", tools::WriteGreyTGA(CheckIndices(24, 24), {.run_length = true}));

    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "imgmod", "+developer", "1"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    const image_t view = client.screenshot("", "mod_images");
    const std::string& output = client.output();
    EXPECT_NE(output.find("PNG_LoadImage: error: IDAT: CRC error"), std::string::npos);
    EXPECT_NE(output.find("Error loading image textures/start/slates.png (file loaded but decode failed)"),
              std::string::npos);
    EXPECT_NE(output.find("LoadTGA: invalid size"), std::string::npos);
    EXPECT_EQ(output.find("Error loading image textures/start/cobbles"), std::string::npos);

    // The floor before the player is of cobbles and flags, the keep beyond it of stone; the health is drawn in green
    // and black.
    const int share = view.width * view.height / 20;
    EXPECT_GT(PixelsOfHue(view, magenta, 0.6, 0.85), share);
    EXPECT_GT(PixelsOfHue(view, yellow, 0.6, 0.85), share);
    EXPECT_GT(PixelsOfHue(view, red, 0.1, 0.5), share);
    EXPECT_GT(PixelsOfHue(view, green, 0.92, 1), 200);
    EXPECT_EQ(client.quit(), 0);
}

// They stand in for the images when the player has the cache read: the keep's stone of a size that is no power of two
// and declares more levels than it allows, the flags with fewer levels than a full chain. The cobbles declare a size
// far beyond what the file holds, and the sample's own are drawn.
TEST(ModImages, DdsTexturesOfAModAreDrawnAndABrokenOneNamed)
{
    const tools::rgba8_t green{0, 255, 0}, yellow{255, 255, 0};
    test::temp_dir_t userdir;
    userdir.write_bytes("ddsmod/dds/textures/stone.dds", DdsFile("DXT1", 20, 12, 9, 5, green));
    userdir.write_bytes("ddsmod/dds/textures/flags.dds", DdsFile("DXT5", 64, 64, 3, 3, yellow));
    tools::bytes_t cobbles = DdsFile("BGRA", 65535, 65535, 1, 0, yellow);
    cobbles.resize(cobbles.size() + 64, 0x80);
    userdir.write_bytes("ddsmod/dds/textures/cobbles.dds", cobbles);

    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "ddsmod", "+r_texture_dds_load", "1"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    const image_t view = client.screenshot("", "mod_dds");
    EXPECT_NE(client.output().find("dds/textures/cobbles.dds: invalid BGRA DDS image"), std::string::npos);

    const int share = view.width * view.height / 20;
    EXPECT_GT(PixelsOfHue(view, green, 0.1, 0.5), share);
    EXPECT_GT(PixelsOfHue(view, yellow, 0.6, 0.85), share);
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
