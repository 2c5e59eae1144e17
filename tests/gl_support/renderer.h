// The renderer, running on real OpenGL in a hidden window, with a temporary game directory.
//
//     class Bloom : public test::renderer_test_t {};
//     TEST_F(Bloom, Glows) { start(); ...; EXPECT_TRUE(test::IsNear(pixel(8, 8), {255, 0, 0})); }
//
// gl_paranoid is on, and a GL error or a shader that fails to compile fails the test.
#pragma once

#include "core/memory.h"
#include "fs/images/image.h"
#include "platform/vid.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

void PrintTo(const bgra_t& pixel, std::ostream* out);

namespace test {

struct color_t {
    int r, g, b;
};

constexpr bgra_t Pixel(color_t color, int alpha = 255)
{
    return {uint8_t(color.b), uint8_t(color.g), uint8_t(color.r), uint8_t(alpha)};
}

image_t SolidImage(int width, int height, color_t color, int alpha = 255);
testing::AssertionResult IsNear(bgra_t pixel, color_t expected, int tolerance = 2);

inline constexpr gl_path_t all_gl_paths[] = {GLPATH_20, GLPATH_13, GLPATH_11};

struct renderer_options_t {
    gl_path_t path = GLPATH_20;
    int width = 64, height = 64;
    std::vector<std::string> command_line = {};
};

class renderer_test_t : public testing::Test {
protected:
    // Registers everything, so that cvars can be set before start(). They are back at their defaults for each test.
    renderer_test_t();
    ~renderer_test_t() override;

    // Opens the window and starts every module, closing first if need be. r_refresh then has an empty scene and a
    // view of the whole window, from the origin along +x with a field of view of 90 degrees.
    void start(const renderer_options_t& options = {});
    void stop();

    // Of the window, from the upper left.
    image_t screen() const;
    bgra_t pixel(int x, int y) const { return screen().at(x, y); }
    bgra_t center() const { return pixel(vid.width / 2, vid.height / 2); }
    // Writes the window as <name>.png into the directory that GRIMHOLLOW_TEST_PICTURES names, if it is set.
    void save_picture(const std::string& name) const;

    void write_image(const std::string& name, image_view_t image) const;

    game_dir_t game;
    bool expect_driver_complaints = false;

private:
    mem_pool_t* scene_pool = nullptr;
};

} // namespace test
