// What the window of the program on an X server makes of 2D drawn over the level: the picture's own values are mixed
// as they stand, not as light.
#include "support/client.h"
#include "support/pictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct channels_t {
    double r, g, b;
};

channels_t Mixed(const bgra_t& under, const channels_t& over, double opacity)
{
    return {under.r + (over.r - under.r) * opacity, under.g + (over.g - under.g) * opacity,
            under.b + (over.b - under.b) * opacity};
}

bool Near(const bgra_t& seen, const channels_t& wanted)
{
    return std::abs(seen.r - wanted.r) <= 3 && std::abs(seen.g - wanted.g) <= 3 && std::abs(seen.b - wanted.b) <= 3;
}

// The share of the pixels of the area, of those of `under` not too dark to tell, for which `holds`. Flames and water
// move between two pictures, so not every pixel can agree.
double Share(const image_t& under, test::area_t area, const std::function<bool(int x, int y)>& holds)
{
    int told = 0, agreeing = 0;
    for (int y = area.top; y < area.top + area.height; y++) {
        for (int x = area.left; x < area.left + area.width; x++) {
            const bgra_t& pixel = under.at(x, y);
            if (pixel.r + pixel.g + pixel.b < 60)
                continue;
            told++;
            agreeing += holds(x, y);
        }
    }
    return told > 1000 ? double(agreeing) / told : 0;
}

// Black at half opacity over a grey of 0.5 gives 0.25 here; mixed as light and written back it would be 0.36.
TEST(WindowBlends, MenuTintAndConsoleMixThePicturesOwnValues)
{
    test::client_options_t options;
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    // Only what is drawn over the level is left to change between the pictures.
    client.run("r_fullbright 1; r_drawviewmodel 0; viewsize 120; crosshair 0; clear");

    for (const char* postprocess : {"r_glsl_postprocess 0", "r_glsl_postprocess 1"}) {
        SCOPED_TRACE(postprocess);
        const image_t level = client.screenshot(postprocess);
        const test::area_t whole{0, 0, level.width, level.height};

        // The menu's rows and pictures are in the middle: the left quarter shows the darkening alone.
        const image_t menu = client.screenshot("menu_main", "window_blends_menu");
        client.run("togglemenu");
        EXPECT_GT(Share(level, {0, 0, level.width / 4, level.height},
                        [&](int x, int y) { return Near(menu.at(x, y), Mixed(level.at(x, y), {}, 0.5)); }),
                  0.9);

        // A screenshot draws again the scene last built, which takes in the tint only at the next frame.
        client.run("v_cshift 255 0 0 128");
        const image_t tinted = client.screenshot("", "window_blends_tint");
        client.run("v_cshift 0 0 0 0");
        EXPECT_GT(Share(level, whole,
                        [&](int x, int y) {
                            return Near(tinted.at(x, y), Mixed(level.at(x, y), {255, 0, 0}, 128.0 / 255));
                        }),
                  0.9);
    }

    // The console's picture at half opacity comes out as the mean of the level and of the picture drawn whole, right of
    // the lines that it holds.
    const image_t level = client.screenshot();
    const image_t console = client.screenshot("toggleconsole", "window_blends_console");
    const image_t half = client.screenshot("scr_conalpha 0.5", "window_blends_console_half");
    EXPECT_GT(Share(level, {level.width / 2, 0, level.width / 2, level.height / 3},
                    [&](int x, int y) {
                        const bgra_t& drawn = console.at(x, y);
                        return Near(half.at(x, y),
                                    Mixed(level.at(x, y), {double(drawn.r), double(drawn.g), double(drawn.b)}, 0.5));
                    }),
              0.9);
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
