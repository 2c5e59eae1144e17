// Polygons that a client-side program builds in the world, seen in a real frame.
#include "compiler/compile.h"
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

// Counts within the 40 by 40 pixel square at the centre, 1600 pixels in all. The picture must be
// at least 40 pixels each way, as the indices are not checked against its size.
int RedPixelsNearTheMiddle(const image_t& picture)
{
    int count = 0;
    for (int y = picture.height / 2 - 20; y < picture.height / 2 + 20; y++)
        for (int x = picture.width / 2 - 20; x < picture.width / 2 + 20; x++) {
            const bgra_t pixel = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            // The comparison adds 1 or 0. Red must be strong and the other two channels weak, so
            // white or bright grey does not count.
            count += pixel.r > 200 && pixel.g < 60 && pixel.b < 60;
        }
    return count;
}

TEST(ClientProgramPolygons, ATriangleBuiltBeforeTheSceneIsDrawnInTheWorld)
{
    const zorvac::result_t compiled = zorvac::Compile({{"polygons.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    // Declared before the client, which is handed its address through the options, so the
    // directory outlives the client.
    const test::temp_dir_t userdir;
    // The folder has to match the name given to -game below, and the program must be there before
    // the client starts.
    userdir.write_bytes("polygons/csprogs.dat", compiled.program);

    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "polygons"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    // Shows that the program was loaded, so that a low count below points to the drawing.
    ASSERT_THAT(client.output(), testing::HasSubstr("CSZC csprogs.dat"));

    const image_t screen = client.screenshot("", "csqc_polygon");
    // More than 1200 of the 1600 pixels. At eye height the triangle reaches 36 units to either
    // side, 40 units ahead.
    EXPECT_GT(RedPixelsNearTheMiddle(screen), 40 * 40 * 3 / 4) << "the triangle covers the middle of the view";
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
