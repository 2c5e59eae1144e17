// A scene for picture tests: a bare room without light data, so that every face shows its texture's own colour.
#pragma once

#include "gl_support/scene.h"

namespace test {

inline constexpr color_t BLACK{0, 0, 0}, WHITE{255, 255, 255}, GREY{100, 100, 100};
inline constexpr color_t RED{200, 0, 0}, GREEN{0, 200, 0}, BLUE{0, 0, 200}, YELLOW{200, 200, 0};

// The textures "black", "white", "grey", "red", "green", "blue" and "yellow" are there for more shapes.
inline constexpr const char* GREY_ROOM = "room -256 -256 -64  256 256 192  grey\n";

class chamber_test_t : public scene_test_t {
protected:
    // A window of 256 by 192; at 128 units from the eye, a unit is a pixel.
    void open(gl_path_t path = GLPATH_20, const std::vector<std::string>& command_line = {});
    // Opens, and loads GREY_ROOM with these shapes in it. The eye is at the origin.
    void enter(const std::string& shapes = {}, gl_path_t path = GLPATH_20);

    // The pixel in which the last view shows that point of the world.
    bgra_t seen_at(vec3_t point) const;
    // Of the window's pixels that are not near this colour.
    int count_other_than(color_t color) const;
    // Renders, and saves the picture under the test's name and this one.
    void shoot(const std::string& name);
};

// The same on each render path.
class chamber_paths_test_t : public chamber_test_t, public testing::WithParamInterface<gl_path_t> {};

// The largest difference in any channel of any pixel.
int LargestDifference(const image_t& a, const image_t& b);

} // namespace test
