#include "fs/images/formats.h"
#include "fs/images/load.h"
#include "fs/images/palette.h"
#include "fs/images/wad.h"
#include "fs_test.h"
#include "support/allocations.h"
#include "writers/jpeg.h"

#include <filesystem>
#include <zlib.h>

namespace {

// Of odd width, so that formats which pad their rows have to, and with runs for those that encode them.
image_t Picture(bool alpha, bool grey = false)
{
    image_t image(13, 6);
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            const uint8_t shade = 9 + 8 * std::min(x, 9) + 21 * y;
            image.at(x, y) = {shade, grey ? shade : uint8_t(200 - 9 * y), grey ? shade : uint8_t(240 - shade),
                              uint8_t(alpha ? 40 + 30 * y : 255)};
        }
    }
    return image;
}

// The same file with another size in its header, whose checksum is made good again.
tools::bytes_t PngOfSize(tools::bytes_t png, uint32_t width, uint32_t height)
{
    constexpr size_t HEADER_CHUNK_TYPE = 12, HEADER_CHUNK_CRC = 29;
    COM_PutBigLong(&png[16], width);
    COM_PutBigLong(&png[20], height);
    COM_PutBigLong(&png[HEADER_CHUNK_CRC], crc32(0, &png[HEADER_CHUNK_TYPE], HEADER_CHUNK_CRC - HEADER_CHUNK_TYPE));
    return png;
}

// The same file with another size in its frame header, of Huffman or arithmetic codes.
tools::bytes_t JpegOfSize(tools::bytes_t jpeg, uint16_t width, uint16_t height)
{
    constexpr uint8_t FIRST_FRAME_MARKER = 0xC0, LAST_FRAME_MARKER = 0xCA, HUFFMAN_TABLES = 0xC4, RESERVED = 0xC8;
    for (size_t i = 0; i + 9 <= jpeg.size(); i++) {
        const uint8_t marker = jpeg[i + 1];
        if (jpeg[i] == 0xFF && marker >= FIRST_FRAME_MARKER && marker <= LAST_FRAME_MARKER &&
            marker != HUFFMAN_TABLES && marker != RESERVED) {
            COM_PutBigShort(&jpeg[i + 5], height);
            COM_PutBigShort(&jpeg[i + 7], width);
            break;
        }
    }
    return jpeg;
}

constexpr uint8_t JPEG_START_OF_SCAN[] = {0xFF, 0xDA};
constexpr size_t TGA_HEADER_BYTES = 18;

int JpegScans(const tools::bytes_t& jpeg)
{
    int scans = 0;
    for (auto at = jpeg.begin();
         (at = std::search(at, jpeg.end(), std::begin(JPEG_START_OF_SCAN), std::end(JPEG_START_OF_SCAN))) != jpeg.end();
         ++at)
        scans++;
    return scans;
}

// The same file with its last scan sent again until it has `scans`: the library takes a repeated scan with a warning.
tools::bytes_t JpegWithScans(tools::bytes_t jpeg, int scans)
{
    const auto last =
        std::find_end(jpeg.begin(), jpeg.end(), std::begin(JPEG_START_OF_SCAN), std::end(JPEG_START_OF_SCAN));
    const tools::bytes_t scan(last, jpeg.end() - 2); // up to the end-of-image marker
    for (int i = JpegScans(jpeg); i < scans; i++)
        jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
    return jpeg;
}

tools::bytes_t BlackJpeg(const tools::jpeg_options_t& options)
{
    return tools::WriteJPEG(options, tools::bytes_t(size_t(options.width) * options.height * options.components));
}

// The same file with its frame header sent again just before its end.
tools::bytes_t WithFrameAgainAtTheEnd(tools::bytes_t jpeg)
{
    constexpr uint8_t FRAME_HEADER[] = {0xFF, 0xC0};
    const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(FRAME_HEADER), std::end(FRAME_HEADER));
    const tools::bytes_t copy(frame, frame + 2 + COM_GetBigShort(&*frame + 2));
    jpeg.insert(jpeg.end() - 2, copy.begin(), copy.end());
    return jpeg;
}

struct decode_case_t {
    std::optional<image_t> (*decode)(bytes_t);
    tools::bytes_t file;
    const char* message; // or null when the picture is whole
};

// Each file decodes whole or is refused with its message, and never asks for more than 16 MB at once: the pictures
// refused would take a gigabyte or more.
void ExpectDecodedOrRefusedCheaply(std::span<const decode_case_t> cases)
{
    for (const decode_case_t& c : cases) {
        std::optional<image_t> image;
        std::string printed;
        const size_t largest =
            test::LargestAllocation([&] { printed = test::Printed([&] { image = c.decode(c.file); }); });
        EXPECT_EQ(image.has_value(), !c.message) << c.file.size();
        EXPECT_THAT(printed, HasSubstr(c.message ? c.message : "")) << c.file.size();
        EXPECT_LT(largest, size_t(16) << 20) << c.file.size();
    }
}

