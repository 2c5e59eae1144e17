/*
 * Looks pictures up by name, draws them and reads pixels back, to pin down how the picture cache
 * loads, frees and reuses its slots and what the 2D primitives paint. A test puts files in the
 * game directory, starts the renderer with open(), asks the cache for a record and compares its
 * size, texture and colour. Time moves only where a test adds to host_realtime and runs
 * Draw_FreeUnusedPics, so what a pass frees does not depend on how fast the test runs.
 */
#include "core/host_state.h"
#include "render/textures/dynamic.h"
#include "render/textures/texture.h"
#include "screen_2d.h"
#include "writers/archives.h"

using namespace testing;
using test::IsNear;
using test::SolidImage;

namespace {

class Pictures : public test::screen_2d_t {
protected:
    // The pixel count is given apart from the size, so that a header can promise more than the
    // file holds.
    void write_lump(const std::string& name, int width, int height, size_t pixels)
    {
        std::vector<uint8_t> file(8 + pixels, 15);
        COM_PutLittleLong(&file[0], width);
        COM_PutLittleLong(&file[4], height);
        game.write_bytes(name, file);
    }

    // Stretches the picture over 64 by 64 units, so that a solid picture of whatever size shows
    // its colour at the centre. The draw also counts as a use, which decides what the next pass
    // frees.
    bgra_t shown(cachepic_t* pic)
    {
        Draw_Pic(pic, {0, 0}, {64, 64});
        return center();
    }
};

using Primitives = Pictures;

} // namespace

TEST_F(Pictures, ComeFromImagesLumpsOrTheEngine)
{
    open();
    write_image("gfx/both.tga", SolidImage(32, 16, {255, 0, 0}));
    // With both files present the lump gives the size, 8 by 4, and the image gives the texture, 32
    // wide.
    write_lump("gfx/both.lmp", 8, 4, 32);
    write_image("bare.tga", SolidImage(4, 2, {0, 255, 0}));
    write_lump("gfx/lump.lmp", 3, 5, 15);
    // The header promises 300 * 500 = 150000 pixels and 15 follow, so the picture must count as
    // missing.
    write_lump("gfx/short.lmp", 300, 500, 15);
    // The product of -3 and -5 is 15, just the number of pixels in the file: a check of the
    // product alone would let this through.
    write_lump("gfx/negative.lmp", -3, -5, 15);

    const struct {
        const char* name;
        int width, height, texture_width;
        bool missing = false;
    } cases[] = {
        {"gfx/both", 8, 4, 32},      {"gfx/bare", 4, 2, 4},           {"gfx/lump", 3, 5, 3},
        {"gfx/crosshair5", 8, 8, 8}, {"gfx/short", 16, 16, 16, true}, {"gfx/negative", 16, 16, 16, true},
    };
    for (const auto& c : cases) {
        cachepic_t* pic = Draw_CachePicDefault(c.name);
        EXPECT_THAT(std::pair(pic->width, pic->height), Pair(c.width, c.height)) << c.name;
        EXPECT_EQ(R_TextureWidth(Draw_GetPicTexture(pic)), c.texture_width) << c.name;
        EXPECT_EQ(Draw_IsPicMissing(pic), c.missing) << c.name;
    }
}

TEST_F(Pictures, TheCharacterSetLumpHasNoHeaderInAnyCase)
{
    // The lump is 128 * 128 bytes of pixels from its first byte on. Read as a header, the first
    // eight bytes would give a size of 252645135 each way.
    game.write_bytes("gfx.wad", tools::WriteWad2({{"CONCHARS", std::vector<uint8_t>(128 * 128, 15)}}));
    open();
    for (const char* name : {"gfx/conchars", "gfx/CONCHARS", "gfx/ConChars"}) {
        cachepic_t* pic = Draw_CachePicDefault(name);
        EXPECT_THAT(std::pair(pic->width, pic->height), Pair(128, 128)) << name;
        EXPECT_FALSE(Draw_IsPicMissing(pic)) << name;
        EXPECT_EQ(R_TextureWidth(Draw_GetPicTexture(pic)), 128) << name;
    }
}

