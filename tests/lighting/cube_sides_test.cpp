// Which faces of a light's shadow cube a triangle, a box, a sphere or the view can reach.
#include "gl_support/chamber.h"
#include "lighting/rtlight.h"
#include "lighting/shadows/cube_sides.h"

using namespace test;

namespace {

constexpr int PX = 1, NX = 2, PY = 4, NY = 8, PZ = 16, NZ = 32;

TEST(CubeSides, OfTrianglesSpheresAndBoxes)
{
    const float bias = R_Shadow_BorderBias(512, 4);
    EXPECT_FLOAT_EQ(bias, 4.0f / 508);

    const struct {
        const char* what;
        triangle_t triangle;
        int sides;
    } triangles[] = {
        {"well within +x", {vec3_t{10, 0, 0}, {10, 1, 0}, {10, 0, 1}}, PX},
        {"across the +x/+y edge", {vec3_t{10, 9, 0}, {9, 10, 0}, {10, 10, 0.5f}}, PX | PY},
        {"round the light", {vec3_t{10, 1, 1}, {-10, -1, -1}, {1, 10, -10}}, 63},
        {"far down", {vec3_t{0, 0, -10}, {1, 0, -10}, {0, 1, -10}}, NZ},
    };
    for (const auto& row : triangles)
        EXPECT_EQ(R_Shadow_TriangleSideMask(row.triangle, bias), row.sides) << row.what;

    // Without a bias, a point on the plane x = y lies on neither side of it.
    EXPECT_EQ(R_Shadow_TriangleSideMask({vec3_t{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, 0), PX | PY);

    for (const vec3_t point : {vec3_t{5, 3, 1}, {-2, 7, 7.2f}, {0.5f, -0.4f, -9}, {1, 1, 1}}) {
        EXPECT_EQ(R_Shadow_TriangleSideMask({point, point, point}, bias), R_Shadow_SphereSideMask(point, 0, bias))
            << point.x << " " << point.y << " " << point.z;
    }
    EXPECT_EQ(R_Shadow_SphereSideMask({10, 0, 0}, 1, bias), PX);
    EXPECT_EQ(R_Shadow_SphereSideMask({10, 0, 0}, 11, bias), 63) << "the sphere holds the light";

    // Into a light at (100, 0, 0) of radius 10.
    const matrix4x4_t worldtolight =
        Matrix4x4_Invert_Simple(Matrix4x4_CreateFromOriginAnglesScale({100, 0, 0}, {}, 10));
    matrix4x4_t abs_worldtolight = worldtolight;
    Matrix4x4_Abs(abs_worldtolight);
    const struct {
        const char* what;
        box_t box;
        int sides;
    } boxes[] = {
        {"around the light", {{90, -5, -5}, {110, 5, 5}}, 63},
        {"beyond +x", {{150, -1, -1}, {160, 1, 1}}, PX},
        {"below", {{99, -1, -50}, {101, 1, -40}}, NZ},
        {"beside, over the -y/+z edge", {{99, -50, 40}, {101, -40, 50}}, NY | PZ},
        {"long, reaching over the plane x = y", {{150, -12, -1}, {160, 52, 1}}, PX | PY},
    };
    for (const auto& row : boxes)
        EXPECT_EQ(R_Shadow_BoxSideMask(row.box, worldtolight, abs_worldtolight, bias), row.sides) << row.what;
}

class ViewSides : public chamber_test_t {};

TEST_F(ViewSides, ALightBehindANarrowViewNeedsOnlyTheSideItLooksAlong)
{
    enter();
    look({0, 0, 0});
    r_refresh.view.frustum_x = r_refresh.view.frustum_y = 0.2f;
    render();

    rtlight_t light;
    light_properties_t properties;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-100, 0, 0}, {}, 1000), properties);
    EXPECT_EQ(R_Shadow_FrustumSideMask(light, 512, 4), PX);

    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({100, 0, 0}, {}, 1000), properties);
    EXPECT_EQ(R_Shadow_FrustumSideMask(light, 512, 4) & (NX | PX), NX | PX) << "the view passes through the light";
}

// The side of the light's cube through which it sees a point, as a map of sides of any size would draw it.
int SideSeen(const rtlight_t& light, const vec3_t& point)
{
    const vec3_t in_light = Matrix4x4_Transform(light.worldtolight, point), away = Abs(in_light);
    const int axis = away.x >= away.y && away.x >= away.z ? 0 : away.y >= away.z ? 1 : 2;
    return 1 << (2 * axis + (in_light[axis] < 0));
}

// However small the sides, even smaller than their two borders as a far light's cube may be, the mask keeps each side
// through which the light sees some point of the view.
TEST_F(ViewSides, KeepEverySideThroughWhichTheLightSeesTheViewHoweverSmall)
{
    enter();
    look({0, 0, 0});
    render();
    const render_view_t& view = r_refresh.view;
    std::vector<vec3_t> seen;
    for (float distance = 1; distance <= 1024; distance *= 2) {
        for (int across = -4; across <= 4; across++) {
            for (int up = -4; up <= 4; up++)
                seen.push_back(view.origin + view.forward * distance +
                               view.right * (across / 4.0f * view.frustum_x * distance) +
                               view.up * (up / 4.0f * view.frustum_y * distance));
        }
    }

    rtlight_t light;
    for (float x = -600; x <= 600; x += 100) {
        for (float y = -600; y <= 600; y += 100) {
            for (float z = -600; z <= 600; z += 100) {
                R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({x, y, z}, {}, 1000), {});
                int needed = 0;
                for (const vec3_t& point : seen)
                    needed |= SideSeen(light, point);
                for (const int size : {512, 16, 4, 2, 1}) {
                    const int missing = needed & ~R_Shadow_FrustumSideMask(light, size, 4);
                    EXPECT_EQ(missing, 0) << "light at " << x << " " << y << " " << z << ", sides of " << size;
                }
            }
        }
    }
}

} // namespace
