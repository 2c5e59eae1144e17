// One light drawn in different ways must come out the same: on a white floor on every render path, on the player's
// weapon as on any model, and in a water's reflection as where it is.
#include "core/cvar.h"
#include "gl_support/chamber.h"
#include "lighting/cvars.h"
#include "lighting/rtlight.h"
#include "writers/models.h"

using namespace test;

namespace {

// A way of drawing the light, as console lines, on a render path.
struct light_way_t {
    const char* name;
    gl_path_t path;
    std::vector<std::string> settings;
};

void PrintTo(const light_way_t& way, std::ostream* out)
{
    *out << way.name;
}

// The older paths put the falloff in textures: a 3D one, two 2D ones, or a 2D one and the vertices for z.
const light_way_t light_ways[] = {
    {"Shader", GLPATH_20, {}},
    {"VolumeTexture", GLPATH_13, {}},
    {"FlatTextures", GLPATH_11, {"r_shadow_texture3d 0"}},
    {"FlatTextureAndVertices", GLPATH_13, {"r_shadow_texture3d 0", "r_textureunits 2"}},
};

class LightOnTheFloor : public chamber_test_t, public testing::WithParamInterface<light_way_t> {
protected:
    LightOnTheFloor()
    {
        open(GetParam().path);
        Cvar_SetValueQuick(r_shadow_realtime_world, 1); // and so no light from the lightmaps
        for (const std::string& line : GetParam().settings)
            Console(line);
        load_map("room -256 -256 -64  256 256 192  white\n");
        Console("r_editlights_clear");
        look({0, 0, 64}, {90, 0, 0});
    }

    rtlight_t light;
};
INSTANTIATE_TEST_SUITE_P(Ways, LightOnTheFloor, testing::ValuesIn(light_ways),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(LightOnTheFloor, KeepsItsColourAndFallsOffAsOnTheShaderPath)
{
    // Ambient only, so that no angle comes into it: the floor shows 255 x colour x falloff. The light, of radius
    // 300, is just above the floor, where flat textures give the same falloff as round ones. At d radii that is
    // (1 - d') * 2 / (d' * d' + 1), at most 1, with d' = d * 16 / 15: zero from 15/16 of the radius.
    light_properties_t properties;
    properties.color = {0.5f, 0.25f, 0.125f};
    properties.shadow = false;
    properties.ambientscale = 1;
    properties.diffusescale = 0;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-200, 0, -63}, {}, 300), properties);
    r_refresh.scene.add_light(light);
    shoot("floor");

    const struct {
        float x, falloff;
    } points[] = {{-88, 1}, {-40, 0.6514f}, {0, 0.3837f}, {40, 0.1697f}, {64, 0.0652f}, {88, 0}};
    for (const auto& point : points) {
        const bgra_t seen = seen_at({point.x, 0, -64});
        const vec3_t expected = properties.color * (255 * point.falloff);
        EXPECT_NEAR(seen.r, expected.x, 3) << "at x = " << point.x;
        EXPECT_NEAR(seen.g, expected.y, 3) << "at x = " << point.x;
        EXPECT_NEAR(seen.b, expected.z, 3) << "at x = " << point.x;
    }
}

TEST_P(LightOnTheFloor, OfAVastRadiusFacesItAsOneOfALargeRadius)
{
    // Both hardly fall off over the room, so only the angle at which the floor faces the light counts. In the light's
    // space, where the vast one's radius is 1, the floor's points and normals come out tiny.
    light_properties_t properties;
    properties.color = {0.5f, 0.5f, 0.5f};
    properties.shadow = false;
    properties.ambientscale = 0;
    properties.diffusescale = 1;
    properties.specularscale = 0;
    std::vector<bgra_t> seen;
    for (const float radius : {3000.0f, 1e15f}) {
        r_refresh.scene.clear_lists();
        R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({0, 0, 150}, {}, radius), properties);
        r_refresh.scene.add_light(light);
        shoot("floor");
        seen.push_back(seen_at({0, 0, -64}));
    }
    EXPECT_GT(seen[0].g, 20);
    EXPECT_LT(seen[0].g, 200);
    EXPECT_NEAR(seen[1].g, seen[0].g, 3);
}

// The player's weapon is drawn in a depth range of its own, in front of everything; a light must still find it where
// it is, also when the lights are drawn into buffers of the whole picture first.
class TheWeapon : public chamber_test_t, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, TheWeapon, testing::Values("r_shadow_deferred 0", "r_shadow_deferred 1"));

