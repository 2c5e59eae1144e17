// Screenshots and environment maps, as another program (ImageMagick) reads them.
#include "capture_test_support.h"
#include "client/client.h"
#include "core/scope.h"
#include "gl_support/chamber.h"
#include "presentation/screen/screenshot.h"
#include "support/process.h"

namespace {

using capture_test::IsNear;
using test::color_t;
using testing::HasSubstr;

// The channels lie far enough apart that a flip or a swap of red and blue cannot pass. Even both
// at once would show 230,60,10 where 220,40,10 is due: green is 20 off, beyond the loosest
// tolerance of 12.
constexpr color_t TOP{220, 40, 10}, BOTTOM{10, 60, 230};

class Screenshot : public test::renderer_test_t {
protected:
    Screenshot() { capture_test::RegisterOnce(); }

    // The upper half of the window in one colour, the lower in another.
    void paint()
    {
        // glClear fills the whole window unless the scissor test bounds it; without it the second
        // colour would cover the first. GL counts rows from the bottom, so y = height / 2 begins
        // the upper half.
        glEnable(GL_SCISSOR_TEST);
        for (const auto& [y, color] : {std::pair{vid.height / 2, TOP}, std::pair{0, BOTTOM}}) {
            glScissor(0, y, vid.width, vid.height / 2);
            glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
    }
};

TEST_F(Screenshot, EveryFormatIsTheRightWayUpInItsOwnColours)
{
    start();
    paint();
    const struct {
        const char* name;
        screenshot_format_t format;
        int tolerance;
    } cases[] = {
        {"shot.tga", screenshot_format_t::tga, 0},
        {"shot.png", screenshot_format_t::png, 0},
        {"shot.jpg", screenshot_format_t::jpeg, 12},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SCR_ScreenShot(c.name, {0, 0, vid.width, vid.height}, {.format = c.format})) << c.name;
        // The file's rows count from the top, the reverse of glScissor: a quarter of the way down
        // is the middle of TOP's half, three quarters the middle of BOTTOM's. Only the lossy JPEG
        // is given a tolerance.
        EXPECT_TRUE(IsNear(capture_test::FilePixel(game / c.name, vid.width / 2, vid.height / 4), TOP, c.tolerance))
            << c.name;
        EXPECT_TRUE(
            IsNear(capture_test::FilePixel(game / c.name, vid.width / 2, vid.height * 3 / 4), BOTTOM, c.tolerance))
            << c.name;
    }
}

TEST_F(Screenshot, GammaBoostBendsEachColourByItsOwnRamp)
{
    start();
    paint();
    test::Console("scr_screenshot_gammaboost 2");
    for (const char* name : {"boost.tga", "boost.png"}) {
        const auto format =
            std::string_view(name).ends_with("tga") ? screenshot_format_t::tga : screenshot_format_t::png;
        ASSERT_TRUE(SCR_ScreenShot(name, {0, 0, vid.width, vid.height}, {.format = format}));
        // 255 x (v / 255) ^ (1 / 2)
        EXPECT_TRUE(IsNear(capture_test::FilePixel(game / name, vid.width / 2, vid.height / 4), {237, 101, 50}, 1))
            << name;
    }
}

TEST_F(Screenshot, CommandsRefuseWithoutAWindowAndBadArguments)
{
    // Both commands are well formed, so that the missing window is what they refuse; they must
    // therefore run before start().
    EXPECT_THAT(test::Console("screenshot"), HasSubstr("no window is shown"));
    EXPECT_THAT(test::Console("envmap sky 128"), HasSubstr("no window is shown"));
    start();
    EXPECT_THAT(test::Console("screenshot shot.bmp"),
                HasSubstr("screenshot: supplied filename must end in .jpg or .tga or .png"));
    EXPECT_FALSE(game.exists("shot.bmp"));
    EXPECT_THAT(test::Console("envmap sky 300"), HasSubstr("envmap: size must be one of 128, 256, 512, or 1024"));
    // 128 is on the list of sizes, so here it is the window that rules it out. The fixture's
    // window has to stay too small for 128, or this check would fail.
    EXPECT_THAT(test::Console("envmap sky 128"),
                HasSubstr("envmap: your resolution is not big enough to render that size"));
    EXPECT_THAT(test::Console("envmap sky"), HasSubstr("envmap <basename> <size>"));
}

// A directory in the way of the JPEG leaves the TGA beside it.
TEST_F(Screenshot, AFailedJpegFallsBackToTgaOnce)
{
    start();
    // A directory bearing the picture's name cannot be opened for writing as a file, so the write
    // fails though the name is a valid one. shot.tga is left free for the fallback; dir.tga is
    // blocked.
    test::Shell("mkdir -p '" + game / "shot.jpg" + "' '" + game / "dir.tga" + "'");
    const std::string printed = test::Console("screenshot shot.jpg");
    EXPECT_THAT(printed, testing::AllOf(HasSubstr("Unable to write shot.jpg"), HasSubstr("Wrote shot.tga")));
    EXPECT_EQ(test::Shell("identify -format '%m %wx%h' '" + game / "shot.tga" + "'"),
              COM_Format("TGA %dx%d", vid.width, vid.height));

    EXPECT_THAT(test::Console("screenshot dir.tga"),
                testing::AllOf(HasSubstr("Unable to write dir.tga"), testing::Not(HasSubstr("Wrote"))));
}

// A name that the file system will not write is refused once, whatever the format, and nothing takes its place.
TEST_F(Screenshot, ARefusedNameIsNotTriedAgainAsTga)
{
    start();
    const auto times = [](const std::string& text, std::string_view part) {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            count++;
        return count;
    };
    const struct {
        const char* command;
        const char* outside; // where the picture would land, from the base directory
    } cases[] = {
        {"screenshot ../refused.jpg", "refused.tga"},
        {"scr_screenshot_png 1; scr_screenshot_jpeg 0; screenshot ../refused.png", "refused.tga"},
        {"scr_screenshot_name ../../numbered; screenshot", "numbered000000.tga"},
    };
    // Settings of one case stay in force for the next, so the order matters: the last runs with
    // PNG chosen. Its name is put after screenshots/, from where ../../ climbs out of the game
    // directory into the base, and there a stray TGA is looked for.
    for (const auto& c : cases) {
        const std::string printed = test::Console(c.command);
        EXPECT_EQ(times(printed, "nasty filename rejected"), 1) << printed;
        EXPECT_EQ(times(printed, "Unable to write"), 1) << printed;
        EXPECT_THAT(printed, testing::Not(HasSubstr("Wrote"))) << c.command;
        EXPECT_FALSE(game.base.exists(c.outside)) << c.command;
    }
}

class EnvironmentMap : public test::chamber_test_t {
protected:
    EnvironmentMap() { capture_test::RegisterOnce(); }

