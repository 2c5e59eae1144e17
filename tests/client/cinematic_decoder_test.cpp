/*
 * Tests the cinematic decoder with small files that tools::WriteCinematic builds and that several
 * tests then damage or cut short. The fixture's open writes a file into a temporary game directory
 * and opens it, and its decode fetches the next frame as pixels to compare with the source
 * picture. The byte offsets follow the format: a 22-byte header, then for each frame a 4-byte tag,
 * a 4-byte big-endian length and the data. A stream that opened must be closed by the test, while
 * a refused file gives null and leaves nothing to close.
 */
#include "client/cinematic/decoder.h"

#include "core/bytes.h"
#include "support/allocations.h"
#include "support/game_dir.h"
#include "writers/media.h"

#include <gmock/gmock.h>

namespace {

using tools::bitmap_t;
using tools::rgba8_t;

// In memory as blue, green, red, 0 on this machine.
constexpr kvv_layout_t BGRX_LAYOUT = {std::endian::native == std::endian::little ? 0x00FF0000u : 0x0000FF00u,
                                      std::endian::native == std::endian::little ? 0x0000FF00u : 0x00FF0000u,
                                      std::endian::native == std::endian::little ? 0x000000FFu : 0xFF000000u, 4, 0};

// 10 x 10: four blocks of 8 x 8, 2 x 8, 8 x 2 and 2 x 2, each with colours of its own.
bitmap_t Quarters(uint8_t shade)
{
    bitmap_t picture = bitmap_t::Filled(10, 10);
    // Red tells left from right and green top from bottom, while blue is a checkerboard of 0 and
    // shade, so each block holds two colours. With a shade of 100, pixel (8, 0) is 10, 150, 0 and
    // pixel (9, 0) is 10, 150, 100.
    for (int y = 0; y < 10; y++) {
        for (int x = 0; x < 10; x++)
            picture.at(x, y) = {uint8_t(x < 8 ? 200 : 10), uint8_t(y < 8 ? 150 : 20), uint8_t((x + y) % 2 * shade)};
    }
    return picture;
}

class CinematicDecoder : public testing::Test {
protected:
    kvv_stream_t* open(const tools::bytes_t& file, const char** error = nullptr)
    {
        // Each call writes over the same name, so the tests close one stream before they open the
        // next.
        game.write_bytes("video/test.kvv", file);
        return kvvsimpledecode_open("video/test.kvv", error);
    }

    // Decodes the next frame as BGRX.
    kvv_error_t decode(kvv_stream_t* stream, std::vector<uint8_t>& pixels)
    {
        const int width = kvvsimpledecode_getwidth(stream);
        // Cleared for each frame, so a block that the frame leaves unchanged has to come from the
        // decoder's own copy and cannot be left over from the call before.
        pixels.assign(size_t(width) * kvvsimpledecode_getheight(stream) * 4, 0);
        kvv_layout_t layout = BGRX_LAYOUT;
        // BGRX_LAYOUT has 0 here because the row length depends on the picture: 40 bytes for one
        // that is 10 wide.
        layout.row_bytes = width * 4;
        return kvvsimpledecode_video(stream, pixels, layout);
    }

