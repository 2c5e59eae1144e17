/*
 * Sets up a small window and a bare room of plain colours, then measures what was drawn there. A
 * test opens or enters, renders through the base class, and then asks about the window's pixels.
 * Those questions read the window afresh, so the answers belong to the last render.
 */
#include "gl_support/chamber.h"

#include <algorithm>

namespace test {

void chamber_test_t::open(gl_path_t path, const std::vector<std::string>& command_line)
{
    start({path, 256, 192, command_line});
    const std::pair<const char*, color_t> textures[] = {{"black", BLACK},  {"white", WHITE}, {"grey", GREY},
                                                        {"red", RED},      {"green", GREEN}, {"blue", BLUE},
                                                        {"yellow", YELLOW}};
    for (const auto& [name, color] : textures)
        write_texture(name, color);
}

void chamber_test_t::enter(const std::string& shapes, gl_path_t path)
{
    open(path);
    load_map(GREY_ROOM + shapes);
}

bgra_t chamber_test_t::seen_at(vec3_t point) const
{
    const render_view_t& view = r_refresh.view;
    const vec3_t local = Matrix4x4_Transform(Matrix4x4_Invert_Simple(view.matrix), point);
    // Local x runs forward, y left and z up, but window x and y grow right and down. With
    // frustum_x 1 and frustum_y 0.75, local (128, 12, 12) gives x = 128 * (1 - 0.09375) = 116 and
    // y = 96 * (1 - 0.125) = 84.
    const int x = view.x + int(view.width / 2.0f * (1 - local.y / local.x / view.frustum_x));
    const int y = view.y + int(view.height / 2.0f * (1 - local.z / local.x / view.frustum_y));
    if (local.x <= 0 || x < 0 || x >= vid.width || y < 0 || y >= vid.height)
        throw std::out_of_range("the point is not in the window");
    return pixel(x, y);
}

int chamber_test_t::count_other_than(color_t color) const
{
    const image_t image = screen();
    return int(std::count_if(image.pixels.begin(), image.pixels.end(), [&](bgra_t pixel) {
        return std::max({std::abs(pixel.r - color.r), std::abs(pixel.g - color.g), std::abs(pixel.b - color.b)}) > 2;
    }));
}

void chamber_test_t::shoot(const std::string& name)
{
    render();
    const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    // A parameterized suite is named "Prefix/Suite", and its slash would name a directory. Without
    // a slash, npos + 1 is 0 and keeps the whole name.
    save_picture(COM_Format("%s-%s-%d", suite.substr(suite.find('/') + 1).c_str(), name.c_str(), vid.glpath));
}

// Runs over the pixels of a, so b must have at least as many.
int LargestDifference(const image_t& a, const image_t& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) {
        const bgra_t p = a.pixels[i], q = b.pixels[i];
        largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
    return largest;
}

} // namespace test