int Difference(bytes_t a, bytes_t b)
{
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

TEST(ImageFormats, DecodeWhatImageMagickEncodes)
{
    const struct {
        const char* output;
        bool alpha, grey;
        int tolerance = 0;
    } cases[] = {
        {"-orient BottomLeft -flip -compress none p.tga", true, false},
        {"-orient TopLeft -compress rle p.tga", true, false},
        {"-orient TopLeft -alpha off -compress rle p.tga", false, false},
        {"-orient TopLeft -alpha off -type Palette p.tga", false, false},
        {"-orient TopLeft -alpha off -type Grayscale p.tga", false, true},
        {"-alpha off -type Palette p.pcx", false, false},
        {"PNG32:p.png", true, false},
        {"-interlace PNG PNG24:p.png", false, false},
        {"-define png:bit-depth=8 p.png", true, false},
        {"-define png:bit-depth=8 -define png:color-type=0 p.png", false, true},
        {"-define png:bit-depth=8 -define png:color-type=4 p.png", true, true},
        {"-quality 100 -sampling-factor 1x1 p.jpg", false, false, 4},
        {"-quality 100 -type Grayscale -interlace JPEG p.jpg", false, true, 2},
        {"-quality 100 -sampling-factor 1x1 -colorspace CMYK p.jpg", false, false, 4},
    };
    for (const auto& c : cases) {
        test::game_dir_t game;
        const image_t expected = Picture(c.alpha, c.grey);
        game.write_bytes("raw", expected.bytes());
        ASSERT_TRUE(Shell(game / "", std::string("convert -size 13x6 -depth 8 BGRA:raw ") + c.output));
        const std::optional<image_t> image = Image_LoadPixelsBGRA("p");
        ASSERT_TRUE(image) << c.output;
        EXPECT_EQ(image->width, expected.width);
        EXPECT_LE(Difference(image->bytes(), expected.bytes()), c.tolerance) << c.output;
    }
}

TEST(ImageFormats, ImageMagickDecodesWhatWeEncode)
{
    test::game_dir_t game;
    const auto bottom_up = [](const image_t& image, std::vector<int> channels) {
        std::vector<uint8_t> bytes(image.pixels.size() * channels.size());
        Image_CopyMux(bytes, image.bytes(), image.width, image.height, {.y = true}, 4, channels);
        return bytes;
    };
    // Opaque files are compared on their colours alone: ImageMagick 6.9.11 reads one colour of some 24-bit
    // TGAs as transparent, whatever the file says.
    const auto error_in = [&](const std::string& name, const image_t& expected) {
        const bool opaque = name != "a.tga" && name != "a.png";
        EXPECT_TRUE(
            Shell(game / "", "convert " + name + " -auto-orient -depth 8 " + (opaque ? "BGR" : "BGRA") + ":raw"));
        if (!opaque)
            return Difference(AsBytes(game.read("raw")), expected.bytes());
        std::vector<uint8_t> colours;
        for (const auto pixel : expected.pixels)
            colours.insert(colours.end(), {pixel.b, pixel.g, pixel.r});
        return Difference(AsBytes(game.read("raw")), bytes_t(colours));
    };
    const image_t solid = Picture(false), clear = Picture(true);
    ASSERT_TRUE(Image_WriteTGABGRA("a.tga", clear) && Image_WriteTGABGRA("b.tga", solid) &&
                Image_WriteTGABGR("c.tga", 13, 6, bottom_up(solid, {0, 1, 2})) &&
                PNG_SaveImage("a.png", 13, 6, true, bottom_up(clear, {0, 1, 2, 3})) &&
                PNG_SaveImage("b.png", 13, 6, false, bottom_up(solid, {0, 1, 2})) &&
                JPEG_SaveImage("b.jpg", 13, 6, bottom_up(solid, {2, 1, 0}), 1));
    EXPECT_EQ(error_in("a.tga", clear) + error_in("a.png", clear), 0);
    EXPECT_EQ(error_in("b.tga", solid) + error_in("c.tga", solid) + error_in("b.png", solid), 0);
    EXPECT_LE(error_in("b.jpg", solid), 4);

    ASSERT_TRUE(Shell(game / "", "ln -s /dev/full full.png"));
    EXPECT_FALSE(PNG_SaveImage("full.png", 13, 6, true, clear.bytes()));
}

TEST(ImageFormats, DamagedFilesAreExplainedAndTheNextFormatIsTried)
{
    test::game_dir_t game;
    const tools::bytes_t tga = tools::WriteTGA(tools::bitmap_t::Filled(4, 4));
    const auto cut = [](tools::bytes_t bytes, size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    const auto patched = [](tools::bytes_t bytes, size_t offset, uint32_t value) {
        COM_PutLittleLong(&bytes[offset], value);
        return bytes;
    };
    // After the header, a chunk that claims a gigabyte: it must not be read a kilobyte at a time.
    const auto huge_chunk = [](tools::bytes_t png) {
        png.resize(33);
        png.insert(png.end(), {0x3f, 0xff, 0xff, 0xff, 'z', 'z', 'z', 'z', 1, 2, 3});
        return png;
    };
    const tools::bytes_t wal = tools::WriteWAL(tools::indexed_t::Filled(8, 8));
    const tools::bytes_t runs = tools::WriteTGA(tools::bitmap_t::Filled(4, 4), {.run_length = true});
    // Rows of four colours are literal packets, longer than the least that a whole picture of runs takes.
    tools::bitmap_t stripes = tools::bitmap_t::Filled(4, 4);
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++)
            stripes.at(x, y).r = uint8_t(60 * x);
    const tools::bytes_t literal_runs = tools::WriteTGA(stripes, {.run_length = true});
    ASSERT_TRUE(PNG_SaveImage("good.png", 13, 6, true, Picture(true).bytes()));
    ASSERT_TRUE(Shell(game / "", "convert good.png PNG48:deep.png"));
    ASSERT_TRUE(PNG_SaveImage("wide.png", 40000, 1, false, std::vector<uint8_t>(40000 * 3)));

    // A colour-mapped image whose map is of a length, start or depth that is not read.
    const tools::bytes_t mapped = tools::WriteMappedTGA(tools::indexed_t::Filled(2, 2), {});
    const auto with_byte = [](tools::bytes_t bytes, size_t offset, uint8_t value) {
        bytes[offset] = value;
        return bytes;
    };
    const tools::bytes_t grey = tools::WriteGreyTGA(tools::indexed_t::Filled(4, 4));
    // A PCX header of a picture from (left, top) to (right, bottom), without data.
    const auto pcx_header = [](uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, bool palette) {
        tools::bytes_t pcx = tools::WritePCX(tools::indexed_t::Filled(1, 1), tools::TestPalette());
        pcx.resize(palette ? 128 + 768 : 128);
        COM_PutLittleShort(&pcx[4], left);
        COM_PutLittleShort(&pcx[6], top);
        COM_PutLittleShort(&pcx[8], right);
        COM_PutLittleShort(&pcx[10], bottom);
        return pcx;
    };
    const tools::bytes_t jpeg = BlackJpeg({16, 16, 3, JCS_RGB, JCS_YCbCr});
    const struct {
        std::optional<image_t> (*decode)(bytes_t);
        tools::bytes_t file;
        const char* message;
    } cases[] = {
        {LoadTGA, cut(tga, 1), "LoadTGA: truncated file"},
        {LoadTGA, patched(tga, 12, 0), "invalid size\nTargaHeader:\nuint8 id_length = 0;\n"},
        {LoadTGA, patched(runs, 12, 0x80008000), "not enough memory for 32768 by 32768"},
        {LoadTGA, cut(tools::WriteMappedTGA(tools::indexed_t::Filled(2, 2), {}), 500), "truncated"},
        {LoadTGA, with_byte(mapped, 5, 1), "only up to 256 colormap_length supported"},
        {LoadTGA, with_byte(mapped, 3, 1), "colormap_index not supported"},
        {LoadTGA, with_byte(mapped, 7, 16), "Only 32 and 24 bit colormap_size supported"},
        // Of 16 bits or none a pixel, true colour would be read three bytes at a time past its data.
        {LoadTGA, with_byte(tga, 16, 16), "only 24bit and 32bit pixel sizes supported for type 2 and type 10"},
        {LoadTGA, with_byte(tga, 16, 0), "only 24bit and 32bit pixel sizes supported for type 2 and type 10"},
        {LoadTGA, with_byte(grey, 16, 16), "only 8bit pixel size for type 1, 3, 9, and 11 images supported"},
        {LoadTGA, with_byte(mapped, 16, 0), "only 8bit pixel size for type 1, 3, 9, and 11 images supported"},
        {LoadTGA, with_byte(tga, 2, 4), "Only type 1, 2, 3, 9, 10, and 11 targa RGB images supported, image_type = 4"},
        {LoadPCX, Noise(2000), "Bad pcx file"},
        {LoadPCX, pcx_header(0, 0, 32767, 32767, false), "Bad pcx file"}, // too short for its palette
        {LoadPCX, pcx_header(5, 0, 4, 3, true), "Bad pcx file"},
        {LoadPCX, pcx_header(0, 5, 3, 4, true), "Bad pcx file"},
        {LoadWAL, patched(wal, 40, -16), "invalid WAL file"},
        {LoadWAL, patched(wal, 32, -8), "invalid size -8x8"},
        {PNG_LoadImage, cut(ToBytes(game.read("good.png")), 40), "overrun by"},
        {PNG_LoadImage, ToBytes(game.read("deep.png")), "bad color depth"},
        {PNG_LoadImage, ToBytes(game.read("wide.png")), "PNG_LoadImage : not enough memory\n"},
        {PNG_LoadImage, huge_chunk(ToBytes(game.read("good.png"))), "read past the end of the file"},
        {PNG_LoadImage, ToBytes("\x89PN"), ""},
        {JPEG_LoadImage, Noise(100), "Not a JPEG file"},
        {JPEG_LoadImage, JpegOfSize(jpeg, 40000, 16), "JPEG_LoadImage: invalid image size 40000x16"},
        {JPEG_LoadImage, JpegOfSize(jpeg, 16, 40000), "JPEG_LoadImage: invalid image size 16x40000"},
        {[](bytes_t file) { return JPEG_LoadImageOfAtMost(file, MAX_SENT_PICTURE_PIXELS); }, JpegOfSize(jpeg, 512, 256),
         "JPEG_LoadImage: invalid image size 512x256"},
        // An error that the library meets after the last row still leaves no picture.
        {JPEG_LoadImage, WithFrameAgainAtTheEnd(jpeg), "two SOF markers"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::Printed([&] { EXPECT_FALSE(c.decode(c.file)); }), HasSubstr(c.message));
    EXPECT_THAT(test::Printed([&] { EXPECT_TRUE(LoadTGA(cut(literal_runs, 1))); }), HasSubstr("corrupt file"));
    // Alpha bits are read only from pixels of 32 bits.
    const tools::bytes_t opaque = tools::WriteTGA(tools::bitmap_t::Filled(4, 4, {10, 20, 30, 255}), {.alpha = false});
    EXPECT_EQ(LoadTGA(with_byte(opaque, 17, 8)).value().at(3, 3), (bgra_t{30, 20, 10, 255}));

    game.write_bytes("good.tga", cut(tga, 1));
    EXPECT_EQ(Image_LoadPixelsBGRA("good.tga").value().width, 13);
}

// Run-length, deflated or Huffman-coded data of a few bytes cannot fill a picture of a gigabyte, however it is read;
// its pixels are never asked for. Data that could just fill the picture still gives it.
TEST(ImageFormats, PackedDataSmallerThanItsPictureCouldBeIsRefusedBeforeThePixelsAreMade)
{
    test::game_dir_t game;
    // Black deflates as far as anything can, to nearly a thousandth.
    ASSERT_TRUE(Shell(game / "", "convert -size 2048x1024 xc:black -define png:compression-level=9 "
                                 "-define png:color-type=0 -define png:bit-depth=8 black.png"));
    const tools::bytes_t black = ToBytes(game.read("black.png"));
    ASSERT_LT(black.size(), 2048u * 1024 / 900);
    ASSERT_TRUE(Shell(game / "", "convert -size 2048x1024 xc:black black.jpg && "
                                 "convert -size 2048x1024 xc:black -interlace JPEG black-progressive.jpg"));
    const tools::bytes_t black_jpeg = ToBytes(game.read("black.jpg"));
    const tools::bytes_t black_progressive = ToBytes(game.read("black-progressive.jpg"));
    // Of 3 by 64 by 32 blocks, a bit for each would take 768 bytes.
    const tools::bytes_t small_jpeg = BlackJpeg({16, 16, 3, JCS_RGB, JCS_YCbCr});
    ASSERT_LT(small_jpeg.size(), 768u);

    const auto sized = [](tools::bytes_t bytes, size_t offset, uint16_t width, uint16_t height) {
        COM_PutLittleShort(&bytes[offset], width);
        COM_PutLittleShort(&bytes[offset + 2], height);
        return bytes;
    };
    const tools::indexed_t indices = tools::indexed_t::Filled(4, 4);
    const tools::bytes_t runs = tools::WriteTGA(tools::bitmap_t::Filled(4, 4), {.run_length = true});
    const tools::bytes_t grey_runs = tools::WriteGreyTGA(indices, {.run_length = true});
    const tools::bytes_t pcx = tools::WritePCX(indices, tools::TestPalette());
    // Every packet holds a first byte and a pixel: a first byte alone for each 128 pixels is half the least.
    const auto without_pixel_values = [&](tools::bytes_t tga, uint16_t width, uint16_t height) {
        tga = sized(tga, 12, width, height);
        tga.resize(TGA_HEADER_BYTES);
        tga.resize(TGA_HEADER_BYTES + size_t(height) * ((width + 127) / 128));
        return tga;
    };
    const decode_case_t cases[] = {
        {LoadTGA, without_pixel_values(grey_runs, 16384, 16384), "LoadTGA: truncated file"},
        {LoadTGA, without_pixel_values(runs, 16384, 4096), "LoadTGA: truncated file"},
        {LoadTGA, sized(runs, 12, 16384, 16384), "LoadTGA: truncated file"},
        {LoadTGA, sized(grey_runs, 12, 16384, 16384), "LoadTGA: truncated file"},
        {LoadTGA, sized(runs, 12, 4, 16384), "LoadTGA: truncated file"},
        {LoadPCX, sized(pcx, 8, 16383, 16383), "Bad pcx file"},
        {LoadPCX, sized(pcx, 8, 16383, 3), "Bad pcx file"},
        {PNG_LoadImage, PngOfSize(black, 16384, 16384), "PNG_LoadImage: error: Not enough image data\n"},
        {PNG_LoadImage, PngOfSize(black, 16384, 1024), "PNG_LoadImage: error: Not enough image data\n"},
        {JPEG_LoadImage, JpegOfSize(black_jpeg, 16384, 16384), "JPEG_LoadImage: not enough image data"},
        {JPEG_LoadImage, JpegOfSize(black_progressive, 16384, 16384), "JPEG_LoadImage: not enough image data"},
        {JPEG_LoadImage, JpegOfSize(small_jpeg, 512, 256), "JPEG_LoadImage: not enough image data for 512x256"},
        // One packet of 128 pixels for each row, and a code for each 63 bytes.
        {LoadTGA, tools::WriteTGA(tools::bitmap_t::Filled(128, 3), {.run_length = true}), nullptr},
        {LoadTGA, tools::WriteGreyTGA(tools::indexed_t::Filled(300, 2), {.run_length = true}), nullptr},
        {LoadPCX, tools::WritePCX(tools::indexed_t::Filled(126, 2), tools::TestPalette()), nullptr},
        {PNG_LoadImage, black, nullptr},
        {JPEG_LoadImage, black_jpeg, nullptr},
        {JPEG_LoadImage, black_progressive, nullptr},
    };
    ExpectDecodedOrRefusedCheaply(cases);
}

// Arithmetic codes have no floor: a file of a few hundred bytes is a whole black picture of the largest size. A file
// of several scans is read into the coefficients of the whole picture before its pixels are made, and may repeat a
// scan without end. So the library may take no more memory than the largest picture leaves beside this one's pixels,
// nor more scans than encoders write.
TEST(ImageFormats, JpegOfManyScansTakesNoMoreThanTheLargestPicture)
{
    constexpr int SIDE = 16384;
    const tools::jpeg_options_t colour{16, 16, 3, JCS_RGB, JCS_YCbCr, 1, 1, true, 0, true};
    const tools::jpeg_options_t grey{16, 16, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, 1, 1, true, 0, true};
    tools::jpeg_options_t per_component = colour;
    per_component.progressive = false;
    per_component.scan_per_component = true;
    tools::jpeg_options_t large = colour;
    large.width = large.height = 1024;
    const tools::bytes_t large_file = BlackJpeg(large);
    ASSERT_LT(large_file.size(), 8192u); // a byte for more than a hundred pixels
    ASSERT_GT(JpegScans(BlackJpeg(grey)), 2);

    const decode_case_t cases[] = {
        {JPEG_LoadImage, JpegOfSize(BlackJpeg(colour), SIDE, SIDE), "not enough memory for 16384 by 16384 image\n"},
        {JPEG_LoadImage, JpegOfSize(BlackJpeg(grey), SIDE, SIDE), "not enough memory for 16384 by 16384 image\n"},
        {JPEG_LoadImage, JpegOfSize(BlackJpeg(per_component), SIDE, SIDE), "not enough memory for 16384 by 16384"},
        {JPEG_LoadImage, JpegWithScans(BlackJpeg(grey), 101), "JPEG_LoadImage: more than 100 scans\n"},
        {JPEG_LoadImage, large_file, nullptr},
        {JPEG_LoadImage, JpegWithScans(BlackJpeg(grey), 100), nullptr},
        // A picture sent by a server is small, and may still be progressive.
        {[](bytes_t file) { return JPEG_LoadImageOfAtMost(file, MAX_SENT_PICTURE_PIXELS); },
         JpegOfSize(BlackJpeg(colour), 256, 256), nullptr},
    };
    ExpectDecodedOrRefusedCheaply(cases);
}

TEST(ImageFormats, PcxRowsMayBePadded)
{
    tools::indexed_t padded{4, 2, {1, 2, 3, 99, 4, 200, 200, 200}};
    tools::bytes_t file = tools::WritePCX(padded, tools::TestPalette());
    file[8] = 2; // the last column
    EXPECT_EQ(LoadPCX(file).value().at(0, 1), (bgra_t{2, 251, 4, 255}));
    EXPECT_THAT(LoadPCX_Indexed(file, 4, 3).value(), ElementsAre(1, 2, 3, 0, 4, 200, 200, 0, 0, 0, 0, 0));
}

// A run that goes on past the end of its row ends the picture there: it is none of the next row's pixels, and the
// rows after it are left as they were.
TEST(ImageFormats, ARunPastTheEndOfItsRowStopsTheDecoding)
{
    tools::bytes_t tga = tools::WriteTGA(tools::bitmap_t::Filled(4, 4, {10, 20, 30, 255}),
                                         {.run_length = true, .top_down = true, .alpha = true});
    constexpr size_t PACKET = 1 + 4; // a run of one colour
    ASSERT_EQ(tga.size(), TGA_HEADER_BYTES + 4 * PACKET);
    ASSERT_EQ(tga[TGA_HEADER_BYTES + PACKET], 0x83);
    tga[TGA_HEADER_BYTES + PACKET] = 0x87; // eight pixels in the second row
    std::optional<image_t> image;
    EXPECT_THAT(test::Printed([&] { image = LoadTGA(tga); }), HasSubstr("LoadTGA: corrupt file"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->at(3, 0), (bgra_t{30, 20, 10, 255}));
    for (const int y : {2, 3})
        EXPECT_EQ(image->at(0, y), bgra_t{}) << y;

    tools::bytes_t pcx = tools::WritePCX(tools::indexed_t::Filled(4, 2, 5), tools::TestPalette());
    constexpr size_t PCX_HEADER_BYTES = 128;
    ASSERT_EQ(pcx[PCX_HEADER_BYTES], 0xC4);
    pcx[PCX_HEADER_BYTES] = 0xC8; // eight pixels in the first row
    EXPECT_FALSE(LoadPCX_Indexed(pcx, 4, 2));
}

// A skin is read into the size that the model gives, from no more rows than the file has.
TEST(ImageFormats, PcxSkinsAreReadWithinTheirFileAndTheSizeAsked)
{
    const tools::indexed_t square{4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    const tools::bytes_t pcx = tools::WritePCX(square, tools::TestPalette());
    EXPECT_THAT(LoadPCX_Indexed(pcx, 4, 2).value(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));

    tools::bytes_t short_data = pcx;                                  // its last row cut short
    constexpr size_t PCX_HEADER_BYTES = 128, PALETTE_BYTES = 1 + 768; // a mark, then the colours
    short_data.erase(short_data.end() - PALETTE_BYTES - 3, short_data.end() - PALETTE_BYTES);
    tools::bytes_t no_palette = pcx;
    no_palette.resize(PCX_HEADER_BYTES + 16);
    tools::bytes_t no_width = pcx;
    COM_PutLittleShort(&no_width[4], 4); // from column 4 to column 3
    tools::bytes_t no_height = pcx;
    COM_PutLittleShort(&no_height[6], 4);
    for (const tools::bytes_t& file : {short_data, no_palette, no_width, no_height})
        EXPECT_FALSE(LoadPCX_Indexed(file, 4, 4)) << file.size();
}

// Each row of a true-colour file holds a line of red, one of green and one of blue: read as one line of indices, the
// rows would slide into one another.
TEST(ImageFormats, PcxOfSeveralColourPlanesIsRefused)
{
    test::game_dir_t game;
    game.write_bytes("raw", Picture(false).bytes());
    ASSERT_TRUE(Shell(game / "", "convert -size 13x6 -depth 8 BGRA:raw -alpha off -scale 400% -type TrueColor p.pcx"));
    const tools::bytes_t file = ToBytes(game.read("p.pcx"));
    ASSERT_EQ(file[65], 3);

    std::optional<image_t> image;
    EXPECT_THAT(test::Printed([&] { image = LoadPCX(file); }), HasSubstr("Bad pcx file"));
    EXPECT_FALSE(image);
    EXPECT_FALSE(LoadPCX_Indexed(file, 52, 24));
}

TEST(ImageLoad, NameChoosesThePlacesTried)
{
    test::game_dir_t game;
    const auto put = [&](const char* name, int width) {
        game.write_bytes(name, tools::WriteTGA(tools::bitmap_t::Filled(width, 1)));
    };
    put("#water.tga", 1);
    put("textures/#water.tga", 2);
    EXPECT_EQ(Image_LoadPixelsBGRA("*water.lmp").value().width, 2);
    put("override/#water.tga", 3);
    EXPECT_EQ(Image_LoadPixelsBGRA("*water").value().width, 3);

    game.write_bytes("textures/w.wal", tools::WriteWAL(tools::indexed_t::Filled(8, 8, 254)));
    EXPECT_EQ(Image_LoadPixelsBGRA("textures/w").value().at(7, 7), (bgra_t{255, 255, 255, 255}));
    EXPECT_EQ(test::Printed([] { Image_LoadPixelsBGRA("gfx/x.png", {.complain = true}); }),
              "Couldn't load gfx/x.png using \"gfx/x.tga\", \"gfx/x.png\", \"gfx/x.jpg\" or \"gfx/x.pcx\".\n");
}

TEST(ImageLoad, JpegTakesAlphaFromASecondFileOfItsOwnSize)
{
    test::game_dir_t game;
    const std::vector<uint8_t> grey(16 * 16 * 3, 100);
    JPEG_SaveImage("p.jpg", 8, 8, grey, 1);
    JPEG_SaveImage("p_alpha.jpg", 8, 8, grey, 1);
    EXPECT_EQ(Image_LoadPixelsBGRA("p").value().at(7, 7).a, 100);
    JPEG_SaveImage("p_alpha.jpg", 16, 16, grey, 1);
    const image_t image = Image_LoadPixelsBGRA("p").value();
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.at(7, 7).a, 255);
}

// Fully transparent pixels take their neighbours' colours, and the result goes into a folder of its own, never over
// the picture it came from: by the command, for each picture that the pattern finds, or while loading when asked to.
TEST(ImageLoad, FixTransWritesRecolouredPicturesToTheirOwnFolder)
{
    static const bool registered = (Image_Init_Commands(), true);
    ASSERT_TRUE(registered);
    test::game_dir_t game;
    tools::bitmap_t edge = tools::bitmap_t::Filled(2, 1, {200, 10, 20, 255});
    edge.at(0, 0) = {0, 0, 0, 0};
    game.write_bytes("pics/edge.tga", tools::WriteTGA(edge));
    game.write_bytes("pics/solid.tga", tools::WriteTGA(tools::bitmap_t::Filled(2, 1)));
    const std::string original = game.read("pics/edge.tga");
    // Less the developer's note of each file written.
    const auto said = [](std::string printed) {
        for (size_t note; (note = printed.find("FS_WriteFile: ")) != std::string::npos;)
            printed.erase(note, printed.find('\n', note) + 1 - note);
        return printed;
    };

    EXPECT_EQ(test::Console("fixtrans"), "Usage: fixtrans imagefile\n");
    EXPECT_EQ(test::Console("fixtrans nothing/*.tga"), "");
    EXPECT_EQ(said(test::Console("fixtrans pics/*.tga")),
              "Processing pics/edge.tga... fixtrans/pics/edge.tga written (1 pixels changed).\n"
              "Processing pics/solid.tga... unchanged.\n");
    EXPECT_EQ(game.read("pics/edge.tga"), original);
    EXPECT_FALSE(game.exists("fixtrans/pics/solid.tga"));
    const image_t fixed = Image_LoadPixelsBGRA("fixtrans/pics/edge.tga").value();
    EXPECT_EQ(fixed.at(0, 0), (bgra_t{20, 10, 200, 0}));
    EXPECT_EQ(fixed.at(1, 0), (bgra_t{20, 10, 200, 255}));

    std::filesystem::remove(game / "fixtrans/pics/edge.tga");
    test::Console("r_fixtrans_auto 2");
    std::optional<image_t> loaded;
    EXPECT_EQ(said(test::Printed([&] { loaded = Image_LoadPixelsBGRA("pics/edge", {.allow_repair = true}); })),
              "- had to fix pics/edge.tga (1 pixels changed)\n- fixtrans/pics/edge.tga written.\n");
    test::Console("r_fixtrans_auto 0");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->at(0, 0), (bgra_t{20, 10, 200, 0}));
    EXPECT_TRUE(game.exists("fixtrans/pics/edge.tga"));
    EXPECT_EQ(game.read("pics/edge.tga"), original);
}

TEST(ImageLoad, CompressedPicturesFitTheirBudgetAndAreRemembered)
{
    test::game_dir_t game;
    Image_WriteTGABGRA("strip.tga", Image_Resample(Picture(false), 4096, 1, true));
    const bytes_t picture = Image_Compress("strip", 700).data;
    EXPECT_LE(picture.size(), 700u);
    EXPECT_EQ(JPEG_LoadImage(picture).value().width, 1024);
    EXPECT_EQ(Image_Compress("strip", 700).data.data(), picture.data());

    const auto too_small = [] { EXPECT_TRUE(Image_Compress("strip", 50).data.empty()); };
    EXPECT_THAT(test::Printed(too_small), HasSubstr("could not compress image strip to 50 bytes"));
    EXPECT_EQ(test::Printed(too_small), "");
}

TEST(Wad, LumpsAndTexturesAreFoundInAnyCaseAndStayInsideTheirFile)
{
    test::game_dir_t game;
    tools::bytes_t gfx = tools::WriteWad2({{"SIXTEEN_LETTERS", ToBytes("abc")}});
    game.write_bytes("gfx.wad", gfx);
    EXPECT_EQ(AsText(W_GetLumpName("sixteen_letters")), "abc");
    COM_PutLittleLong(&gfx[COM_GetLittleLong(&gfx[8]) + 4], 1 << 20);
    game.write_bytes("gfx.wad", gfx);
    FS_Rescan();
    EXPECT_THAT(W_GetLumpName("sixteen_letters"), IsEmpty());
    tools::bytes_t two = tools::WriteWad2({{"first", ToBytes("1")}, {"second", ToBytes("2")}});
    COM_PutLittleLong(&two[4], 1); // the second entry lies past the table
    game.write_bytes("gfx.wad", two);
    FS_Rescan();
    EXPECT_EQ(AsText(W_GetLumpName("first")), "1");
    EXPECT_THAT(W_GetLumpName("second"), IsEmpty());
    two[3] = '3';
    game.write_bytes("gfx.wad", two);
    FS_Rescan();
    EXPECT_EQ(test::Printed([] { EXPECT_THAT(W_GetLumpName("first"), IsEmpty()); }), "gfx.wad doesn't have WAD2 id\n");

    const auto last_color = tools::indexed_t::Filled(16, 16, 255);
    const tools::palette_t palette = tools::TestPalette();
    game.write_bytes("t.wad", tools::WriteWad3({{"{fence", last_color}, {"Wall", last_color}}, palette));
    W_LoadTextureWadFile("t.wad", true);
    EXPECT_EQ(test::CountAllocations([] {
                  W_LoadTextureWadFile("t.wad", true);
                  W_LoadTextureWadFile("T.WAD", true);
              }),
              0)
        << "a wad that is open already, by any case of its name, is not opened again";
    EXPECT_EQ(W_GetTexture("WALL").value().at(15, 15), (bgra_t{127, 0, 255, 255}));
    EXPECT_EQ(W_GetTexture("{fence").value().at(15, 15), bgra_t{});
    EXPECT_FALSE(W_GetTexture("other"));
    EXPECT_FALSE(W_ConvertWAD3TextureBGRA(bytes_t(tools::WriteMipTexture({"x", last_color}, &palette)).first(900)));
}

// A texture wad is opened only when its table lies within it and holds from one to 65,536 entries, and a texture is
// read only from within the file: each would otherwise be allocated at the size the file claims.
TEST(Wad, TablesAndTexturesThatTheFileCannotHoldAreRefused)
{
    test::game_dir_t game;
    const tools::bytes_t wad = tools::WriteWad3({{"wall", tools::indexed_t::Filled(16, 16, 3)}}, tools::TestPalette());
    const size_t table = COM_GetLittleLong(&wad[8]);
    const auto patched = [](tools::bytes_t bytes, size_t offset, uint32_t value) {
        COM_PutLittleLong(&bytes[offset], value);
        return bytes;
    };
    tools::bytes_t many_lumps = patched(wad, 4, 70000); // a table of 70,000 entries, all there
    many_lumps.resize(table + 70000 * 32);
    const struct {
        tools::bytes_t file;
        const char* message;
    } cases[] = {
        {patched(wad, 4, 0), "W_LoadTextureWadFile: invalid number of lumps (0)\n"},
        {patched(wad, 4, -1), "W_LoadTextureWadFile: invalid number of lumps (-1)\n"},
        {many_lumps, "W_LoadTextureWadFile: invalid number of lumps (70000)\n"},
        {patched(wad, 8, 1 << 30), "W_LoadTextureWadFile: unable to "},
        {patched(wad, 0, 0x32444157), "W_LoadTextureWadFile: Wad file t.wad doesn't have WAD3 id\n"}, // WAD2
        {patched(wad, table + 4, 1 << 30), "W_GetTexture: corrupt WAD3 file\n"},
    };
    for (const auto& c : cases) {
        W_UnloadTextureWads();
        game.write_bytes("t.wad", c.file);
        std::string printed;
        const size_t largest = test::LargestAllocation([&] {
            printed = test::Printed([&] {
                W_LoadTextureWadFile("t.wad", true);
                EXPECT_FALSE(W_GetTexture("wall"));
            });
        });
        EXPECT_THAT(printed, HasSubstr(c.message));
        EXPECT_LT(largest, size_t(16) << 20) << c.message;
    }

    // A pack may say that an entry is longer than it inflates to: a table read short is not taken, as the rest of it
    // would be whatever the memory held.
    W_UnloadTextureWads();
    tools::bytes_t pk3 = tools::WritePk3({{"short.wad", patched(wad, 4, 3)}});
    const size_t central = AsText(pk3).find("PK\1\2");
    COM_PutLittleLong(&pk3[central + 24], wad.size() + 64);
    game.write_bytes("short.pk3", pk3);
    FS_Rescan();
    EXPECT_THAT(test::Printed([] { W_LoadTextureWadFile("short.wad", true); }),
                HasSubstr("W_LoadTextureWadFile: unable to read lump table\n"));
    EXPECT_FALSE(W_GetTexture("wall"));

    // A texture of no pixels, or of sides whose product wraps around to a few bytes.
    const tools::palette_t palette = tools::TestPalette();
    const tools::bytes_t miptex = tools::WriteMipTexture({"x", tools::indexed_t::Filled(16, 16)}, &palette);
    for (const auto& [width, height] : {std::pair{0, 16}, {16, 0}, {-1, -1}, {-16, -16}})
        EXPECT_FALSE(W_ConvertWAD3TextureBGRA(patched(patched(miptex, 16, width), 20, height))) << width;
}

// A map names its texture wads, as many as it likes, and a server's pack may hold thousands of them. Each that is
// opened stays open, with a table of up to 2 MB that 2 KB of deflated data can stand for, and an inflater;
// beyond the first 64 no more are opened.
TEST(Wad, AMapOpensNoMoreThanSixtyFourTextureWads)
{
    test::game_dir_t game;
    const auto wall = tools::indexed_t::Filled(16, 16, 3);
    std::vector<tools::archive_entry_t> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 200; i++) {
        names.push_back(COM_Format("w%d.wad", i));
        entries.push_back({names.back(), tools::WriteWad3({{COM_Format("wall%d", i), wall}}, tools::TestPalette())});
    }
    game.write_bytes("wads.pk3", tools::WritePk3(entries));
    FS_Rescan();

    for (int i = 0; i < 64; i++)
        W_LoadTextureWadFile(names[i], false);
    EXPECT_EQ(test::CountAllocations([&] {
                  for (int i = 64; i < 200; i++)
                      W_LoadTextureWadFile(names[i], false);
              }),
              0);
    EXPECT_TRUE(W_GetTexture("wall63"));
    EXPECT_FALSE(W_GetTexture("wall64"));
    EXPECT_THAT(test::Printed([&] { W_LoadTextureWadFile(names[64], true); }),
                HasSubstr("W_LoadTextureWadFile: too many texture wads, w64.wad is not loaded\n"));

    // The next map opens its own.
    W_UnloadTextureWads();
    W_LoadTextureWadFile(names[199], false);
    EXPECT_TRUE(W_GetTexture("wall199"));
}

// Every picture that is neither an image nor a lump file asks the wad for its lump. Without a gfx.wad the search
// through every root is made once, and again only once a file may have come: a pack mounted, a file written.
TEST(Wad, AMissingGfxWadIsLookedForAgainOnlyWhenFilesMayHaveCome)
{
    test::game_dir_t game;
    test::Console("developer 1; developer_extra 1");
    const auto searches = [](auto&& action) {
        const std::string printed = test::Printed(action);
        size_t count = 0;
        for (size_t at = printed.find("can't find gfx.wad"); at != std::string::npos;
             at = printed.find("can't find gfx.wad", at + 1))
            count++;
        return count;
    };
    const auto two_lookups = [] {
        EXPECT_THAT(W_GetLumpName("a"), IsEmpty());
        EXPECT_THAT(W_GetLumpName("b"), IsEmpty());
    };
    const size_t missed_twice = searches(two_lookups);
    const size_t missed_again = searches(two_lookups);
    test::Console("developer_extra 0; developer 0");
    EXPECT_EQ(missed_twice, 1u);
    EXPECT_EQ(missed_again, 0u);

    game.write_bytes("extra.pk3", tools::WritePk3({{"gfx.wad", tools::WriteWad2({{"a", ToBytes("pack")}})}}));
    ASSERT_EQ(FS_AddPack("extra.pk3", false), fs_addpack_t::added);
    EXPECT_EQ(AsText(W_GetLumpName("a")), "pack") << "a pack mounted later";

    const tools::bytes_t written = tools::WriteWad2({{"a", ToBytes("file")}});
    ASSERT_TRUE(FS_RemoveRealFile("extra.pk3"));
    FS_Rescan();
    EXPECT_THAT(W_GetLumpName("a"), IsEmpty());
    ASSERT_TRUE(FS_WriteFile("gfx.wad", bytes_t(written)));
    EXPECT_EQ(AsText(W_GetLumpName("a")), "file") << "a file written later";

    // A replacement takes its name only when it is closed: a search made while it is written finds nothing, and the
    // one after the close finds it.
    FS_Rescan();
    ASSERT_TRUE(FS_RemoveRealFile("gfx.wad"));
    fs_file_t replacement = FS_OpenReplacement("gfx.wad");
    ASSERT_TRUE(FS_Write(replacement, bytes_t(written)));
    EXPECT_THAT(W_GetLumpName("a"), IsEmpty());
    ASSERT_TRUE(FS_Close(replacement));
    EXPECT_EQ(AsText(W_GetLumpName("a")), "file") << "a file that took its name after a search";
}

TEST(Palette, FilesAndOptionsShapeTheVariants)
{
    test::game_dir_t game;
    EXPECT_EQ(palette_rgb[1], (rgb_t{15, 15, 15}));
    EXPECT_EQ(palette_rgb[96], (rgb_t{35, 19, 7}));
    EXPECT_EQ(palette_bgra_nofullbright, palette_bgra_opaque);
    EXPECT_EQ(palette_rgb_pants[8], palette_rgb[132]);

    game.write_bytes("gfx/palette.lmp", tools::WritePalette(tools::TestPalette()));
    game.write_bytes("gfx/colormap.lmp", tools::WriteColormap(tools::TestPalette(), 32));
    game.write("gfx/colormap_palette.lmp", std::string(100, '\7'));
    game.restart({"-texcontrast", "2"});
    EXPECT_EQ(palette_bgra_opaque[100], (bgra_t{100, 255, 200, 255}));
    EXPECT_EQ(palette_bgra_pants_white[100], palette_bgra_opaque[4]);
    EXPECT_EQ(palette_bgra_nocolormap[100], bgra_t{});
    EXPECT_EQ(palette_bgra_fullbrightonly[223], bgra_t{});
    EXPECT_EQ(palette_bgra_fullbrightonly[224], palette_bgra_opaque[224]);
    EXPECT_EQ(palette_feature_flags[223], PALETTE_FLAG_REVERSED);
    EXPECT_EQ(palette_feature_flags[224], PALETTE_FLAG_GLOW);
    EXPECT_EQ(palette_rgb_pants_scoreboard[15], (rgb_t{7, 7, 7}));
}

} // namespace
