#include "gl_support/chamber.h"
#include "lighting/bake/charts.h"

using namespace test;

namespace {

class BakeCharts : public chamber_test_t {};

// With borders wider than a texture, no surface of two triangles finds room; each that fails must not leave an empty
// texture behind, as every texture is allocated and filled in full.
TEST_F(BakeCharts, SurfacesThatFindNoRoomLeaveNoEmptyTextures)
{
    open();
    const model_t& map = load_map(std::string(GREY_ROOM) + "box -32 -32 -64  32 32 0  red\n");
    const struct {
        int border, first_size, max_size;
    } cases[] = {
        {1000, 2001, 1024},
        {2, 64, 64},
    };
    for (const auto& c : cases) {
        const chart_layout_t layout =
            Mod_RebuildLighting_LayOutCharts(map, {1 / 8.0f, c.border, c.first_size, c.max_size});
        std::vector<int> charts_in(layout.texture_count);
        for (const chart_t& chart : layout.charts) {
            if (chart.size[0] > 0)
                charts_in.at(chart.texture)++;
        }
        for (int texture = 0; texture + 1 < layout.texture_count; texture++)
            EXPECT_GT(charts_in[texture], 0) << "border " << c.border << ", texture " << texture;
    }
}

} // namespace
