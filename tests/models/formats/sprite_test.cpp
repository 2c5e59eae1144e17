/*
 * Builds sprite files in memory with the KYSP and KYS2 writers, loads them through the model
 * loader, and checks frame bounds, groups, texture flags, pixel order and the errors for damaged
 * files. The fixture swaps the hook that makes skins for one that records pixels in a shared map
 * under the skin's name, where tests look them up after a load. That map outlives a test, so the
 * fixture empties it before each one.
 */
#include "core/bytes.h"
#include "core/scope.h"
#include "models/hooks.h"
#include "models/model_files.h"
#include "writers/sprites.h"

#include <map>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

std::map<std::string, std::vector<uint8_t>> uploads;

class Sprites : public model_files_t {
protected:
    Sprites()
    {
        uploads.clear();
        // The pixels are copied out of the view so that they can be read after the load; a second
        // upload under the same name replaces the first.
        model_hooks.skin_from_pixels = [](zstring_t name, int, bytes_t pixels, int, int) -> skin_frame_t* {
            uploads[name.c_str()].assign(pixels.begin(), pixels.end());
            return nullptr;
        };
    }

    // Members are initialised before the constructor's body runs, so the hook set there lands on
    // the fresh defaults, and the earlier hooks come back when the fixture is destroyed.
    const scoped_value_t<model_hooks_t> restore{model_hooks, {}};
};

TEST_F(Sprites, GroupsFramesAndBoundsComeFromTheFile)
{
    const tools::sprite_image_t image{-16, 16, 32, 32, std::vector<uint8_t>(32 * 32)};
    const model_t& still = load("one.spr", tools::WriteKYSP({{{{image}}}}));
    const sprite_frame_t frame = still.sprite.frames[0];
    // Left and up are the origin as stored; right is -16 + 32 = 16 and down is 16 - 32 = -16. The
    // farthest corner gives the squared radius, 16 * 16 + 16 * 16 = 512.
    EXPECT_THAT((std::array{frame.left, frame.right, frame.up, frame.down}), ElementsAre(-16, 16, 16, -16));
    EXPECT_FLOAT_EQ(still.radius_squared, 512);
    EXPECT_FALSE(still.is_animated);
    EXPECT_EQ(still.textures[0].base_material_flags, MATERIAL_WALL | MATERIAL_FULLBRIGHT);

    const model_t& lit = load("!two.spr", tools::WriteKYSP({{{{image}}, {{image, image}, 0.25}}}));
    EXPECT_TRUE(lit.is_animated);
    EXPECT_EQ(lit.frame_groups[1].name, "frame 1");
    EXPECT_EQ(lit.frame_groups[1].first_frame, 1);
    // The rate is the inverse of the group's interval: 1 / 0.25 = 4 frames a second.
    EXPECT_EQ(lit.frame_groups[1].frame_rate, 4);
    EXPECT_EQ(lit.textures[2].base_material_flags, MATERIAL_WALL);
    EXPECT_TRUE(uploads.contains("!two.spr_0") && uploads.contains("!two.spr_1_1"));

    EXPECT_THAT(test::HostErrorOf([&] {
                    load("fast.spr", tools::WriteKYSP({{{{image, image}, 0.005}}}));
                }),
                HasSubstr("invalid interval"));
}

// A frame of no pixels has no picture to upload.
TEST_F(Sprites, AFrameOfNoPixelsIsNotUploaded)
{
    load("empty.spr", tools::WriteKYSP({{{std::vector<tools::sprite_image_t>(1)}}}));
    EXPECT_TRUE(uploads.empty());
}

// Each frame has a texture of a few kilobytes, though it may take only 16 bytes of the file.
TEST_F(Sprites, NoMoreFramesThanASpriteCouldUseAreTaken)
{
    const auto empty_frames = [](int count) { return std::vector<tools::sprite_image_t>(count); };
    // The limit is on the sum over all groups: 4095 + 1 just fits, 4096 + 1 does not.
    EXPECT_EQ(load("many.spr", tools::WriteKYSP({{{empty_frames(4095)}, {empty_frames(1)}}})).textures.size(), 4096u);
    EXPECT_EQ(test::HostErrorOf([&] {
                  load("many.spr", tools::WriteKYSP({{{empty_frames(4096)}, {empty_frames(1)}}}));
              }),
              "many.spr is damaged: too many frames");
    EXPECT_EQ(load("many.sp2", tools::WriteKYS2(empty_frames(4096))).textures.size(), 4096u);
    EXPECT_EQ(test::HostErrorOf([&] { load("many.sp2", tools::WriteKYS2(empty_frames(4097))); }),
              "Mod_KYS2_Load: Invalid # of frames: 4097");
}