    // The chamber is the level that the client plays.
    scoped_value_t<client_status_t> connected{cl_static.state, ca_connected};
    // Being connected is not enough for a level to count as played: the sign-on must be complete
    // too, and SIGNONS - 1 is still refused.
    scoped_value_t<int> signed_on{cl_static.signon, SIGNONS};
};

TEST_F(EnvironmentMap, WritesTwelveFacesEachLookingItsOwnWay)
{
    // One box lies across each axis direction, in a colour of its own, so the middle of a face
    // shows which way it looks: red is towards +x, blue +y, white +z.
    enter("box 100 -60 -60  110 60 60  red\n"
          "box -110 -60 -60  -100 60 60  green\n"
          "box -60 100 -60  60 110 60  blue\n"
          "box -60 -110 -60  60 -100 60  yellow\n"
          "box -60 -60 150  60 60 160  white\n"
          "box -60 -60 -60  60 60 -50  black\n");
    look({0, 0, 0});
    EXPECT_THAT(test::Console("envmap sky 128"), testing::Not(HasSubstr("Unable to write")));

    // Twelve files, six directions: each view goes by two names, so rt and px are both red, ft and
    // ny both yellow.
    const struct {
        const char* suffix;
        color_t color;
    } faces[] = {
        {"rt", test::RED},   {"ft", test::YELLOW}, {"lf", test::GREEN}, {"bk", test::BLUE},
        {"up", test::WHITE}, {"dn", test::BLACK},  {"px", test::RED},   {"py", test::BLUE},
        {"nx", test::GREEN}, {"ny", test::YELLOW}, {"pz", test::WHITE}, {"nz", test::BLACK},
    };
    for (const auto& face : faces) {
        const std::string file = game / COM_Format("env/sky%s.tga", face.suffix);
        ASSERT_TRUE(game.exists(COM_Format("env/sky%s.tga", face.suffix))) << face.suffix;
        EXPECT_EQ(test::Shell("identify -format '%wx%h' '" + file + "'"), "128x128") << face.suffix;
        EXPECT_TRUE(IsNear(capture_test::FilePixel(file, 64, 64), face.color, 3)) << face.suffix;
    }
}

// While the next level is joined, or after the last was left, the scene still lists what that level drew, which the
// client frees as it joins the next: there is nothing to render.
TEST_F(EnvironmentMap, IsRefusedWhileNoLevelIsPlayed)
{
    // A scene with something to draw is set up first, so that the refusal has to come from the
    // client's state and not from an empty view.
    enter("box 100 -60 -60  110 60 60  red\n");
    look({0, 0, 0});
    const struct {
        client_status_t state;
        int signon;
    } cases[] = {{ca_connected, 1}, {ca_connected, SIGNONS - 1}, {ca_disconnected, 0}};
    for (const auto& c : cases) {
        cl_static.state = c.state;
        cl_static.signon = c.signon;
        EXPECT_THAT(test::Console("envmap gone 128"), HasSubstr("envmap: no level is shown")) << c.signon;
        EXPECT_FALSE(game.exists("env/gonert.tga")) << c.signon;
    }
}

} // namespace

namespace {

TEST_F(Screenshot, NumbersSkipWhatAnyFormatHasTaken)
{
    start();
    // Empty files will do, as the name alone takes the number. 000000 is taken by a TGA and 000001
    // by a JPEG, so the next shot is 000002 though no JPEG 000000 exists.
    game.write("screenshots/kv000000.tga", "");
    game.write("screenshots/kv000001.jpg", "");
    EXPECT_THAT(test::Console("screenshot"), HasSubstr("Wrote screenshots/kv000002.jpg"));
    EXPECT_THAT(test::Console("scr_screenshot_jpeg 0; scr_screenshot_png 1; screenshot"),
                HasSubstr("Wrote screenshots/kv000003.png"));
    // A new base name counts from 000000 again, and kv goes on after its own 000003. PNG is still
    // in force from the command before.
    EXPECT_THAT(
        test::Console("scr_screenshot_name other; screenshot; scr_screenshot_name kv; screenshot"),
        testing::AllOf(HasSubstr("Wrote screenshots/other000000.png"), HasSubstr("Wrote screenshots/kv000004.png")));
    // A shot under a name of its own uses up a number too; one refused for its extension does not.
    EXPECT_THAT(test::Console("screenshot named.tga; screenshot named.bmp; screenshot"),
                HasSubstr("Wrote screenshots/kv000006.png"));
}

} // namespace