    test::game_dir_t game;
};

// The fourth byte belongs to no mask and has to be 0. A failed ASSERT leaves only this function,
// so the calling test goes on.
void ExpectPicture(const std::vector<uint8_t>& pixels, const bitmap_t& expected)
{
    for (int y = 0; y < expected.height; y++) {
        for (int x = 0; x < expected.width; x++) {
            const uint8_t* pixel = &pixels[(size_t(y) * expected.width + x) * 4];
            const rgba8_t want = expected.at(x, y);
            ASSERT_THAT(std::vector<int>(pixel, pixel + 4), testing::ElementsAre(want.b, want.g, want.r, 0))
                << x << "," << y;
        }
    }
}

TEST_F(CinematicDecoder, DecodesEveryBlockAndKeepsUnchangedOnes)
{
    // The second frame repaints only the blocks whose blue checks changed; the rest must come from the first.
    const bitmap_t first = Quarters(100), second = Quarters(255);
    kvv_stream_t* stream = open(tools::WriteCinematic({first, second}, 15));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(kvvsimpledecode_getwidth(stream), 10);
    EXPECT_EQ(kvvsimpledecode_getheight(stream), 10);
    EXPECT_EQ(kvvsimpledecode_getframerate(stream), 15);

    std::vector<uint8_t> pixels;
    ASSERT_EQ(decode(stream, pixels), kvv_error_t::none);
    ExpectPicture(pixels, first);
    ASSERT_EQ(decode(stream, pixels), kvv_error_t::none);
    ExpectPicture(pixels, second);
    EXPECT_EQ(decode(stream, pixels), kvv_error_t::end_of_file);
    const char* text = nullptr;
    EXPECT_EQ(kvvsimpledecode_error(stream, &text), kvv_error_t::end_of_file);
    EXPECT_STREQ(text, "end of file reached (this is not an error)");
    // Asking for the error also clears it, so the second call finds none.
    EXPECT_EQ(kvvsimpledecode_error(stream), kvv_error_t::none);
    kvvsimpledecode_close(stream);
}

TEST_F(CinematicDecoder, RefusesWhatIsNotACinematic)
{
    tools::bytes_t good = tools::WriteCinematic({Quarters(1)}, 30);
    // Works on a copy, so each case has a single fault. It writes over bytes and never lengthens
    // the file, so the offset and the new bytes must fit within good.
    const auto changed = [&](size_t offset, std::vector<uint8_t> bytes) {
        tools::bytes_t file = good;
        std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(offset));
        return file;
    };
    // The message tells how far the header was read before it was refused. Width is the two bytes
    // at 10 and height the two at 12, high byte first: 0x10, 0x01 is 0x1001, or 4,097. The last
    // case ends inside the frame rate, which starts at 14.
    const struct {
        tools::bytes_t file;
        const char* error;
    } cases[] = {
        {changed(7, {'X'}), "not a kvvideo file"},
        {changed(8, {0, 2}), "read error"},
        {changed(14, {0, 0, 0, 0}), "error in video info chunk"}, // a frame rate of 0
        {changed(10, {0, 0}), "error in video info chunk"},       // no width
        {changed(10, {0xFF, 0xFF}), "error in video info chunk"}, // 65,535 wide
        {changed(12, {0, 0}), "error in video info chunk"},       // no height
        {changed(12, {0x10, 0x01}), "error in video info chunk"}, // 4,097 high
        {tools::bytes_t(good.begin(), good.begin() + 16), "error in video info chunk"},
    };
    for (const auto& c : cases) {
        const char* error = nullptr;
        EXPECT_EQ(open(c.file, &error), nullptr) << c.error;
        EXPECT_STREQ(error, c.error);
    }
    const char* error = nullptr;
    EXPECT_EQ(kvvsimpledecode_open("video/missing.kvv", &error), nullptr);
    EXPECT_STREQ(error, "unable to open file");
}

