// The program's screen over the sample: settings kept in range, the centre print and the packet graph.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace {

using testing::HasSubstr;

// Window pixels in a box that `test` holds for.
template <typename Test>
int CountIn(const image_t& image, int left, int top, int right, int bottom, Test test)
{
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            n += test(image.at(x, y));
    return n;
}

int Sum(bgra_t p)
{
    return p.r + p.g + p.b;
}

// Pixels of a box that are much brighter in `after` than in `before`.
int Brightened(const image_t& before, const image_t& after, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++)
            n += Sum(after.at(x, y)) > Sum(before.at(x, y)) + 90;
    return n;
}

// Pixels of a box whose colour differs clearly between the two.
int Changed(const image_t& before, const image_t& after, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            const bgra_t a = before.at(x, y), b = after.at(x, y);
            n += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
        }
    return n;
}

int Brightness(const image_t& image, int left, int top, int right, int bottom)
{
    int sum = 0;
    CountIn(image, left, top, right, bottom, [&](bgra_t p) { return sum += Sum(p), false; });
    return sum / ((right - left) * (bottom - top));
}

// Bright pixels where the sample's lag picture (63 by 25, at 64, 0) stands, over a view tinted black.
int LagIconPixels(const image_t& shot)
{
    return CountIn(shot, 64, 0, 127, 25, [](bgra_t p) { return Sum(p) > 150; });
}

// Holds the process still for a moment: frames do not come, and neither do messages from a server in it.
void Freeze(int pid, std::chrono::milliseconds how_long)
{
    ::kill(pid, SIGSTOP);
    std::this_thread::sleep_for(how_long);
    ::kill(pid, SIGCONT);
}

// A window of 640 by 480 with a virtual screen of the same size, standing at the start of the sample.
class ScreenProgram : public testing::Test {
protected:
    test::client_t client;
};

TEST_F(ScreenProgram, SettingsAreKeptInRangeBeforeTheFrameIsDrawn)
{
    ASSERT_TRUE(client.play("map start"));
    const struct {
        const char *name, *set, *kept;
    } cases[] = {
        {"viewsize", "25", "30"},
        {"viewsize", "130", "120"},
        {"fov", "0.5", "1"},
        {"fov", "200", "170"},
        {"vid_conwidth", "100", "160"},
        {"vid_conheight", "480.5", "480.5"},
        {"vid_conheight", "30000", "24576"},
    };
    for (const auto& c : cases) {
        client.run(COM_Format("%s %s", c.name, c.set));
        client.wait_frames(2);
        EXPECT_THAT(client.run(c.name), HasSubstr(COM_Format("is \"%s\"", c.kept))) << c.name << " " << c.set;
    }
}

// Over a view tinted black, the inventory bar is the 24 rows above the status bar's 24 at the foot of the screen: the
// bars are 320 wide, in the middle of 640.
TEST_F(ScreenProgram, AViewsizeOf110TakesAwayTheInventoryAnd120TheStatusBar)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("v_cshift 0 0 0 255; r_drawviewmodel 0");
    const struct {
        const char* viewsize;
        bool inventory, status_bar;
    } cases[] = {
        {"100", true, true},
        {"110", false, true},
        {"120", false, false},
    };
    const auto lit = [](bgra_t p) { return Sum(p) > 60; };
    for (const auto& c : cases) {
        client.run(std::string("viewsize ") + c.viewsize);
        client.wait_frames(3);
        const image_t shot = client.screenshot();
        EXPECT_EQ(CountIn(shot, 160, 432, 480, 456, lit) > 400, c.inventory) << c.viewsize;
        EXPECT_EQ(CountIn(shot, 160, 456, 480, 480, lit) > 400, c.status_bar) << c.viewsize;
    }
}

