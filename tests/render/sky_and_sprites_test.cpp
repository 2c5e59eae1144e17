#include "gl_support/chamber.h"
#include "models/formats/mesh_formats.h"
#include "render/cvars/screen.h"
#include "render/effects/explosion.h"
#include "render/effects/sky.h"
#include "render/effects/sprite.h"
#include "render/hooks.h"
#include "render/modules.h"
#include "writers/sprites.h"

using namespace test;
using testing::HasSubstr;

namespace {

// Red and green above, blue and yellow below.
constexpr color_t QuarterColor(int x, int y, int size)
{
    return y < size / 2 ? (x < size / 2 ? RED : GREEN) : (x < size / 2 ? BLUE : YELLOW);
}

image_t QuarteredImage(int size)
{
    image_t image(size, size);
    for (int i = 0; i < size * size; i++)
        image.pixels[i] = Pixel(QuarterColor(i % size, i / size, size));
    return image;
}

class Quartered : public chamber_paths_test_t {
protected:
    // Whether that image stands upright round the middle of the window.
    testing::AssertionResult shows_quarters(int reach) const
    {
        for (int quarter = 0; quarter < 4; quarter++) {
            const int x = quarter % 2, y = quarter / 2;
            const bgra_t seen = pixel(vid.width / 2 + (x ? reach : -reach), vid.height / 2 + (y ? reach : -reach));
            if (auto result = IsNear(seen, QuarterColor(x, y, 2), 8); !result)
                return result << " in quarter " << quarter;
        }
        return testing::AssertionSuccess();
    }
};

class Sky : public Quartered {
protected:
    static constexpr const char* YARD = "room -256 -256 -256  256 256 256  sky1\nbox 128 64 -16  136 96 16  white";

    ~Sky() override { R_UnloadSkyBox(); }

