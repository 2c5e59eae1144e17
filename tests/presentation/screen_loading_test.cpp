/*
 * Checks the loading screen's progress arithmetic, what it leaves in the window, and when it draws
 * at all. Steps form a stack in which a pushed step takes a share of its parent, and popping it
 * moves the progress to its end. Most drawing tests paint the window red first, so that a pixel
 * the loading screen leaves alone can be told from one it draws black. The stack, the console
 * settings and the host clock are shared by the whole process, so tests put settings back and the
 * fixture empties the stack.
 */
#include "core/host_state.h"
#include "fs/images/load.h"
#include "gl_support/renderer.h"
#include "presentation/screen/loading.h"
#include "render/backend/mesh.h"
#include "render/draw/draw.h"
#include "render/modules.h"
#include "support/console.h"
#include "support/paths.h"

#include <filesystem>

using namespace test;

namespace {

constexpr color_t PICTURE{0, 200, 0}, BEHIND{200, 0, 0};

// A screen of 320 by 240 virtual pixels, one to a window pixel, with a loading picture of 64 by 32.
class LoadingScreen : public renderer_test_t {
protected:
    LoadingScreen()
    {
        [[maybe_unused]] static const bool once = (SCR_Loading_Init(), true);
        // The picture is written before the renderer starts, so that it is there when first looked
        // for.
        write_image("gfx/loading.tga", SolidImage(64, 32, PICTURE));
        start({.width = 320, .height = 240});
        Cvar_SetValueQuick(vid_conwidth, 320);
        Cvar_SetValueQuick(vid_conheight, 240);
        R_Mesh_Start();
    }

    // A step left open by a test would otherwise be the parent of the next test's steps.
    ~LoadingScreen() override { SCR_ClearLoadingScreen(false); }

    // Each host frame begins a sequence of loading frames of its own.
    static void next_host_frame() { host_realtime += 1; }