TEST_F(ScreenProgram, ACentrePrintStandsAtAThirdOfTheScreenOrHigherWhenLong)
{
    ASSERT_TRUE(client.play("map start"));
    // The torches by the door and the clouds flicker and drift in the rows that are looked at, and on a loaded machine
    // enough time passes between two pictures to brighten a few pixels there: the view is tinted black, and the print
    // stands over it alone.
    client.run("v_cshift 0 0 0 255");
    const image_t before = client.screenshot();
    const auto text_in_line = [&](const image_t& picture, int top) {
        return Brightened(before, picture, 200, top, 440, top + 8);
    };

    // Four lines start at 35% of 480, six at 48.
    const image_t short_print =
        client.screenshot(R"(cprint "WWWWWWWW\nWWWWWWWW\nWWWWWWWW\nWWWWWWWW")", "ScreenProgram-cprint");
    EXPECT_GT(text_in_line(short_print, 168), 40);
    EXPECT_GT(text_in_line(short_print, 192), 40);
    EXPECT_LT(text_in_line(short_print, 48), 4);
    EXPECT_LT(text_in_line(short_print, 200), 4);

    const image_t long_print = client.screenshot(
        R"(cprint "WWWWWWWW\nWWWWWWWW\nWWWWWWWW\nWWWWWWWW\nWWWWWWWW\nWWWWWWWW")", "ScreenProgram-cprint-long");
    EXPECT_GT(text_in_line(long_print, 48), 40);
    EXPECT_GT(text_in_line(long_print, 88), 40);
    EXPECT_LT(text_in_line(long_print, 96), 4);
    EXPECT_LT(text_in_line(long_print, 168), 4);

    client.run("scr_centertime 0");
    EXPECT_LT(text_in_line(client.screenshot("cprint WWWWWWWW"), 168), 4) << "a print with no time to show";
}

TEST_F(ScreenProgram, ThePacketGraphDarkensItsCornerAndDrawsTheTraffic)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("viewsize 120; r_drawviewmodel 0");
    client.wait_frames(3);
    const image_t off = client.screenshot();
    client.run("shownetgraph 1");
    client.wait_frames(30);
    const image_t on = client.screenshot("", "ScreenProgram-netgraph");

    // Two graphs of 120 by 70, with two lines of text below, at the lower right above the info lines' room. Packets
    // of less than 1500 bytes draw their lines near the foot of the graph.
    const int top = 480 - 126, left = 640 - 242;
    EXPECT_LT(Brightness(on, left, top, 640, top + 60), Brightness(off, left, top, 640, top + 60) * 3 / 4);
    const auto red = [](bgra_t p) { return p.r > 150 && p.g < 80 && p.b < 80; };
    EXPECT_GT(CountIn(on, left, top + 60, 640, top + 72, red), CountIn(off, left, top + 60, 640, top + 72, red) + 40);
    EXPECT_GT(Brightened(off, on, left, top + 70, 640, top + 86), 40) << "the labels and the byte counts";
}

// The sample's brand picture is 48 by 48, its pause picture 99 by 25. The clouds, the flames and the husk by the door
// move until the pause, and the slower the machine the further, so the view is tinted black and the pictures stand
// over it alone.
TEST_F(ScreenProgram, TheBrandSitsWhereItsNumberSaysAndThePauseInTheMiddle)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("v_cshift 0 0 0 255; viewsize 120; r_drawviewmodel 0");
    client.wait_frames(3);
    const image_t before = client.screenshot();

    struct box_t {
        int left, top;
    };
    constexpr box_t bottom_left{0, 432}, bottom_right{592, 432}, top_centre{296, 0}, left_middle{0, 216};
    const struct {
        const char* value;
        std::vector<box_t> shown, empty;
    } cases[] = {
        {"1", {bottom_left}, {bottom_right, left_middle}},   {"3", {bottom_right}, {bottom_left, left_middle}},
        {"6.7", {top_centre}, {bottom_left, bottom_right}},  {"8", {left_middle}, {bottom_left, bottom_right}},
        {"9", {}, {bottom_left, bottom_right, left_middle}},
    };
    for (const auto& c : cases) {
        const image_t shot =
            client.screenshot(COM_Format("showbrand %s", c.value), COM_Format("ScreenProgram-brand%s", c.value));
        const auto changed = [&](box_t box) {
            return Changed(before, shot, box.left, box.top, box.left + 48, box.top + 48);
        };
        for (const box_t box : c.shown)
            EXPECT_GT(changed(box), 500) << c.value << " at " << box.left << "," << box.top;
        for (const box_t box : c.empty)
            EXPECT_LT(changed(box), 200) << c.value << " at " << box.left << "," << box.top;
    }
    client.run("showbrand 0");

    const auto middle = [&](const image_t& shot) { return Changed(before, shot, 270, 227, 369, 252); };
    client.run("pause");
    client.wait_frames(3);
    EXPECT_GT(middle(client.screenshot("", "ScreenProgram-pause")), 300);
    client.run("showpause 0");
    EXPECT_LT(middle(client.screenshot()), 40);
}