TEST_F(CinematicDecoder, DamagedFramesAreErrorsOrZeros)
{
    const tools::bytes_t good = tools::WriteCinematic({Quarters(1)}, 30);
    std::vector<uint8_t> pixels;

    tools::bytes_t wrong_tag = good;
    // Byte 22 begins the first frame's tag, right behind the file's header, so the file still
    // opens and the damage shows only when the frame is decoded.
    wrong_tag[22] = 'W';
    kvv_stream_t* stream = open(wrong_tag);
    EXPECT_EQ(decode(stream, pixels), kvv_error_t::read_error);
    kvvsimpledecode_close(stream);

    // After the last frame, zeros are the end of the file and anything else is damage, however short.
    const struct {
        // A first byte of 0 counts as the end even with an 'I' after it, while two letters with
        // nothing behind them are damage.
        std::vector<uint8_t> after;
        kvv_error_t error;
    } endings[] = {
        {{}, kvv_error_t::end_of_file},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kvv_error_t::end_of_file},
        {{0, 'I'}, kvv_error_t::end_of_file},
        {{'V', 'I'}, kvv_error_t::read_error},
        {{'X', 'I', 'D', '0', 0, 0, 0, 0}, kvv_error_t::read_error},
    };
    for (const auto& ending : endings) {
        tools::bytes_t file = good;
        file.insert(file.end(), ending.after.begin(), ending.after.end());
        stream = open(file);
        EXPECT_EQ(decode(stream, pixels), kvv_error_t::none);
        EXPECT_EQ(decode(stream, pixels), ending.error) << ending.after.size();
        kvvsimpledecode_close(stream);
    }

    tools::bytes_t huge = good;
    std::fill_n(huge.begin() + 26, 4, 0x7F); // a length far beyond what 4 blocks can take
    stream = open(huge);
    // 0x7F7F7F7F is 2,139,062,143, still positive as a signed int, so a test for negative lengths
    // alone would let it through.
    EXPECT_EQ(decode(stream, pixels), kvv_error_t::read_error);
    kvvsimpledecode_close(stream);

    // Cut short inside the first block's colour: bits 1, 000, then 0000 1111 1111 0001 0010 and zeros, so that block
    // is 0x0FF120 and the others, whose flags read as 0, stay black.
    tools::bytes_t cut(good.begin(), good.begin() + 30 + 3);
    cut[30] = 0x80;
    cut[31] = 0xFF;
    cut[32] = 0x12;
    // The frame's header still claims the full length. Missing data is no error: bits past the end
    // read as 0, and they supply the last four bits of the colour.
    stream = open(cut);
    ASSERT_EQ(decode(stream, pixels), kvv_error_t::none);
    // 0x0FF120 is red 0x0F, green 0xF1 and blue 0x20, which BGRX puts in reverse order.
    EXPECT_THAT(std::vector<int>(pixels.begin(), pixels.begin() + 4), testing::ElementsAre(0x20, 0xF1, 0x0F, 0));
    EXPECT_THAT(std::vector<int>(pixels.end() - 4, pixels.end()), testing::ElementsAre(0, 0, 0, 0));
    kvvsimpledecode_close(stream);
}

// A frame's header may claim the most that its blocks could take, far beyond the few bytes that follow it.
TEST_F(CinematicDecoder, AFrameCutShortCostsWhatItHolds)
{
    tools::bytes_t file = tools::WriteCinematic({bitmap_t::Filled(1024, 1024)}, 30);
    // Keeps the file's header, the frame's header and 4 bytes of data, 34 bytes in all.
    file.resize(22 + 8 + 4);
    constexpr uint32_t MOST_FOR_128_BY_128_BLOCKS = 7217152; // 16384 blocks of 3524 bits
    // 128 x 128 blocks of 3524 bits are 57,737,216 bits, or 7,217,152 bytes. This replaces the
    // frame's own length.
    COM_PutBigLong(&file[26], MOST_FOR_128_BY_128_BLOCKS);
    kvv_stream_t* stream = open(file);
    ASSERT_NE(stream, nullptr);
    // Made here and not through decode, whose buffer of 4 MiB would be allocated inside the
    // measured call and break the limit below.
    std::vector<uint8_t> pixels(size_t(1024) * 1024 * 4);
    kvv_layout_t layout = BGRX_LAYOUT;
    layout.row_bytes = 1024 * 4;
    // Starts as a failure, so that none can only have come from the decoder.
    kvv_error_t error = kvv_error_t::read_error;
    const size_t largest = test::LargestAllocation([&] { error = kvvsimpledecode_video(stream, pixels, layout); });
    EXPECT_EQ(error, kvv_error_t::none);
    // The limit is 1 MiB against the 7 MB claimed, so memory has to follow the data that is there
    // and not the header's word.
    EXPECT_LT(largest, size_t(1) << 20);
    kvvsimpledecode_close(stream);

    // A single byte more than the blocks could take is refused, which fixes the limit exactly.
    COM_PutBigLong(&file[26], MOST_FOR_128_BY_128_BLOCKS + 1);
    stream = open(file);
    EXPECT_EQ(decode(stream, pixels), kvv_error_t::read_error);
    kvvsimpledecode_close(stream);
}

