// Pictures that the server sends inside its messages, as the client-side program reads them, on real OpenGL.
#include "client/cvars.h"
#include "fs/images/formats.h"
#include "gl_support/renderer.h"
#include "progs/csprogs_fixture.h"
#include "render/draw/picture.h"
#include "support/allocations.h"

#include <algorithm>

using testing::HasSubstr;

namespace {

class ReadPictureTest : public ClientProgramTest {
protected:
    ReadPictureTest()
    {
        // The window's start mounts a game directory of its own, where the program has to be.
        window.start();
        const std::vector<uint8_t> program = CompileClientProgram(R"(
            var name: string;
            fn CSZC_Parse_TempEntity() -> float { name = strzone(ReadPicture()); return 1; }
        )");
        window.game.write_bytes("csprogs.dat", program);
        Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
        Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(program)));
        EXPECT_EQ(Start(), "");
        EXPECT_TRUE(CL_VM_Loaded());
    }
    ~ReadPictureTest() override { Cvar_SetValueQuick(cl_readpicture_force, 0); }

    // A message that names the picture and carries `size` bytes of which `data` are there.
    static std::vector<uint8_t> Message(const char* name, int size, bytes_t data)
    {
        fixed_buffer_t<4096> out;
        MSG_WriteString(out, name);
        MSG_WriteShort(out, size);
        SZ_Write(out, data);
        return {out.bytes().begin(), out.bytes().end()};
    }

    static std::vector<uint8_t> Jpeg(int width, int height)
    {
        const std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3), 200);
        std::vector<uint8_t> file(4096);
        file.resize(JPEG_SaveImage_to_Buffer(file, width, height, rgb, 0).size);
        EXPECT_FALSE(file.empty());
        return file;
    }

    // Whether the whole message was read, and the size of the picture afterwards.
    std::pair<bool, std::pair<int, int>> Read(const std::vector<uint8_t>& bytes, const char* name)
    {
        msg_reader_t message = MSG_BeginReading(bytes);
        test::Printed([&] { EXPECT_TRUE(CL_VM_Parse_TempEntity(message)); });
        EXPECT_EQ(Text("name"), name);
        const cachepic_t* pic = Draw_CachePic(name, PIC_QUIET);
        return {message.at_end() && !message.badread, {pic->width, pic->height}};
    }

    struct window_t : test::renderer_test_t {
        void TestBody() override {}
        using renderer_test_t::game;
        using renderer_test_t::start;
    } window;
};

TEST_F(ReadPictureTest, OnlyWholeDataThatDecodesReplacesAPicture)
{
    const std::vector<uint8_t> small = Jpeg(4, 2), large = Jpeg(8, 8);
    EXPECT_EQ(Read(Message("gfx/sent", static_cast<int>(small.size()), small), "gfx/sent"),
              std::pair(true, std::pair(4, 2)));

    // The picture is there now: the data is skipped, unless the server's pictures are preferred.
    EXPECT_EQ(Read(Message("gfx/sent", static_cast<int>(large.size()), large), "gfx/sent"),
              std::pair(true, std::pair(4, 2)));
    Cvar_SetValueQuick(cl_readpicture_force, 1);
    EXPECT_EQ(Read(Message("gfx/sent", static_cast<int>(large.size()), large), "gfx/sent"),
              std::pair(true, std::pair(8, 8)));

    // Data that is cut short or is no picture leaves the picture as it was.
    EXPECT_EQ(
        Read(Message("gfx/sent", static_cast<int>(small.size()), bytes_t(small).first(small.size() / 2)), "gfx/sent"),
        std::pair(false, std::pair(8, 8)));
    const std::vector<uint8_t> junk(64, 0x5A);
    EXPECT_EQ(Read(Message("gfx/sent", static_cast<int>(junk.size()), junk), "gfx/sent"),
              std::pair(true, std::pair(8, 8)));
}

// A few hundred bytes can say that they are a picture of a gigabyte, which the decoder would make up to the end; no
// server makes a picture of more than 256 x 256 pixels.
TEST_F(ReadPictureTest, APictureLargerThanAnyServerSendsIsNotDecoded)
{
    const auto resized = [](std::vector<uint8_t> file, int width, int height) {
        constexpr uint8_t START_OF_FRAME[] = {0xFF, 0xC0};
        const auto frame = std::search(file.begin(), file.end(), std::begin(START_OF_FRAME), std::end(START_OF_FRAME));
        EXPECT_NE(frame, file.end());
        COM_PutBigShort(&frame[5], static_cast<uint16_t>(height));
        COM_PutBigShort(&frame[7], static_cast<uint16_t>(width));
        return file;
    };
    const std::vector<uint8_t> largest = resized(Jpeg(4, 2), 4096, 16), huge = resized(Jpeg(4, 2), 16384, 16384);
    EXPECT_EQ(Read(Message("gfx/strip", static_cast<int>(largest.size()), largest), "gfx/strip"),
              std::pair(true, std::pair(4096, 16)));
    std::pair<bool, std::pair<int, int>> read;
    const size_t largest_block = test::LargestAllocation(
        [&] { read = Read(Message("gfx/huge", static_cast<int>(huge.size()), huge), "gfx/huge"); });
    EXPECT_EQ(read, std::pair(true, std::pair(16, 16))); // the checkerboard of a missing picture
    EXPECT_LT(largest_block, size_t(16) << 20);
}

} // namespace
