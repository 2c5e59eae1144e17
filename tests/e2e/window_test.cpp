// The window as a player handles it on a real X server: dragged to other sizes, hidden and shown again.
#include "core/text/string.h"
#include "support/client.h"
#include "support/process.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// The share of the pixels in a band along the top and right edges that are not black: a view still drawn at the
// window's old size leaves those edges of a window grown taller or wider cleared.
double LitShareOfFarEdges(const image_t& picture)
{
    size_t lit = 0, counted = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            if (y >= picture.height / 10 && x < picture.width - picture.width / 10)
                continue;
            const bgra_t& pixel = picture.at(x, y);
            lit += pixel.r + pixel.g + pixel.b > 30;
            counted++;
        }
    }
    return static_cast<double>(lit) / static_cast<double>(std::max<size_t>(counted, 1));
}

TEST(ClientWindow, TheViewFollowsTheWindowsSizeAndAHiddenWindowIsNotDrawn)
{
    test::client_options_t options;
    options.arguments = {"+vid_resizable", "1"};
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));

    const struct {
        int width, height;
    } sizes[] = {{1000, 101}, {333, 777}, {1, 1}, {1280, 720}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(COM_Format("%dx%d", size.width, size.height));
        client.xdotool(COM_Format("search --name Grimhollow windowsize --sync %%1 %d %d", size.width, size.height));
        client.wait_frames(2);
        const image_t picture = client.screenshot();
        EXPECT_EQ(picture.width, size.width);
        EXPECT_EQ(picture.height, size.height);
        if (size.width > 1) {
            EXPECT_GT(LitShareOfFarEdges(picture), 0.5);
        }
    }

    client.xdotool("search --name Grimhollow windowunmap --sync %1");
    client.wait_frames(2);
    EXPECT_THAT(client.run("screenshot hidden.png"), HasSubstr("no window is shown"));
    client.xdotool("search --name Grimhollow windowmap --sync %1");
    client.wait_frames(2);
    EXPECT_EQ(client.screenshot().width, 1280);
    EXPECT_EQ(client.quit(), 0);
}

// Xvfb's one mode is the size of its screen. A full-screen mode larger than any that the display has is the desktop's:
// the window covers the screen, which showed none of the picture while the window hung off it at the size asked for.
TEST(ClientWindow, AFullScreenModeLargerThanTheDisplayCoversTheScreen)
{
    test::client_options_t options;
    options.x_server = true;
    test::client_t client(options);
    EXPECT_THAT(client.run("vid_fullscreen 1; vid_width 4000; vid_height 3000; vid_restart"),
                HasSubstr("Video Mode: fullscreen 1280x720x32"));
    client.wait_frames(2);
    const std::string geometry =
        test::Shell("DISPLAY=" + client.x_display() + " xdotool search --name Grimhollow getwindowgeometry --shell");
    EXPECT_THAT(geometry,
                AllOf(HasSubstr("X=0\n"), HasSubstr("Y=0\n"), HasSubstr("WIDTH=1280\n"), HasSubstr("HEIGHT=720\n")));
    EXPECT_EQ(client.screenshot().width, 1280);
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