TEST_F(ScreenProgram, TheInfobarLineSitsAtTheFootOnADarkBand)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("viewsize 120; r_drawviewmodel 0");
    client.wait_frames(3);
    EXPECT_EQ(client.run("infobar hello"), "usage:\ninfobar expiretime \"string\"\n");
    const image_t before = client.screenshot();
    const image_t shown = client.screenshot("infobar 10 \"WWWWWWWWWWWWWWWW\"", "ScreenProgram-infobar");

    EXPECT_LT(Brightness(shown, 0, 472, 200, 480), Brightness(before, 0, 472, 200, 480) * 3 / 4);
    EXPECT_GT(Brightened(before, shown, 256, 472, 384, 480), 40);
    EXPECT_LT(Changed(before, shown, 0, 400, 640, 464), 400) << "above the band";
}

// The list is read as numbers with spaces between; a word that is not a number matches no frame, and a frame the demo
// never reaches writes nothing.
TEST_F(ScreenProgram, ATimedDemoTakesScreenshotsAtTheListedFramesOnly)
{
    ASSERT_TRUE(client.play("record timed start"));
    client.wait_frames(20);
    client.run("stop");

    client.run("timedemo_screenshotframelist \"  1 x 4 99999\"\ntimedemo timed");
    ASSERT_TRUE(client.wait_for(" fps, one-second"));
    std::vector<std::string> written;
    for (const auto& file : std::filesystem::directory_iterator(client.userdir / "ky1/timedemoscreenshots"))
        written.push_back(file.path().filename());
    std::ranges::sort(written);
    EXPECT_THAT(written, testing::ElementsAre("timed.dem000001.tga", "timed.dem000004.tga"));
}

// The client stops for a while, as when its first frames of a level compile their shaders: what the server sent
// meanwhile is read before the next frame is drawn, so no frame shows the lag picture, and nor does a screenshot
// taken before that reading, which draws the frame on the screen again.
TEST_F(ScreenProgram, ABusyClientShowsNoLagIconInItsScreenshots)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("v_cshift 0 0 0 255; viewsize 120; r_drawviewmodel 0");
    client.wait_frames(3);
    ASSERT_LT(LagIconPixels(client.screenshot()), 20);

    // The screenshot's lines are in place before the program goes on, and so run first thing.
    std::thread thaw(Freeze, client.process.pid(), std::chrono::milliseconds(800));
    const image_t shot = client.screenshot("", "ScreenProgram-busy");
    thaw.join();
    EXPECT_LT(LagIconPixels(shot), 20);
}

// A server that really falls silent: the picture shows within a few frames, and goes once messages come again.
TEST(ScreenProgramServer, TheLagIconShowsWhileTheServerIsSilent)
{
    test::server_t server({.arguments = {"+map", "start"}});
    test::client_t client;
    ASSERT_TRUE(client.play("connect " + server.address()));
    client.run("v_cshift 0 0 0 255; viewsize 120; r_drawviewmodel 0");
    client.wait_frames(5);
    EXPECT_LT(LagIconPixels(client.screenshot()), 20);

    ::kill(server.process.pid(), SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(1))
        client.wait_frames(1);
    const image_t silent = client.screenshot("", "ScreenProgram-silent");
    ::kill(server.process.pid(), SIGCONT);
    EXPECT_GT(LagIconPixels(silent), 100);

    client.wait_frames(10);
    EXPECT_LT(LagIconPixels(client.screenshot()), 20);
}

} // namespace