    // What the last frame left in the window, with the window painted over first.
    image_t draw(bool clear)
    {
        // Red is the only channel passed because the other two of BEHIND are 0.
        Draw_Fill({0, 0}, {320, 240}, {BEHIND.r / 255.0f, 0, 0, 1});
        Draw_Finish();
        // Moving the clock makes the red window, not an earlier test's, the last picture of this
        // sequence.
        next_host_frame();
        SCR_UpdateLoadingScreen(clear);
        return screen();
    }
};

TEST_F(LoadingScreen, NestedStepsShareTheBarWhichOnlyMovesOn)
{
    SCR_PushLoadingScreen(false, "level", 1);
    SCR_PushLoadingScreen(false, "models", 0.5f);
    // Opening a step does not advance the bar; the progress stays at the step's start until it is
    // popped.
    EXPECT_EQ(SCR_LoadingProgress(), 0);
    SCR_PopLoadingScreen(false);
    SCR_PushLoadingScreen(false, "sounds", 1); // the half that the level has left
    // "models" ended at 0.5, and "sounds" starts there.
    EXPECT_EQ(SCR_LoadingProgress(), 0.5f);
    SCR_PushLoadingScreen(false, "too big", 4); // cut to the rest of its parent
    SCR_PopLoadingScreen(false);
    SCR_PushLoadingScreen(false, "after", 1);
    // "too big" was cut to run from 0.5 to 1, so popping it fills the bar, and "after" has no
    // length left.
    EXPECT_EQ(SCR_LoadingProgress(), 1);

    SCR_ClearLoadingScreen(false);
    EXPECT_EQ(SCR_LoadingProgress(), 0);
    Cvar_SetValueQuick(developer, 1);
    // Popping with no step open prints this message and returns; developer is on for this call
    // only.
    EXPECT_EQ(Printed([] { SCR_PopLoadingScreen(false); }), "Popping a loading screen item from an empty stack!\n");
    Cvar_SetValueQuick(developer, 0);
}

TEST_F(LoadingScreen, ThePictureIsCentredOverTheBarOfTheInnermostStep)
{
    SCR_PushLoadingScreen(false, "level", 1);
    SCR_PushLoadingScreen(false, "models", 0.5f);
    SCR_PopLoadingScreen(false);
    SCR_PushLoadingScreen(false, "sounds", 1);
    const image_t picture = draw(true);
    save_picture("LoadingScreen-bar");

    // The picture covers x 128 to 191 and y 104 to 135. The first two points lie inside it, 130
    // and 106 being close to its corner; the next two, at x 126 and y 138, lie just outside.
    EXPECT_TRUE(IsNear(picture.at(160, 120), PICTURE));
    EXPECT_TRUE(IsNear(picture.at(160 - 30, 120 - 14), PICTURE));
    EXPECT_TRUE(IsNear(picture.at(160 - 34, 120), {0, 0, 0})) << "left of the picture";
    EXPECT_TRUE(IsNear(picture.at(160, 120 + 18), {0, 0, 0})) << "below the picture";

    // The bar runs black to blue down its 8 pixels, as far as the half that the level had got through.
    EXPECT_GT(picture.at(40, 238).b, 150);
    // The bar fills rows 232 to 239, so row 233 is near its black top and 238 near its blue foot.
    // Half of 320 is 160: x 40 is in the filled part, 200 and 300 are past it.
    EXPECT_LT(picture.at(40, 233).b, picture.at(40, 238).b);
    EXPECT_TRUE(IsNear(picture.at(200, 238), {0, 0, 0}));
    EXPECT_TRUE(IsNear(picture.at(300, 238), {0, 0, 0}));
}

TEST_F(LoadingScreen, TheLastPictureStaysBehindOnlyWhenAskedFor)
{
    // The old window survives only with the setting at 1 and no clear asked for; either of the
    // others gives black. The loading picture shows in all cases, even with no step pushed.
    const struct {
        int background;
        bool clear;
        color_t corner;
    } cases[] = {
        {0, false, {0, 0, 0}},
        {1, false, BEHIND},
        {1, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Console(COM_Format("scr_loadingscreen_background %i", c.background));
        const image_t picture = draw(c.clear);
        EXPECT_TRUE(IsNear(picture.at(5, 5), c.corner)) << c.background << " " << c.clear;
        EXPECT_TRUE(IsNear(picture.at(160, 120), PICTURE));
    }
    Console("scr_loadingscreen_background 0");
}

TEST_F(LoadingScreen, TheBackgroundKeepsTheLastPictureUpright)
{
    // A single colour would look the same upside down, so a blue band marks the top 60 rows.
    // Flipped, it would cover rows 180 to 239 and the point at y 200 would be blue. The draw()
    // helper is not used since it would paint over the band.
    constexpr color_t TOP{0, 0, 200};
    Console("scr_loadingscreen_background 1");
    Draw_Fill({0, 0}, {320, 240}, {BEHIND.r / 255.0f, 0, 0, 1});
    Draw_Fill({0, 0}, {320, 60}, {0, 0, TOP.b / 255.0f, 1});
    Draw_Finish();
    next_host_frame();
    SCR_UpdateLoadingScreen(false);
    const image_t picture = screen();
    Console("scr_loadingscreen_background 0");

    EXPECT_TRUE(IsNear(picture.at(5, 5), TOP)) << "top left";
    EXPECT_TRUE(IsNear(picture.at(314, 54), TOP)) << "top right";
    EXPECT_TRUE(IsNear(picture.at(5, 70), BEHIND)) << "below the band";
    EXPECT_TRUE(IsNear(picture.at(314, 200), BEHIND)) << "bottom right";
    EXPECT_TRUE(IsNear(picture.at(160, 120), PICTURE));
}

// The level information of a server that sends it again and again puts up a plaque for each copy.
TEST_F(LoadingScreen, APlaqueIsDrawnOnceAHostFrameAndTheStepsRedrawIt)
{
    const auto painted_over = [] {
        Draw_Fill({0, 0}, {320, 240}, {BEHIND.r / 255.0f, 0, 0, 1});
        Draw_Finish();
    };
    // Starts a host frame in which no plaque has been drawn yet.
    next_host_frame();
    SCR_BeginLoadingPlaque();
    EXPECT_TRUE(IsNear(screen().at(160, 120), PICTURE));

    painted_over();
    // The window keeps its red, which shows that this call drew nothing.
    SCR_BeginLoadingPlaque();
    EXPECT_TRUE(IsNear(screen().at(160, 120), BEHIND)) << "a second plaque of the same host frame";
    // With true the push draws at once, even in a host frame that has had its plaque; the other
    // tests pass false to change the stack without drawing.
    SCR_PushLoadingScreen(true, "models", 1);
    EXPECT_TRUE(IsNear(screen().at(160, 120), PICTURE)) << "a step of that frame";

    painted_over();
    next_host_frame();
    SCR_BeginLoadingPlaque();
    EXPECT_TRUE(IsNear(screen().at(160, 120), PICTURE)) << "the next host frame";
}

TEST_F(LoadingScreen, TheSamplesPictureShowsWithTheMessageOfTheInnermostStep)
{
    // The fixture has already written a picture at this path, so the copy must be allowed to
    // replace it.
    std::filesystem::copy_file(BuildPath("sample/ky1/gfx/loading.tga"), game / "gfx/loading.tga",
                               std::filesystem::copy_options::overwrite_existing);
    R_ShutdownModules(); // to take up the new picture
    R_StartModules();
    const std::optional<image_t> loading = Image_LoadPixelsBGRA("gfx/loading");
    ASSERT_TRUE(loading);

    SCR_PushLoadingScreen(false, "Loading models", 1);
    SCR_PushLoadingScreen(false, "models/torch.mdl", 0.25f);
    SCR_PopLoadingScreen(false);
    // The popped step took a quarter, so this one starts at 0.25 and the bar is 320 / 4 = 80
    // pixels long: x 40 is inside it, 88 just past.
    SCR_PushLoadingScreen(false, "models/door.mdl", 0.25f);
    const image_t picture = draw(true);
    save_picture("LoadingScreen-sample");

    const int left = (320 - loading->width) / 2, top = (240 - loading->height) / 2;
    // A point in the middle and one near the corner together catch a picture that is shifted or
    // scaled.
    for (const auto& [x, y] : {std::pair{loading->width / 2, loading->height / 2}, {4, 4}}) {
        const bgra_t wanted = loading->at(x, y);
        EXPECT_TRUE(IsNear(picture.at(left + x, top + y), {wanted.r, wanted.g, wanted.b}, 8)) << x << "," << y;
    }
    EXPECT_GT(picture.at(40, 238).b, 150) << "a quarter of the bar";
    EXPECT_TRUE(IsNear(picture.at(88, 238), {0, 0, 0}));
}

} // namespace