TEST_F(CinematicDecoder, EveryTruncationOpensOrFailsAndEndsAfterTheFramesItHolds)
{
    // Two frames: the header is 22 bytes, and each frame 8 bytes and its data.
    const tools::bytes_t good = tools::WriteCinematic({Quarters(100), Quarters(255)}, 15);
    // The offset of the second frame's header, found from the first frame's length. The high byte
    // is widened before its shift, because an int shifted by 24 can run into the sign bit.
    const size_t second = 22 + 8 + (size_t(good[26]) << 24 | good[27] << 16 | good[28] << 8 | good[29]);
    std::vector<uint8_t> shown;
    for (size_t cut = 0; cut <= good.size(); cut++) {
        const char* error = nullptr;
        kvv_stream_t* stream = open(tools::bytes_t(good.begin(), good.begin() + ptrdiff_t(cut)), &error);
        // Below 8 bytes the file's tag is incomplete, at 8 or 9 the two bytes after it are, and
        // from 10 to 21 it is the video info that is cut.
        const char* refusal = cut < 8 ? "not a kvvideo file" : cut < 10 ? "read error" : "error in video info chunk";
        if (cut < 22) {
            EXPECT_EQ(stream, nullptr) << cut;
            EXPECT_STREQ(error, refusal) << cut;
            continue;
        }
        ASSERT_NE(stream, nullptr) << cut;
        // A frame whose header is whole decodes, however little of its data there is.
        int frames = 0;
        // The copy to shown is the loop's step, which runs only after a good frame. decode clears
        // pixels even on the call that fails, so the last picture could not be taken from there
        // afterwards.
        for (std::vector<uint8_t> pixels; decode(stream, pixels) == kvv_error_t::none; shown = pixels)
            frames++;
        // A frame counts as soon as its 8 header bytes are there: 29 bytes give no frame, 30 give
        // one, and second + 8 give two.
        EXPECT_EQ(frames, int(cut >= 22 + 8) + int(cut >= second + 8)) << cut;
        // A shorter file may lack part of the picture, so the pixels are compared for the whole
        // one alone.
        if (cut == good.size())
            ExpectPicture(shown, Quarters(255));
        kvvsimpledecode_close(stream);
    }
}

TEST_F(CinematicDecoder, WritesAnyLayoutTheMasksDescribe)
{
    bitmap_t picture = bitmap_t::Filled(1, 1, {0x12, 0x34, 0x56});
    // A layout is the red, green and blue masks, the bytes of a pixel and the bytes of a row. The
    // masks refused here are empty, have a hole (0xF0F00, 0x5), overlap or do not fit in the
    // pixel. Narrow masks drop a channel's low bits: with 0xF800, 0x07E0 and 0x001F the pixel is
    // 0x1000 + 0x01A0 + 0x000A = 0x11AA. Masks of ten bits shift the channel up by 2 and leave
    // zeros below.
    const struct {
        kvv_layout_t layout;
        kvv_error_t error;
        uint32_t value;
    } cases[] = {
        {{0x0000FF00, 0x00FF0000, 0xFF000000, 4, 4}, kvv_error_t::none, 0x56341200},
        {{0xF800, 0x07E0, 0x001F, 2, 2}, kvv_error_t::none, (0x12 >> 3) << 11 | (0x34 >> 2) << 5 | 0x56 >> 3},
        {{0x3FF00000, 0x000FFC00, 0x000003FF, 4, 4}, kvv_error_t::none, 0x12u << 22 | 0x34u << 12 | 0x56u << 2},
        {{0, 0xFF00, 0xFF, 4, 4}, kvv_error_t::bad_red_mask, 0},
        {{0xFF0000, 0xFF00, 0, 4, 4}, kvv_error_t::bad_blue_mask, 0},
        {{0xFF0000, 0xFF8000, 0xFF, 4, 4}, kvv_error_t::masks_overlap, 0},
        {{0xFF0000, 0xFF00, 0xFF, 2, 2}, kvv_error_t::masks_too_big, 0},
        {{0xFF0000, 0xFF00, 0xFF, 3, 3}, kvv_error_t::bad_bytes_per_pixel, 0},
        {{0xF0F00, 0xF0, 0xF, 4, 4}, kvv_error_t::bad_red_mask, 0},
        {{0xFF0000, 0, 0xFF, 4, 4}, kvv_error_t::bad_green_mask, 0},
        {{0xFF0000, 0xF0F0, 0xF, 4, 4}, kvv_error_t::bad_green_mask, 0},
        {{0xFF0000, 0xFF00, 0x5, 4, 4}, kvv_error_t::bad_blue_mask, 0},
    };
    for (const auto& c : cases) {
        kvv_stream_t* stream = open(tools::WriteCinematic({picture}, 30));
        // Zeroed, because the refused layouts expect a value of 0: an error must leave the output
        // as it was.
        uint8_t out[4] = {};
        EXPECT_EQ(kvvsimpledecode_video(stream, out, c.layout), c.error) << std::hex << c.layout.red_mask;
        uint32_t value = 0;
        // Only the pixel's own bytes are read. Taken as four bytes, a 2-byte pixel would land in
        // the upper half of the value on a big-endian machine.
        if (c.layout.bytes_per_pixel == 2) {
            uint16_t narrow;
            std::memcpy(&narrow, out, 2);
            value = narrow;
        } else {
            std::memcpy(&value, out, 4);
        }
        EXPECT_EQ(value, c.value) << std::hex << c.layout.red_mask;
        kvvsimpledecode_close(stream);
    }
}