TEST_F(Pictures, LongNamesTakeOneSlotAndAFullCacheSaysSo)
{
    open();
    const std::string name(300, 'n');
    // Equal pointers show that the long name is found again, not entered a second time.
    EXPECT_EQ(Draw_CachePic(name, PIC_QUIET), Draw_CachePic(name, PIC_QUIET));
    const image_t dot = SolidImage(1, 1, {});
    // The long name already holds a slot, so these names are enough to fill the cache.
    for (int i = 0; i < MAX_CACHED_PICS; i++)
        Draw_NewPic(std::to_string(i), dot, false);
    EXPECT_EQ(test::Printed([] { EXPECT_NE(Draw_CachePicDefault("more"), nullptr); }),
              "Draw_CachePic: numcachepics == MAX_CACHED_PICS\n");
}

// A server's program can name pictures that do not exist; once the cache is full, those slots go to new names.
TEST_F(Pictures, MadeUpNamesDoNotCrowdOutRealPictures)
{
    open();
    // One frame as the cache sees it: the clock moves on, then the pass looks for pictures out of
    // use.
    const auto next_frame = [] {
        host_realtime += 1;
        Draw_FreeUnusedPics();
    };
    const auto made_up = [](int i) { return std::string(COM_FormatTemp("gfx/made_up/%i", i)); };
    cachepic_t* kept = Draw_CachePic("gfx/kept", PIC_KEEP);
    // 5000 names at 100 a frame make 50 passes, each with new names to find room for.
    constexpr int FLOOD = 5000, A_FRAME = 100;
    for (int i = 0; i < FLOOD; i++) {
        if (i % A_FRAME == 0)
            next_frame();
        Draw_CachePic(made_up(i), PIC_AUTOLOAD);
    }
    EXPECT_EQ(Draw_CachePicDefault(made_up(FLOOD - 1))->name, made_up(FLOOD - 1));

    // One pass spares a picture handed out just before it, so it takes two to let the last names
    // go.
    next_frame();
    next_frame();
    write_image("gfx/own.tga", SolidImage(8, 4, {0, 0, 255}));
    cachepic_t* own = Draw_CachePicDefault("gfx/own");
    // Name, size and colour are each compared, since a reused slot must keep nothing of the
    // picture that had it before.
    EXPECT_EQ(own->name, "gfx/own");
    EXPECT_THAT(std::pair(own->width, own->height), Pair(8, 4));
    EXPECT_TRUE(IsNear(shown(own), {0, 0, 255}));

    // The first made-up name lost its slot long ago; by now it has come as a file.
    write_image("gfx/made_up/0.tga", SolidImage(2, 2, {0, 255, 0}));
    cachepic_t* again = Draw_CachePic(made_up(0), PIC_AUTOLOAD);
    EXPECT_EQ(again->name, made_up(0));
    EXPECT_THAT(std::pair(again->width, again->height), Pair(2, 2));
    // Blackens the screen, so that the green read next can only come from this draw.
    clear();
    EXPECT_TRUE(IsNear(shown(again), {0, 255, 0}));
    EXPECT_EQ(Draw_CachePicDefault(made_up(1)), Draw_CachePicDefault(made_up(1)));
    EXPECT_TRUE(Draw_IsPicMissing(Draw_CachePicDefault(made_up(1))));

    // A pass may fall between handing a picture out and drawing it: the slot stays its own until the frame after.
    cachepic_t* in_hand = Draw_CachePicDefault("gfx/in_hand");
    next_frame();
    // No pass runs inside this loop, and kept and in_hand hold slots of their own, so this many
    // new names cannot all fit. Had one of them taken a held slot, the name behind the old pointer
    // would have changed.
    EXPECT_THAT(test::Printed([&] {
                    for (int i = 0; i < MAX_CACHED_PICS; i++)
                        Draw_CachePic(made_up(FLOOD + i), PIC_AUTOLOAD);
                }),
                HasSubstr("Draw_CachePic: numcachepics == MAX_CACHED_PICS\n"));
    EXPECT_EQ(in_hand->name, "gfx/in_hand");
    EXPECT_EQ(kept->name, "gfx/kept");
}