TEST_P(TheWeapon, IsLitAsAnyModelThere)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    Console(GetParam());
    load_map(GREY_ROOM);
    Console("r_editlights_clear");
    game.write_bytes("cube.md3",
                     tools::WriteKYP3({.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "textures/white")}}));

    light_properties_t properties;
    properties.color = {1, 1, 1};
    properties.shadow = false;
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({16, -40, 24}, {}, 200), properties);

    std::vector<image_t> pictures;
    for (const uint32_t flags : {0u, RENDER_VIEWMODEL | RENDER_NOSELFSHADOW}) {
        r_refresh.scene.clear_lists();
        add_entity("cube.md3", {40, 0, 0}, {0, 30, 0}).flags |= flags;
        r_refresh.scene.add_light(light);
        look({0, 0, 0});
        render();
        pictures.push_back(screen());
    }
    EXPECT_GT(seen_at({32, 0, 0}).g, 40);
    EXPECT_LE(LargestDifference(pictures[0], pictures[1]), 2);
}

// A light that is all ambient, as the one that stands in for a map's ambient light under real-time lighting, lights
// every side of a model alike, and as brightly as the floor beside it: the sides that do not face it are not left dark.
class AmbientLight : public chamber_test_t {};

TEST_F(AmbientLight, LightsEverySideOfAModelAsTheFloor)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    load_map("room -256 -256 -64  256 256 192  white\n");
    Console("r_editlights_clear");
    game.write_bytes("cube.md3",
                     tools::WriteKYP3({.meshes = {tools::BoxMesh({-16, -16, -16}, {16, 16, 16}, "textures/white")}}));
    add_entity("cube.md3", {0, 0, -48});

    // So far reaching that it hardly falls off here: the floor shows 255 x colour.
    light_properties_t properties;
    properties.color = {0.25f, 0.25f, 0.25f};
    properties.shadow = false;
    properties.ambientscale = 1;
    properties.diffusescale = properties.specularscale = 0;
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({0, 0, 150}, {}, 60000), properties);
    r_refresh.scene.add_light(light);
    look({-60, 0, 40}, {45, 0, 0});
    shoot("cube");

    for (const vec3_t point : {vec3_t{-40, 40, -64}, vec3_t{0, 0, -32}, vec3_t{-16, 4, -48}})
        EXPECT_NEAR(seen_at(point).g, 64, 3) << "floor, top, side: at x = " << point.x;
}

// A model near the edge of the light's reach takes what little the falloff leaves there: the light's bounds are its
// radius, no less.
TEST_F(AmbientLight, ReachesAModelNearTheEdgeOfItsRadius)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    load_map("room -256 -256 -64  256 256 192  white\n");
    Console("r_editlights_clear");
    game.write_bytes("cube.md3",
                     tools::WriteKYP3({.meshes = {tools::BoxMesh({-8, -8, -8}, {8, 8, 8}, "textures/white")}}));
    add_entity("cube.md3", {0, 0, -56});

    light_properties_t properties;
    properties.color = {1, 1, 1};
    properties.shadow = false;
    properties.ambientscale = 1;
    properties.diffusescale = properties.specularscale = 0;
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-170, 0, -48}, {}, 200), properties);
    r_refresh.scene.add_light(light);
    look({-40, 0, 40}, {65, 0, 0});
    shoot("edge");

    // The top's middle is 170 units away, 0.85 of the radius: (1 - d') * 2 / (d' * d' + 1) with d' = 0.85 * 16 / 15.
    const float d = 0.85f * 16 / 15, falloff = (1 - d) * 2 / (d * d + 1);
    EXPECT_NEAR(seen_at({0, 0, -48}).g, 255 * falloff, 3);
}

// A water's views are cut at its plane, which tilts their near plane and with it the depths that the lights find the
// picture's points from.
class LightInTheWater : public chamber_test_t, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, LightInTheWater, testing::Values("r_shadow_deferred 0", "r_shadow_deferred 1"));

TEST_P(LightInTheWater, IsWhereTheWaterShowsTheWallsItLights)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    Console("r_shadow_shadowmapping 1");
    Console(GetParam());
    game.write("scripts/pool.shader", "textures/pool\n{\nkvwater 1 1 0 0  1 1 1  1 1 1  0\n{\nmap textures/black\n"
                                      "blendfunc add\n}\n}\n");
    load_z3_map("room -256 -256 -64  256 256 192  white\nmodel func_wall\nbox -256 -256 -40  256 256 -32  pool\nend");
    add_entity("*1");
    Console("r_editlights_clear; r_water 1");

    light_properties_t properties;
    properties.color = {0.5f, 0.5f, 0.5f};
    properties.shadow = false;
    properties.ambientscale = 1;
    properties.diffusescale = properties.specularscale = 0;
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({256, 0, 32}, {}, 120), properties);
    r_refresh.scene.add_light(light);
    look({0, 0, 16}, {15, 0, 0});
    shoot("wall");

    // Full in the light's middle, and on the way down its falloff.
    for (const float y : {0.0f, 40.0f, 80.0f}) {
        const bgra_t above = seen_at({256, y, 32});
        EXPECT_GT(above.r, 40) << "at y = " << y;
        EXPECT_NEAR(seen_at({256, y, -96}).r, above.r, 4) << "at y = " << y;
    }
}

} // namespace
