// What a client-side program draws of the world, seen in real frames and screenshots.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/paths.h"

#include <gmock/gmock.h>

namespace {

// A red triangle across the middle of the view, a little ahead of the eye, built before the scene is drawn.
constexpr const char* PROGRAM = R"(
include "defs/client.zc";
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    makevectors(view_angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("", DRAW_NORMAL);
    polygonvertex(ahead - v_right * 60 - v_up * 40, [0, 0, 0], [1, 0, 0], 1);
    polygonvertex(ahead + v_right * 60 - v_up * 40, [1, 0, 0], [1, 0, 0], 1);
    polygonvertex(ahead + v_up * 60, [0, 1, 0], [1, 0, 0], 1);
    polygonend();
    renderscene();
}
)";

// The engine's view, and with `autocvar_rear_view` a second view into the top left corner, looking back.
constexpr const char* TWO_VIEWS = R"(
include "defs/client.zc";
var autocvar_rear_view = 0;
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    if autocvar_rear_view {
        clearscene();
        setview(VIEW_SIZE, [width / 4, height / 4, 0]);
        setview(VIEW_ANGLES, view_angles + [0, 180, 0]);
        addentities(MASK_ENGINE | MASK_NORMAL);
        renderscene();
    }
}
)";

// After the main view: a magenta square on the HUD as the first thing drawn over it, then a fill, then a second view in
// the bottom right quarter, looking back, with a green triangle close in front of its camera.
constexpr const char* HUD_AND_SECOND_VIEW = R"(
include "defs/client.zc";
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn Corner(at: vector, color: vector)
{
    polygonvertex(at, [0, 0, 0], color, 1);
}
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    polygonbegin("", DRAW_NORMAL);
    Corner([40, 40, 0], [1, 0, 1]);
    Corner([100, 40, 0], [1, 0, 1]);
    Corner([100, 80, 0], [1, 0, 1]);
    Corner([40, 80, 0], [1, 0, 1]);
    polygonend();
    drawfill([200, 20, 0], [40, 20, 0], [0, 0, 1], 1, DRAW_NORMAL);

    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    setview(VIEW_RECTANGLE, [width / 2, height / 2, 0], [width / 2, height / 2, 0]);
    var angles = view_angles + [0, 180, 0];
    setview(VIEW_ANGLES, angles);
    makevectors(angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("", DRAW_NORMAL);
    Corner(ahead - v_right * 60 - v_up * 40, [0, 1, 0]);
    Corner(ahead + v_right * 60 - v_up * 40, [0, 1, 0]);
    Corner(ahead + v_up * 60, [0, 1, 0]);
    polygonend();
    renderscene();
}
)";

// The engine's view, and with `autocvar_overlay_pass` one more pass over it that draws no world and clears nothing.
constexpr const char* OVERLAY_PASS = R"(
include "defs/client.zc";
var autocvar_overlay_pass = 0;
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    if autocvar_overlay_pass {
        clearscene();
        setview(VIEW_DRAW_WORLD, 0);
        setview(VIEW_CLEAR_SCREEN, 0);
        renderscene();
    }
}
)";

// A textured square left stored at the end of every frame for the next one's view, and once a polygon left open.
constexpr const char* LEFT_FOR_THE_NEXT_FRAME = R"(
include "defs/client.zc";
var opened = false;
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
    clearscene();
    makevectors(view_angles);
    var ahead = player_origin + [0, 0, getstati(STAT_VIEWHEIGHT)] + v_forward * 40;
    polygonbegin("gfx/face1", DRAW_NORMAL);
    polygonvertex(ahead - v_right * 10 - v_up * 10, [0, 1, 0], [1, 1, 1], 1);
    polygonvertex(ahead + v_right * 10 - v_up * 10, [1, 1, 0], [1, 1, 1], 1);
    polygonvertex(ahead + v_right * 10 + v_up * 10, [1, 0, 0], [1, 1, 1], 1);
    polygonvertex(ahead - v_right * 10 + v_up * 10, [0, 0, 0], [1, 1, 1], 1);
    polygonend();
    if !opened {
        opened = true;
        polygonbegin("gfx/face2", DRAW_NORMAL);
    }
}
)";

// How far apart the two pictures are, on average over the colour channels (0 to 255) of the square of the screen from
// `from` to `to` of its width and height.
double DifferenceBetween(const image_t& a, const image_t& b, double from, double to)
{
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(a.height * from); y < static_cast<int>(a.height * to); y++)
        for (int x = static_cast<int>(a.width * from); x < static_cast<int>(a.width * to); x++) {
            const size_t i = static_cast<size_t>(y * a.width + x);
            sum += std::abs(a.pixels[i].r - b.pixels[i].r) + std::abs(a.pixels[i].g - b.pixels[i].g) +
                   std::abs(a.pixels[i].b - b.pixels[i].b);
            count += 3;
        }
    return sum / count;
}