    // A blue back layer; the front one is a white square in a quarter of it, clear elsewhere.
    void write_cloud_layers()
    {
        image_t layers = SolidImage(64, 32, BLUE);
        for (int i = 0; i < 32 * 32; i++)
            layers.at(i % 32, i / 32) = Pixel(WHITE, i % 32 < 16 && i / 32 < 16 ? 255 : 0);
        write_image("textures/sky1.tga", layers);
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, Sky, testing::ValuesIn(all_gl_paths));

TEST_P(Sky, TheBoxStandsUprightOnEverySideBehindTheMap)
{
    open(GetParam());
    for (const char* suffix : {"rt", "bk", "lf", "ft", "up", "dn"})
        write_image(std::string("gfx/env/day_") + suffix + ".tga", QuarteredImage(32));
    load_map(std::string("world sky=day_\n") + YARD);

    shoot("box");
    EXPECT_TRUE(IsNear(seen_at({128, 80, 0}), WHITE));
    // It goes where the eye goes, as something endlessly far away would: with a far clip close enough for a box that
    // stood still to look askew.
    Console("r_farclip_base 512; r_farclip_world 0");
    for (const vec3_t eye : {vec3_t{0, 0, 0}, {-150, -150, -150}}) {
        for (const vec3_t angles : {vec3_t{0, 0, 0}, {0, 90, 0}, {0, 180, 0}, {0, 270, 0}, {-90, 0, 0}, {90, 0, 0}}) {
            look(eye, angles);
            render();
            EXPECT_TRUE(shows_quarters(32)) << angles.x << " " << angles.y << " from " << eye.x;
        }
    }
    look({0, 0, 0}, {});
    Console("r_farclip_base 65536; r_farclip_world 2");
    R_Modules_NewMap();
    Console("r_restart");
    render();
    EXPECT_TRUE(shows_quarters(32));
    Console("r_sky 0");
    render();
    EXPECT_TRUE(IsNear(center(), BLACK));
}

// The box is as far as the far clip lets it be, but an endless far clip, or one too far for the box's corners to be
// numbers once they are squared, would take it out of sight.
TEST_P(Sky, TheBoxStaysInSightBeyondAFarClipWithoutEnd)
{
    open(GetParam());
    for (const char* suffix : {"rt", "bk", "lf", "ft", "up", "dn"})
        write_image(std::string("gfx/env/day_") + suffix + ".tga", QuarteredImage(32));
    load_map(std::string("world sky=day_\n") + YARD);
    look({0, 0, 0}, {0, 0, 0});
    for (const char* setting :
         {"r_farclip_base inf", "r_farclip_base 1e37", "r_useinfinitefarclip 0; r_farclip_base inf",
          "r_useinfinitefarclip 0; r_farclip_base 1e30"}) {
        Console(std::string("r_farclip_world 2; r_useinfinitefarclip 1; ") + setting);
        render();
        EXPECT_TRUE(shows_quarters(32)) << setting;
    }
    Console("r_farclip_base 65536; r_useinfinitefarclip 1");
}

TEST_P(Sky, CloudsScrollOverTheBackLayer)
{
    open(GetParam());
    write_cloud_layers();
    load_map(YARD);
    look({0, 0, 0}, {-90, 0, 0});

    // The front layer moves an eighth of its image each second.
    r_refresh.scene.time = 2;
    render();
    EXPECT_TRUE(IsNear(center(), WHITE));
    r_refresh.scene.time = 6;
    render();
    EXPECT_TRUE(IsNear(center(), BLUE));
    look({0, 0, 0}, {-25, 0, 0});
    shoot("clouds");
}

// A speed of no number, or an infinite one, leaves a layer standing as a speed of 0 does, rather than laying the
// clouds at no place at all.
TEST_P(Sky, CloudsOfNoSpeedStandStill)
{
    open(GetParam());
    write_cloud_layers();
    load_map(YARD);
    look({0, 0, 0}, {-60, 30, 0});
    r_refresh.scene.time = 2;
    Console("r_skyscroll1 0; r_skyscroll2 0");
    render();
    const image_t standing = screen();
    for (const char* speed : {"nan", "inf", "-inf"}) {
        Console(COM_Format("r_skyscroll1 %s; r_skyscroll2 %s", speed, speed));
        render();
        EXPECT_EQ(LargestDifference(screen(), standing), 0) << speed;
    }
    Console("r_skyscroll1 1; r_skyscroll2 2");
}

// With the sky off its surfaces take the colour of the fog, and are black when there is none to be seen.
TEST_P(Sky, IsOffInTheColourOfTheFogOnlyWhileThereIsFog)
{
    open(GetParam());
    load_map(YARD);
    look({0, 0, 0}, {-90, 0, 0});
    Console("r_sky 0");
    const struct {
        fog_parameters_t fog;
        const char* settings;
        color_t seen;
    } cases[] = {
        {{.fog_density = 0.01f, .fog_red = 0.8f}, "", {204, 0, 0}},
        {{}, "", BLACK},
        {{.fog_density = 0.01f, .fog_green = 0.8f}, "", {0, 204, 0}},
        {{.fog_density = 0.01f, .fog_green = 0.8f}, "r_drawfog 0", BLACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fog.fog_red << " " << c.fog.fog_green << " " << c.settings);
        static_cast<fog_parameters_t&>(r_refresh) = c.fog;
        Console(c.settings);
        render();
        EXPECT_TRUE(IsNear(center(), c.seen, 4));
    }
}

class SkyCommand : public chamber_test_t {};

TEST_F(SkyCommand, ReportsWhatItLoadedAndWaitsForTheRenderer)
{
    EXPECT_EQ(Console("loadsky dusk"), "skybox set to dusk\n");
    write_image("dusk_px.tga", SolidImage(8, 8, GREEN));
    write_image("dusk_rt.tga", SolidImage(8, 8, RED));
    open();
    load_map("world sky=dusk\nroom -64 -64 -64  64 64 64  sky1");
    render();
    EXPECT_TRUE(IsNear(center(), GREEN));

    const std::pair<std::string, const char*> exchanges[] = {
        {"loadsky", "current sky: dusk\n"},
        {"loadsky a b", "usage: loadsky skyname\n"},
        {"loadsky nosuch", "failed to load skybox nosuch\n"},
        {"loadsky nosuch", "failed to load skybox nosuch\n"},
        {"loadsky " + std::string(1001, 'x'), "sky name too long (1001, max is 1000)\nfailed"},
        {"loadsky \"\"", "skybox disabled\n"},
        {"loadsky", "no skybox has been set\n"},
    };
    for (const auto& [line, reply] : exchanges)
        EXPECT_THAT(Console(line), HasSubstr(reply));
}

class SkyFiles : public chamber_test_t {
protected:
    ~SkyFiles() override { R_UnloadSkyBox(); }
};

// Every way of naming the sides puts each on its own side of the box; the first set that has any side wins.
TEST_F(SkyFiles, EachNamingPutsEverySideInItsPlace)
{
    open();
    const color_t colors[6] = {RED, GREEN, BLUE, YELLOW, WHITE, GREY};
    const vec3_t looking_at[6] = {{0, 0, 0}, {0, 180, 0}, {0, 90, 0}, {0, 270, 0}, {-90, 0, 0}, {90, 0, 0}};
    const char* first_set[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    const char* second_set[6] = {"posx", "negx", "posy", "negy", "posz", "negz"};
    const struct {
        const char* name;
        const char* pattern; // base name, then suffix
        const char** suffixes;
    } cases[] = {
        {"one", "%s_%s", first_set},
        {"two", "%s%s", second_set},
        {"three", "env/%s%s", first_set},
        {"four", "gfx/env/%s%s", second_set},
    };
    for (const auto& c : cases) {
        for (int side = 0; side < 6; side++)
            write_image(COM_Format(c.pattern, c.name, c.suffixes[side]) + ".tga", SolidImage(8, 8, colors[side]));
    }
    // A side of the third set beside a whole first set changes nothing.
    write_image("three_rt.tga", SolidImage(8, 8, BLACK));
    load_map("room -256 -256 -256  256 256 256  sky1");
    for (const auto& c : cases) {
        ASSERT_EQ(Console(COM_Format("loadsky %s", c.name)), COM_Format("skybox set to %s\n", c.name));
        for (int side = 0; side < 6; side++) {
            look({0, 0, 0}, looking_at[side]);
            render();
            EXPECT_TRUE(IsNear(center(), colors[side])) << c.name << " side " << side;
        }
    }
}

class Sprites : public Quartered {
protected:
    // 32 units square; its upper edge is `top` above its origin, its left edge `left` to the right of it.
    render_entity_t& add_sprite(int type, vec3_t origin, vec3_t angles = {}, int top = 16, int left = -16)
    {
        tools::sprite_image_t frame{left, top, 32, 32, {}, {}};
        for (const bgra_t pixel : QuarteredImage(32).pixels)
            frame.pixels.insert(frame.pixels.end(), {pixel.r, pixel.g, pixel.b, 255});
        const std::string name = COM_Format("sprite%d_%d_%d.spr", type, top, left);
        game.write_bytes(name, tools::WriteKYSP({.groups = {{{frame}}}, .version = 32, .orientation = type}));
        render_entity_t& entity = add_entity(name, origin, angles);
        entity.flags = 0;
        return entity;
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, Sprites, testing::ValuesIn(all_gl_paths));

TEST_P(Sprites, EachTypeTurnsItsOwnWay)
{
    enter({}, GetParam());
    Cvar_SetValueQuick(vid_conwidth, 256);
    Cvar_SetValueQuick(vid_conheight, 192);

    // The pixels covered from 128 units away: level and head on, then looking down at 60 degrees.
    const struct {
        int type, level, from_above;
    } cases[] = {
        {SPR_UPRIGHT_VIEWPLANE, 1024, 512}, {SPR_UPRIGHT_FACING, 1024, 512},      {SPR_VIEWPLANE, 1024, 1024},
        {SPR_ENTITY_ORIENTED, 1024, 512},   {SPR_VIEWPLANE_ORIENTED, 1024, 1024}, {SPR_LABEL, 1024, 1024},
        {SPR_LABEL_SCALED, 1024, 1024},     {SPR_OVERHEAD, 1540, 1440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        r_refresh.scene.clear_lists();
        add_sprite(c.type, {129, 0, 0});
        look({0, 0, 0});
        render();
        EXPECT_TRUE(shows_quarters(8));
        EXPECT_NEAR(count_other_than(GREY), c.level, 100);
        look({64.5f, 0, 111.7f}, {60, 0, 0});
        render();
        EXPECT_NEAR(count_other_than(GREY), c.from_above, 100);
    }

    r_refresh.scene.clear_lists();
    for (const auto& c : cases)
        add_sprite(c.type, {150, 105.0f - c.type % 4 * 70, c.type < 4 ? 40.0f : -30.0f}, {0, 0, 30});
    look({0, 0, 60}, {20, 0, 0});
    shoot("types");
    Cvar_SetQuick(vid_conwidth, "640");
    Cvar_SetQuick(vid_conheight, "480");
}

// A frame whose left edge is at the origin reaches rightwards from it, and one whose right edge is there leftwards,
// whichever way the sprite turns; the picture reads from left to right either way.
TEST_P(Sprites, APictureLiesOnTheSideOfItsOriginThatItsFrameGives)
{
    enter({}, GetParam());
    Cvar_SetValueQuick(vid_conwidth, 256);
    Cvar_SetValueQuick(vid_conheight, 192);
    const int x = vid.width / 2, y = vid.height / 2 - 8;
    for (const int type : {SPR_UPRIGHT_VIEWPLANE, SPR_UPRIGHT_FACING, SPR_VIEWPLANE, SPR_ENTITY_ORIENTED,
                           SPR_VIEWPLANE_ORIENTED, SPR_LABEL, SPR_LABEL_SCALED, SPR_OVERHEAD}) {
        SCOPED_TRACE(type);
        for (const int left : {0, -32}) {
            SCOPED_TRACE(left);
            r_refresh.scene.clear_lists();
            add_sprite(type, {129, 0, 0}, {}, 16, left);
            render();
            const int start = left == 0 ? x : x - 32; // a unit is about a pixel
            EXPECT_TRUE(IsNear(pixel(start + 8, y), RED, 8));
            EXPECT_TRUE(IsNear(pixel(start + 24, y), GREEN, 8));
            EXPECT_TRUE(IsNear(pixel(left == 0 ? x - 8 : x + 8, y), GREY));
        }
    }
    Cvar_SetQuick(vid_conwidth, "640");
    Cvar_SetQuick(vid_conheight, "480");
}

TEST_P(Sprites, ALabelTakesWholePixelsOnlyNearTheConsolesOwnSize)
{
    enter({}, GetParam());
    // The view is 256 by 192 pixels; the label is 32 units square, a little off the pixel grid.
    const struct {
        int console_width, console_height;
        bool round;
        int pixels;
    } cases[] = {
        {256, 192, true, 32 * 32},  // one pixel a unit, on whole pixels
        {384, 288, true, 16 * 16},  // half a pixel a unit
        {512, 384, true, 16 * 16},  // the same
        {1024, 768, true, 8 * 8},   // too far from either: a console pixel a unit
        {384, 288, false, 21 * 21}, // a console pixel a unit, as it comes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.console_width);
        Cvar_SetValueQuick(vid_conwidth, c.console_width);
        Cvar_SetValueQuick(vid_conheight, c.console_height);
        Cvar_SetValueQuick(r_labelsprites_roundtopixels, c.round);
        r_refresh.scene.clear_lists();
        add_sprite(SPR_LABEL, {129, 0.3f, 0.2f});
        render();
        EXPECT_NEAR(count_other_than(GREY), c.pixels, 4 * std::sqrt(c.pixels));
        if (c.pixels == 32 * 32) {
            // Each pixel shows one quarter alone: none falls across the lines between them.
            const image_t image = screen();
            const auto pure = std::count_if(image.pixels.begin(), image.pixels.end(), [](bgra_t pixel) {
                return std::ranges::any_of(std::array{RED, GREEN, BLUE, YELLOW}, [&](color_t color) {
                    return std::max({std::abs(pixel.r - color.r), std::abs(pixel.g - color.g),
                                     std::abs(pixel.b - color.b)}) <= 8;
                });
            });
            EXPECT_EQ(pure, c.pixels);
        }
    }
    Cvar_SetQuick(vid_conwidth, "640");
    Cvar_SetQuick(vid_conheight, "480");
    Cvar_SetQuick(r_labelsprites_roundtopixels, "1");
}

TEST_P(Sprites, SharingAFrameSharesNoAlpha)
{
    enter({}, GetParam());
    add_sprite(SPR_VIEWPLANE, {129, 64, 0}).alpha = 0.5f;
    add_sprite(SPR_VIEWPLANE, {129, 0, 0});
    add_sprite(SPR_VIEWPLANE, {129, -64, 0}).frameblend[0].frame = 7;
    render();
    EXPECT_TRUE(IsNear(seen_at({128, 72, 8}), {150, 50, 50}));
    EXPECT_TRUE(shows_quarters(8));
    EXPECT_TRUE(IsNear(seen_at({128, -64, 0}), GREY));
}

TEST_P(Sprites, OneWithAnExclamationMarkInItsNameTakesTheLightWhereItStands)
{
    enter({}, GetParam());
    tools::sprite_image_t frame{-16, 16, 32, 32, {}, {}};
    for (const bgra_t pixel : QuarteredImage(32).pixels)
        frame.pixels.insert(frame.pixels.end(), {pixel.r, pixel.g, pixel.b, 255});
    game.write_bytes("lit!.spr", tools::WriteKYSP({.groups = {{{frame}}}, .version = 32}));
    add_entity("lit!.spr", {129, 0, 0}).flags = RENDER_LIGHT;
    render();
    // A room without light data lights everything fully.
    EXPECT_TRUE(shows_quarters(8));
}

TEST_P(Sprites, ALabelOutOfViewWaitsAtTheNearestBorder)
{
    enter({}, GetParam());
    const struct {
        vec3_t origin;
        int x, y;
    } cases[] = {{{-20, 60, 0}, 4, 96}, {{20, -60, 0}, 251, 96}, {{20, 0, 60}, 128, 4}, {{20, 0, -50}, 128, 187}};
    for (const auto& c : cases)
        add_sprite(SPR_LABEL, c.origin, {}, 32).flags = RENDER_NODEPTHTEST;
    shoot("labels");
    for (const auto& c : cases)
        EXPECT_FALSE(IsNear(pixel(c.x, c.y), GREY)) << c.x << " " << c.y;
    Console("r_track_sprites 0");
    render();
    EXPECT_EQ(count_other_than(GREY), 0);
}

// At each border a label turns to hang into the screen, on whichever side of its origin its picture lies.
TEST_P(Sprites, ALabelAtTheBorderTurnsItsPictureIntoTheScreen)
{
    enter({}, GetParam());
    const vec3_t off_screen[] = {{-20, 60, 0}, {20, -60, 0}, {20, 0, 60}, {20, 0, -50}};
    const struct {
        const char* picture;
        int top, left;
    } cases[] = {{"above", 32, -16}, {"to the right", 16, 0}, {"below", 0, -16}, {"to the left", 16, -32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        r_refresh.scene.clear_lists();
        add_sprite(SPR_LABEL, {129, 0, 0}, {}, c.top, c.left);
        render();
        const int whole = count_other_than(GREY);
        for (const vec3_t& origin : off_screen) {
            r_refresh.scene.clear_lists();
            add_sprite(SPR_LABEL, origin, {}, c.top, c.left).flags = RENDER_NODEPTHTEST;
            render();
            EXPECT_GT(count_other_than(GREY), whole * 9 / 10) << origin.x << " " << origin.y << " " << origin.z;
        }
    }
}

TEST_P(Sprites, ALabelThatIgnoresDepthShowsEvenThroughAWallAtTheEye)
{
    // Close enough that the wall lies nearer than the short depth range in which such entities are drawn.
    enter("box 0 -64 -64  8 64 64  white", GetParam());
    Cvar_SetValueQuick(vid_conwidth, 256);
    Cvar_SetValueQuick(vid_conheight, 192);
    add_sprite(SPR_LABEL, {129, 0, 0}).flags = RENDER_NODEPTHTEST;
    look({-1.05f, 0, 0});
    render();
    EXPECT_TRUE(shows_quarters(8));
    Cvar_SetQuick(vid_conwidth, "640");
    Cvar_SetQuick(vid_conheight, "480");
}

class Flashes : public chamber_paths_test_t {};
INSTANTIATE_TEST_SUITE_P(Paths, Flashes, testing::ValuesIn(all_gl_paths));

TEST_P(Flashes, AShellGrowsStopsAtAFloorAndDies)
{
    enter({}, GetParam());
    render_hooks.trace_line = [](vec3_t start, vec3_t end) {
        const float fraction = end.z < 0 ? start.z / (start.z - end.z) : 1;
        return render_trace_t{fraction, Lerp(start, end, fraction), {0, 0, 1}};
    };
    R_NewExplosion({160, 0, 8});
    render();
    const int young = count_other_than(GREY);
    EXPECT_GT(young, 0);

    r_refresh.client.time = 0.15;
    shoot("shell");
    EXPECT_GT(count_other_than(GREY), 2 * young);
    const image_t image = screen();
    for (const bgra_t pixel : std::span(image.pixels).subspan(98 * image.width))
        ASSERT_TRUE(IsNear(pixel, GREY));

    r_refresh.client.time = 0.51;
    render();
    EXPECT_EQ(count_other_than(GREY), 0);
}

TEST_P(Flashes, LightningRunsAlongItsBeam)
{
    enter({}, GetParam());
    const render_beam_t beams[] = {{{64, 50, 0}, {64, -50, 0}}, {{64, 0, 0}, {64, 0, 0}}, {{8, 0, 0}, {99, 0, 0}}};
    r_refresh.client.lightning_beams = beams;
    Console("r_lightningbeam_color_red 0; r_lightningbeam_vxmtexture 1");
    shoot("lightning");
    EXPECT_EQ(Cvar_VariableValue("r_lightningbeam_vxmtexture"), 0);

    const image_t image = screen();
    for (int x = 0; x < image.width; x += 5) {
        int brightest = 0;
        for (int y = 0; y < image.height; y++) {
            ASSERT_NEAR(image.at(x, y).r, GREY.r, 2);
            ASSERT_TRUE(std::abs(y - 96) < 10 || IsNear(image.at(x, y), GREY));
            brightest = std::max<int>(brightest, image.at(x, y).g);
        }
        // The crossed strips reach a little nearer the eye, and so a few pixels past the beam's ends.
        if (const int off_centre = std::abs(x - 128); off_centre < 96 || off_centre > 106) {
            EXPECT_EQ(brightest > 150, off_centre < 100) << x;
        }
    }
    r_refresh.scene.time = 0.1;
    render();
    EXPECT_GT(LargestDifference(screen(), image), 50);
}

// A scroll of no number, or without end, leaves the texture standing as a scroll of 0 does.
TEST_P(Flashes, LightningOfNoScrollOrRepeatStandsStill)
{
    enter({}, GetParam());
    const render_beam_t beams[] = {{{64, 50, 0}, {64, -50, 0}}};
    r_refresh.client.lightning_beams = beams;
    r_refresh.scene.time = 0.3;
    Console("r_lightningbeam_scroll 0");
    render();
    const image_t standing = screen();
    for (const char* scroll : {"nan", "inf"}) {
        Console(COM_Format("r_lightningbeam_scroll %s", scroll));
        render();
        EXPECT_EQ(LargestDifference(screen(), standing), 0) << scroll;
    }
    Console("r_lightningbeam_scroll 5");

    // Nor does a repeat distance of no number stretch it to no length.
    Console("r_lightningbeam_repeatdistance 0");
    render();
    const image_t unstretched = screen();
    Console("r_lightningbeam_repeatdistance nan");
    render();
    EXPECT_EQ(LargestDifference(screen(), unstretched), 0);
    Console("r_lightningbeam_repeatdistance 128");
}

} // namespace