// A sprite with no frames, counts and sizes below zero, and a palette or texture format that the file cannot have.
TEST_F(Sprites, RefusesCountsAndSizesThatNoSpriteHas)
{
    const tools::sprite_image_t image{0, 0, 1, 1, {0}};
    // The file is taken by value, so a patch never reaches another case. Offset 40 holds the
    // 16-bit palette count in a version 2 file, but a group's 32-bit frame count in the default
    // version.
    const auto patched = [](std::vector<uint8_t> file, size_t offset, int value, bool word = false) {
        if (word)
            COM_PutLittleShort(&file[offset], static_cast<int16_t>(value));
        else
            COM_PutLittleLong(&file[offset], value);
        return file;
    };
    tools::sprite_file_t bad_format{{{{image}}}, 2};
    bad_format.texture_format = 4;
    const struct {
        std::vector<uint8_t> file;
        const char* error;
    } cases[] = {
        {tools::WriteKYSP({}), "Invalid # of frames: 0"},
        {tools::WriteKYS2({}), "Invalid # of frames: 0"},
        {patched(tools::WriteKYSP({{{{image}}}, 2}), 40, 255, true), "unexpected number of palette colors 255"},
        {tools::WriteKYSP(bad_format), "unknown texFormat (4,"},
        {patched(tools::WriteKYSP({{{{image, image}}}}), 40, -1), "damaged: bad count"},
        {tools::WriteKYSP({{{{{0, 0, -1, 0, {}}}}}}), "damaged: bad count"},
        {tools::WriteKYSP({{{{{0, 0, 0, -1, {}}}}}}), "damaged: bad count"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(test::HostErrorOf([&] { load("bad.spr", c.file); }), HasSubstr(c.error)) << c.error;
}

TEST_F(Sprites, PixelsBecomeBlueGreenRedAlpha)
{
    // Version 32 pixels carry their own colours, and only red and blue trade places. Version 2
    // pixels are palette indices: format 2 takes the colour of entry 255 and uses the index as
    // alpha, and format 3 makes index 255 wholly transparent.
    const struct {
        int version, texture_format;
        std::vector<uint8_t> pixels, expected;
    } cases[] = {
        {32, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {2, 1, {7, 255}, {3, 2, 1, 255, 30, 20, 10, 255}},
        {2, 2, {7, 255}, {30, 20, 10, 7, 30, 20, 10, 255}},
        {2, 3, {7, 255}, {3, 2, 1, 255, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        tools::sprite_file_t file{{{{{0, 0, 2, 1, c.pixels}}}}, c.version, 2, 0, c.texture_format};
        file.palette[7] = {1, 2, 3};
        file.palette[255] = {10, 20, 30};
        const model_t& model = load("a.spr", tools::WriteKYSP(file));
        // All cases share this key, so neighbouring cases need different expected pixels, or a
        // load that uploaded nothing would pass on the last one's.
        EXPECT_EQ(uploads["a.spr_0"], c.expected);
        EXPECT_EQ(bool(model.textures[0].base_material_flags & MATERIAL_ADDITIVE), c.texture_format == 1);
    }
}

TEST_F(Sprites, AMissingImageIsReportedButTheFrameStays)
{
    EXPECT_THAT(
        test::Printed([&] {
            // Here the origin's x counts from the left edge, unlike in KYSP: left is -4, right 10
            // - 4 = 6, down 6 - 20 = -14.
            const model_t& model = load("a.sp2", tools::WriteKYS2({{4, 6, 10, 20, {}, "spark"}}));
            const sprite_frame_t frame = model.sprite.frames[0];
            EXPECT_THAT((std::array{frame.left, frame.right, frame.up, frame.down}), ElementsAre(-4, 6, 6, -14));
        }),
        HasSubstr("Mod_KYS2_Load: failed to load spark"));
}

} // namespace
