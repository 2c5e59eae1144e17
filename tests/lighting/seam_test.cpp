// A real-time light adds to every pixel whose depth its surface matches, so two surfaces at one depth would both be lit
// there. Where a patch rounds off a corner, it leaves the wall so gently that the two share their depths along the
// seam.
#include "core/cvar.h"
#include "gl_support/chamber.h"
#include "lighting/cvars.h"
#include "lighting/rtlight.h"

#include <algorithm>

using namespace test;

namespace {

// A rounded corner of 192 units each way, of the walls' own white.
constexpr const char* ROUNDED_CORNER = R"(world _format=z3bsp
room -640 -768 0  640 640 352  white
patch white 3 3  -640 448 0  -640 640 0  -448 640 0 \
                 -640 448 176  -640 640 176  -448 640 176 \
                 -640 448 352  -640 640 352  -448 640 352
)";

// Pixels more than half as bright again as both their neighbours in the row, in upright lines of two or more. (Where
// the patch meets the ceiling square on, a lone pixel may still be lit twice, as where any two faces cross.)
int BrightLinePixels(const image_t& picture)
{
    const auto bright = [&](int x, int y) {
        const auto g = [&](int at) { return picture.at(at, y).g; };
        return 2 * g(x) > 3 * std::max(g(x - 1), g(x + 1));
    };
    int count = 0;
    for (int y = 1; y + 1 < picture.height; y++)
        for (int x = 1; x + 1 < picture.width; x++)
            count += bright(x, y) && (bright(x, y - 1) || bright(x, y + 1));
    return count;
}

class PatchSeam : public chamber_test_t {};

TEST_F(PatchSeam, IsLitOnceUnderARealTimeLight)
{
    open();                       // for the chamber's textures
    start({GLPATH_20, 800, 600}); // the share of depths along the seam is about a pixel wide at this size
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    load_z3_map(ROUNDED_CORNER);
    Console("r_editlights_clear");

    // Ambient only, so that both surfaces take the same light whichever way they face.
    light_properties_t properties;
    properties.color = {0.4f, 0.4f, 0.4f};
    properties.shadow = false;
    properties.ambientscale = 1;
    properties.diffusescale = 0;
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({0, 0, 200}, {}, 4000), properties);
    r_refresh.scene.add_light(light);
    look({-96, -540, 46}, {0, 80, 0});
    shoot("corner");

    EXPECT_GT(seen_at({-256, 640, 200}).g, 60) << "the wall is lit";
    EXPECT_EQ(BrightLinePixels(screen()), 0);
}

} // namespace