// A client whose game is a mod with that client-side program.
test::client_options_t WithProgram(const test::temp_dir_t& userdir, const char* source)
{
    const zorvac::result_t compiled = zorvac::Compile({{"view.zc", source}}, {test::SourcePath("sample/scripts")});
    EXPECT_EQ(compiled.ErrorText(), "");
    userdir.write_bytes("mod/csprogs.dat", compiled.program);
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    return options;
}

// Of the square of side 40 around (x, y), counted from the top left.
int PixelsAround(const image_t& picture, int cx, int cy, bool (*matches)(bgra_t))
{
    int count = 0;
    for (int y = cy - 20; y < cy + 20; y++)
        for (int x = cx - 20; x < cx + 20; x++)
            count += matches(picture.pixels[static_cast<size_t>(y * picture.width + x)]);
    return count;
}

int RedPixelsNearTheMiddle(const image_t& picture)
{
    return PixelsAround(picture, picture.width / 2, picture.height / 2,
                        [](bgra_t pixel) { return pixel.r > 200 && pixel.g < 60 && pixel.b < 60; });
}

TEST(ClientProgramPolygons, ATriangleBuiltBeforeTheSceneIsDrawnInTheWorld)
{
    const test::temp_dir_t userdir;
    test::client_t client(WithProgram(userdir, PROGRAM));
    ASSERT_TRUE(client.play("map start"));
    ASSERT_THAT(client.output(), testing::HasSubstr("CSZC csprogs.dat"));

    const image_t screen = client.screenshot("", "csqc_polygon");
    EXPECT_GT(RedPixelsNearTheMiddle(screen), 40 * 40 * 3 / 4) << "the triangle covers the middle of the view";
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramViews, AScreenshotShowsTheMainViewOfAProgramThatAddsASecondCamera)
{
    const test::temp_dir_t userdir;
    test::client_t client(WithProgram(userdir, TWO_VIEWS));
    ASSERT_TRUE(client.play("map start"));
    // Paused, the level stands still between the two pictures, however long a busy machine takes over them. Running,
    // its own animation alone made the middle differ by 2.7 to 4.1 on a busy machine.
    ASSERT_TRUE(Contains(client.run("pause"), "paused the game") || client.wait_for("paused the game"));
    const image_t alone = client.screenshot("", "csqc_one_view");
    client.run("rear_view 1");
    client.wait_frames(3);
    const image_t with_rear = client.screenshot("", "csqc_rear_view");
    EXPECT_GT(DifferenceBetween(alone, with_rear, 0, 0.25), 10) << "the rear view is drawn into the corner";
    EXPECT_LT(DifferenceBetween(alone, with_rear, 1.0 / 3, 2.0 / 3), 4) << "the rear view changes only its corner";
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramViews, APassWithoutTheWorldLeavesTheWorldOfTheViewsBeforeIt)
{
    const test::temp_dir_t userdir;
    test::client_t client(WithProgram(userdir, OVERLAY_PASS));
    ASSERT_TRUE(client.play("map start"));
    ASSERT_TRUE(Contains(client.run("pause"), "paused the game") || client.wait_for("paused the game"));
    const image_t alone = client.screenshot("", "csqc_without_overlay");
    client.run("overlay_pass 1");
    client.wait_frames(3);
    const image_t with_overlay = client.screenshot("", "csqc_with_overlay");
    EXPECT_LT(DifferenceBetween(alone, with_overlay, 0, 1), 4) << "the empty pass over the view changes nothing";
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramPolygons, PolygonsLeftForTheNextFrameSurviveARendererRestart)
{
    const test::temp_dir_t userdir;
    test::client_t client(WithProgram(userdir, LEFT_FOR_THE_NEXT_FRAME));
    ASSERT_TRUE(client.play("map start"));
    for (int i = 0; i < 3; i++) {
        client.run("r_restart");
        client.wait_frames(2);
    }
    const image_t screen = client.screenshot("", "csqc_after_restart");
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(client.quit(), 0);
}

TEST(ClientProgramPolygons, HudPolygonsDrawOverTheViewAndSecondViewPolygonsIntoIt)
{
    const test::temp_dir_t userdir;
    test::client_t client(WithProgram(userdir, HUD_AND_SECOND_VIEW));
    ASSERT_TRUE(client.play("map start"));
    ASSERT_THAT(client.output(), testing::HasSubstr("CSZC csprogs.dat"));

    const image_t screen = client.screenshot("", "csqc_hud_polygon");
    ASSERT_EQ(screen.width, 640);
    constexpr int ALL = 40 * 40;
    EXPECT_EQ(PixelsAround(screen, 100, 80, [](bgra_t p) { return p.r > 200 && p.g < 60 && p.b > 200; }), ALL / 4)
        << "the HUD square ends at 100, 80: a quarter of the square around that corner";
    EXPECT_GT(PixelsAround(screen, 480, 360, [](bgra_t p) { return p.g > 200 && p.r < 60 && p.b < 60; }), ALL * 3 / 4)
        << "the triangle is in the middle of the second view";
    EXPECT_EQ(PixelsAround(screen, 320, 120, [](bgra_t p) { return p.g > 200 && p.r < 60 && p.b < 60; }), 0)
        << "and nowhere over the main view";
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