TEST_F(Pictures, AutoloadedTexturesComeAndGo)
{
    open();
    write_image("auto.tga", SolidImage(4, 4, {0, 0, 255}));
    cachepic_t* pic = Draw_CachePic("auto", PIC_AUTOLOAD);
    const auto purge = [] {
        host_realtime += 1;
        Draw_FreeUnusedPics();
    };
    // An autoloaded picture has no texture until it is first drawn.
    EXPECT_EQ(pic->tex, nullptr);
    shown(pic);
    // The first pass after a draw keeps the texture; the second, with no draw between, frees it.
    purge();
    EXPECT_NE(pic->tex, nullptr);
    purge();
    EXPECT_EQ(pic->tex, nullptr);
    clear();
    EXPECT_TRUE(IsNear(shown(pic), {0, 0, 255}));
}

// Scripts free the pictures of a menu as it closes, and ask for them again when it opens.
TEST_F(Pictures, AFreedPictureComesBackWithItsSizeWhenAskedForAgain)
{
    open();
    write_image("gfx/panel.tga", SolidImage(8, 4, {0, 0, 255}));
    for (const unsigned flags : {0u, PIC_AUTOLOAD}) {
        cachepic_t* pic = Draw_CachePic("gfx/panel", flags);
        Draw_FreePic("gfx/panel");
        // Freeing empties the record but leaves it in its slot, so pointers held elsewhere stay
        // valid and the next request fills the same record.
        EXPECT_THAT(std::pair(pic->width, pic->height), Pair(0, 0)) << flags;
        EXPECT_EQ(Draw_CachePic("gfx/panel", flags), pic) << flags;
        EXPECT_THAT(std::pair(pic->width, pic->height), Pair(8, 4)) << flags;
        clear();
        EXPECT_TRUE(IsNear(shown(pic), {0, 0, 255})) << flags;

        // The status bar keeps its pointers and draws them in their own size, which the first draw reads again.
        const std::function<void(vec2_t)> draws[] = {
            [&](vec2_t at) { Draw_Pic(pic, at); },
            [&](vec2_t at) { Draw_RotPic(pic, at, {}, {}, 0); },
            [&](vec2_t at) {
                Draw_SubPic(pic, at, {}, draw_corners_t::between({0, 0}, {1, 1}));
            },
        };
        clear();
        for (int i = 0; i < std::ssize(draws); i++) {
            // Freed before each draw, so that every one of the three functions has to read the
            // size back by itself.
            Draw_FreePic("gfx/panel");
            draws[i]({10.0f * i, 10.0f * i});
            // The last pixel of an 8 by 4 picture at this place: for i = 2 the corner is (20, 20)
            // and the pixel (27, 23). A size read too small would miss it.
            EXPECT_TRUE(IsNear(pixel(10 * i + 7, 10 * i + 3), {0, 0, 255})) << flags << " " << i;
        }
    }

    // One made from pixels, as a server's sent picture is, has no file to be read from: it stays without a texture.
    cachepic_t* sent = Draw_NewPic("sent", SolidImage(8, 4, {0, 255, 0}), false);
    Draw_FreePic("sent");
    EXPECT_EQ(Draw_CachePicDefault("sent"), sent);
    EXPECT_EQ(Draw_GetPicTexture(sent), nullptr);
    EXPECT_THAT(std::pair(sent->width, sent->height), Pair(0, 0));

    // A font whose picture was freed is still read.
    write_image("gfx/blocks.tga", SolidImage(128, 128, {255, 255, 255}));
    test::Console("loadfont default gfx/blocks");
    Draw_FreePic("gfx/blocks");
    clear();
    Draw_String({0, 0}, "a", {.size = {64, 64}});
    EXPECT_TRUE(IsNear(center(), {255, 255, 255}));
}