// Blocks of up to 64 colours, a picture that is neither square nor a whole number of blocks, and output rows longer
// than the picture: the padding between rows is the caller's and stays as it was.
TEST_F(CinematicDecoder, ManyColouredBlocksOfAnyShapeGoIntoPaddedRows)
{
    // 13 x 20 makes blocks 8 and 5 wide and 8, 8 and 4 high. No channel goes above 228, as in 12 *
    // 19, so none wraps round and no two pixels share a colour.
    bitmap_t picture = bitmap_t::Filled(13, 20);
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++)
            picture.at(x, y) = {uint8_t(x * 19), uint8_t(y * 12), uint8_t(x * y)}; // 64 colours in a whole block
    }
    const struct {
        kvv_layout_t layout;
        // Works out the expected pixel from the source colour, apart from the decoder, dropping
        // the low bits that the masks have no room for.
        uint32_t (*value)(rgba8_t);
    } cases[] = {
        // The masks are of the pixel's value, as the machine reads it, whatever its byte order.
        {{0x00FF0000, 0x0000FF00, 0x000000FF, 4, 0}, [](rgba8_t c) { return uint32_t(c.b | c.g << 8 | c.r << 16); }},
        {{0xF800, 0x07E0, 0x001F, 2, 0},
         [](rgba8_t c) { return uint32_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }},
    };
    for (const auto& c : cases) {
        kvv_stream_t* stream = open(tools::WriteCinematic({picture}, 30));
        kvv_layout_t layout = c.layout;
        const int bpp = layout.bytes_per_pixel;
        // Six spare bytes make rows of 58 bytes for 4-byte pixels and 32 for 2-byte ones. As 58 is
        // no multiple of 4, not all rows start on a 4-byte boundary, which is why the pixels are
        // read with memcpy.
        layout.row_bytes = picture.width * bpp + 6;
        // The fill value marks the bytes that the decoder must not touch.
        std::vector<uint8_t> out(size_t(layout.row_bytes) * picture.height, 0xAB);
        ASSERT_EQ(kvvsimpledecode_video(stream, out, layout), kvv_error_t::none) << bpp;
        for (int y = 0; y < picture.height; y++) {
            for (int x = 0; x < picture.width; x++) {
                const uint8_t* at = &out[size_t(y) * layout.row_bytes + size_t(x) * bpp];
                uint32_t value = 0;
                if (bpp == 2) {
                    uint16_t narrow;
                    std::memcpy(&narrow, at, 2);
                    value = narrow;
                } else {
                    std::memcpy(&value, at, 4);
                }
                ASSERT_EQ(value, c.value(picture.at(x, y))) << bpp << " at " << x << "," << y;
            }
            // The row's last six bytes, right behind its 13 pixels: bytes 52 to 57 of a row of
            // 4-byte pixels.
            const auto padding = out.begin() + ptrdiff_t(y) * layout.row_bytes + picture.width * bpp;
            ASSERT_THAT(std::vector<uint8_t>(padding, padding + 6), testing::Each(0xAB)) << bpp << " row " << y;
        }
        kvvsimpledecode_close(stream);
    }
}

} // namespace