TEST_F(Pictures, SharedTexturesAreNeitherFreedNorOverwritten)
{
    open();
    const bgra_t checker = shown(Draw_CachePicDefault("missing1"));
    Draw_FreePic("missing1");
    Draw_CachePicDefault("missing2");
    // 16 by 16 is also the size of a missing picture. The new pixels must not be written into the
    // texture that all missing pictures share, which the draw of missing3 then proves.
    for (const int green : {255, 100})
        EXPECT_TRUE(IsNear(shown(Draw_NewPic("missing2", SolidImage(16, 16, {0, green, 0}), false)), {0, green, 0}));
    EXPECT_EQ(shown(Draw_CachePicDefault("missing3")), checker);

    cachepic_t* video = Draw_CachePic("_dynamic/video", PIC_AUTOLOAD);
    render_texture_t* frame = R_LoadTexture2D(draw_texture_pool, "frame", SolidImage(8, 2, {255, 0, 0}), 0);
    CL_LinkDynTexture("_dynamic/video", frame);
    // The linked texture belongs to whoever made it, here the test, so freeing the picture must
    // leave it alone.
    Draw_FreePic("_dynamic/video");
    EXPECT_TRUE(IsNear(shown(video), {255, 0, 0}));
    EXPECT_EQ(video->width, 8);
    // The link goes before the texture does, or the picture would still point at a freed one.
    CL_UnlinkDynTexture("_dynamic/video");
    R_FreeTexture(frame);
    EXPECT_TRUE(IsNear(shown(video), {128, 128, 128}));
}

TEST_F(Primitives, LandWhereTheyShouldOnEveryPath)
{
    constexpr vec4_t red{1, 0, 0, 1}, green{0, 1, 0, 1};
    for (const gl_path_t path : test::all_gl_paths) {
        open({.path = path});
        // A quarter turn about the corner (10, 30) sends the width of 20 upwards, so the bar
        // covers x from 10 to 14 and y from 10 to 30.
        Draw_RotPic(nullptr, {10, 30}, {20, 4}, {0, 0}, 90, red);
        Draw_SubPic(nullptr, {32, 0}, {32, 32}, {{{}, red}, {{}, green}, {{}, {0, 0, 1, 1}}, {{}, DRAW_WHITE}});
        Draw_Line({0, 40.5f}, {64, 40.5f}, green);
        set_units(32, 32);
        // At two pixels to a unit this is x from 20 to 31.5 and y from 50 to 60. The half pixel is
        // dropped: 30 is painted and 31 is not.
        Draw_SetClipArea({10, 25}, {5.75f, 5});
        Draw_Fill({0, 0}, {32, 32}, red);
        Draw_ResetClipArea();

        const struct {
            int x, y;
            test::color_t color;
        } probes[] = {{12, 11, {255, 0, 0}}, {12, 31, {}},          {9, 20, {}},          {32, 0, {255, 0, 0}},
                      {63, 0, {0, 255, 0}},  {32, 31, {0, 0, 255}}, {5, 40, {0, 255, 0}}, {20, 50, {255, 0, 0}},
                      {30, 59, {255, 0, 0}}, {31, 55, {}},          {19, 55, {}},         {25, 49, {}}};
        // The tolerance is for the blended corners: a pixel's centre lies half a pixel inside,
        // which shifts a colour by about 255 / 64 = 4 along each axis.
        for (const auto& probe : probes)
            EXPECT_TRUE(IsNear(pixel(probe.x, probe.y), probe.color, 12)) << probe.x << " " << probe.y;
    }
}

TEST_F(Primitives, BlendAndCorrectColors)
{
    open();
    // 0.8 at half opacity over 0.2.
    const std::pair<int, float> blends[] = {{0, 0.5f}, {1, 0.6f}, {2, 0.16f}, {3, 0.32f}, {4, 0.84f}, {7, 0.5f}};
    // Flag 0 mixes, 0.4 + 0.1 = 0.5; 1 adds, 0.2 + 0.4 = 0.6; 2 multiplies, 0.2 * 0.8 = 0.16; 3
    // doubles that; 4 gives 1 - 0.8 * 0.2 = 0.84. Flag 7 comes out as 0 does.
    for (const auto& [flag, level] : blends) {
        clear(0.2f);
        Draw_Fill({0, 0}, {64, 64}, {0.8f, 0.8f, 0.8f, 0.5f}, drawflag_t(flag));
        EXPECT_NEAR(center().g, level * 255, 2) << flag;
    }

    test::Console("v_glslgamma 0; v_contrast 3; v_brightness 0.1");
    clear(0.2f);
    Draw_ColorCorrection();
    // Contrast multiplies before brightness is added: 0.2 * 3 + 0.1 = 0.7.
    EXPECT_NEAR(center().g, 0.7 * 255, 3);
}
