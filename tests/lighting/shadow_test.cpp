// Real-time lights in a room: where their shadows fall, and which pixels they may touch.
#include "core/cvar.h"
#include "core/scope.h"
#include "gl_support/chamber.h"
#include "lighting/cvars.h"
#include "lighting/passes/render_mode.h"
#include "lighting/rtlight.h"
#include "lighting/shadows/volume.h"
#include "lighting/world/world_lights.h"
#include "models/shadow_mesh.h"
#include "platform/gl.h"
#include "render/hooks.h"
#include "writers/models.h"

using namespace test;

namespace {

// The eye looks down on the floor from 128 units, so a unit of floor is a pixel.
constexpr vec3_t ABOVE_FLOOR{0, 0, 64};
// The light stands low to the west of a pillar that reaches the ceiling.
constexpr const char* PILLAR = "box -120 -24 -64  -100 24 192  white\n";
constexpr vec3_t BEHIND_PILLAR{0, 0, -64}, BESIDE_SHADOW{0, 100, -64};
// Near the top edge of the picture, where a buffer read at the wrong scale shows the least of the view.
constexpr vec3_t FAR_BESIDE_SHADOW{80, 110, -64};

// A way of drawing the same light, as console lines, on a render path.
struct shadow_way_t {
    const char* name;
    gl_path_t path;
    std::vector<std::string> settings;
    std::vector<std::string> command_line = {};
};

void PrintTo(const shadow_way_t& way, std::ostream* out)
{
    *out << way.name;
}

class Pillar : public chamber_test_t, public testing::WithParamInterface<shadow_way_t> {
protected:
    Pillar()
    {
        open(GetParam().path, GetParam().command_line);
        Cvar_SetValueQuick(r_shadow_realtime_world, 1);
        for (const std::string& line : GetParam().settings)
            Console(line);
        write_light("-200 0 0 600 4 4 4 0\n");
        load_map(GREY_ROOM + std::string(PILLAR));
        // A map of the same name keeps the lights of the last test.
        Console("r_editlights_reload");
        look(ABOVE_FLOOR, {90, 0, 0});
    }

    void write_light(const std::string& line) { game.write("maps/test.rtlights", line); }
};

const shadow_way_t shadow_ways[] = {
    {"Compiled", GLPATH_20, {}},
    {"Uncompiled", GLPATH_20, {"r_shadow_realtime_world_compile 0"}},
    {"TwoSidedStencil", GLPATH_20, {"gl_ext_separatestencil 0"}},
    {"OneSidedStencil", GLPATH_20, {"gl_ext_separatestencil 0", "gl_ext_stenciltwoside 0"}},
    {"UncompiledShadowMap", GLPATH_20, {"r_shadow_realtime_world_compile 0", "r_shadow_shadowmapping 1"}},
    {"ShadowMap", GLPATH_20, {"r_shadow_shadowmapping 1"}},
    {"ShadowMap2D", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 0"}},
    {"ShadowMapRect", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 1"}},
    {"ShadowMapCube", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 2"}},
    // Sides too small for their border are made large enough to keep it.
    {"ShadowMapSmallerThanItsBorder",
     GLPATH_20,
     {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_bordersize 16", "r_shadow_shadowmapping_maxsize 8"}},
    {"ShadowMapOfNoSize",
     GLPATH_20,
     {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_bordersize 16", "r_shadow_shadowmapping_maxsize 0"}},
    {"Deferred", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_deferred 1"}},
    // A driver that stores textures only in powers of two pads an atlas of any other size.
    {"ShadowMap2DPadded",
     GLPATH_20,
     {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 0", "r_shadow_shadowmapping_maxsize 300"},
     {"-notexturenonpoweroftwo"}},
    {"ShadowMapCubePadded",
     GLPATH_20,
     {"r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 2", "r_shadow_shadowmapping_maxsize 300"},
     {"-notexturenonpoweroftwo"}},
    // Its buffers are padded likewise.
    {"DeferredPadded", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_deferred 1"}, {"-notexturenonpoweroftwo"}},
    // Without cube textures the atlas is found without its cube of sides.
    {"ShadowMapWithoutCubeMaps", GLPATH_20, {"r_shadow_shadowmapping 1"}, {"-nocubemap"}},
    {"Combiners", GLPATH_13, {}},
    {"FixedFunction", GLPATH_11, {}},
    // The other ways of the older paths to give the light its falloff.
    {"FalloffInTheVertices", GLPATH_13, {"r_textureunits 1"}},
    {"FalloffIn2DAndVertices", GLPATH_13, {"r_shadow_texture3d 0", "r_textureunits 2"}},
    {"FalloffIn2DAnd1D", GLPATH_11, {"r_shadow_texture3d 0"}},
    // The casters face away from the light, behind what faces it.
    {"BackSideCasting", GLPATH_20, {"r_shadow_frontsidecasting 0"}},
    {"BackSideCastingShadowMap", GLPATH_20, {"r_shadow_frontsidecasting 0", "r_shadow_shadowmapping 1"}},
    {"BackSideCastingUncompiled",
     GLPATH_20,
     {"r_shadow_frontsidecasting 0", "r_shadow_realtime_world_compile 0", "r_shadow_realtime_dlight_svbspculling 1"}},
};
INSTANTIATE_TEST_SUITE_P(Ways, Pillar, testing::ValuesIn(shadow_ways),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Pillar, TheFloorBehindItIsDarkUnlessTheLightCastsNoShadow)
{
    shoot(std::string("shadow-") + GetParam().name);
    EXPECT_TRUE(IsNear(seen_at(BEHIND_PILLAR), BLACK, 8));
    EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40);
    EXPECT_GT(seen_at(FAR_BESIDE_SHADOW).g, 40);

    write_light("!-200 0 0 600 4 4 4 0\n");
    Console("r_editlights_reload");
    shoot(std::string("noshadow-") + GetParam().name);
    EXPECT_GT(seen_at(BEHIND_PILLAR).g, 40);
    EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40);

    // Nor while world lights are told to cast none.
    write_light("-200 0 0 600 4 4 4 0\n");
    Console("r_editlights_reload; r_shadow_realtime_world_shadows 0");
    shoot(std::string("worldnoshadow-") + GetParam().name);
    Console("r_shadow_realtime_world_shadows 1");
    EXPECT_GT(seen_at(BEHIND_PILLAR).g, 40);
}

// A shadow map's near plane at or beyond the light's radius of 600, or behind the light, leaves no room for a caster:
// what the light reaches is lit, not all in shadow.
TEST_P(Pillar, IsLitWhereTheShadowMapsNearPlaneLeavesItNoDepth)
{
    for (const char* near_clip : {"600", "700", "-5", "nan"}) {
        Console(std::string("r_shadow_shadowmapping_nearclip ") + near_clip);
        shoot(std::string("nearclip-") + GetParam().name);
        EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40) << near_clip;
        EXPECT_GT(seen_at(FAR_BESIDE_SHADOW).g, 40) << near_clip;
    }
    Console("r_shadow_shadowmapping_nearclip 1");
}

// A volume thrown no number of units far, or endlessly far, is none: the light still lights what is beside the pillar.
TEST_P(Pillar, IsLitBesideItWhenShadowsAreThrownNoNumberOfUnitsFar)
{
    for (const char* distance : {"nan", "inf"}) {
        Console(std::string("r_shadow_projectdistance ") + distance);
        // Compiled anew, at this distance.
        Console("r_editlights_reload");
        shoot(std::string(distance) + "projection-" + GetParam().name);
        Console("r_shadow_projectdistance 0");
        EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40) << distance;
        EXPECT_GT(seen_at(FAR_BESIDE_SHADOW).g, 40) << distance;
    }
}

// A light that reaches far beyond the room, by its radius or by the radius scale, lights and shadows it as one that
// reaches just past its walls; one of a radius of no number lights nothing.
TEST_P(Pillar, ShadowsAndLightsHoweverFarItReaches)
{
    const struct {
        const char *radius, *scale;
    } cases[] = {
        {"1e6", "1"}, {"1e30", "1"}, {"3e38", "1"}, {"inf", "1"}, {"600", "1e30"}, {"600", "inf"},
    };
    for (const auto& c : cases) {
        write_light(std::string("-200 0 0 ") + c.radius + " 4 4 4 0\n");
        Console(std::string("r_shadow_lightradiusscale ") + c.scale + "; r_editlights_reload");
        shoot(std::string("radius-") + GetParam().name);
        Console("r_shadow_lightradiusscale 1");
        EXPECT_TRUE(IsNear(seen_at(BEHIND_PILLAR), BLACK, 8)) << c.radius << " " << c.scale;
        EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40) << c.radius << " " << c.scale;
        EXPECT_GT(seen_at(FAR_BESIDE_SHADOW).g, 40) << c.radius << " " << c.scale;
    }
    write_light("-200 0 0 nan 4 4 4 0\n");
    Console("r_editlights_reload");
    shoot(std::string("nanradius-") + GetParam().name);
    EXPECT_EQ(count_other_than(BLACK), 0);
}

// A light's space may be a mirror image of the world's, here by a negative radius scale; its shadow-map sides and its
// box in the buffers of deferred lighting then wind the other way.
class MirroredLight : public Pillar {};
const shadow_way_t mirrored_ways[] = {
    {"ShadowMap2D",
     GLPATH_20,
     {"r_shadow_realtime_world_compile 0", "r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 0"}},
    {"ShadowMapCube",
     GLPATH_20,
     {"r_shadow_realtime_world_compile 0", "r_shadow_shadowmapping 1", "r_shadow_shadowmapping_texturetype 2"}},
    {"Deferred", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_deferred 1"}},
};
INSTANTIATE_TEST_SUITE_P(Ways, MirroredLight, testing::ValuesIn(mirrored_ways),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MirroredLight, ShadowsAndLightsAsAnyOther)
{
    Console("r_shadow_lightradiusscale -1; r_editlights_reload");
    shoot(std::string("mirrored-") + GetParam().name);
    Console("r_shadow_lightradiusscale 1; r_editlights_reload");
    EXPECT_TRUE(IsNear(seen_at(BEHIND_PILLAR), BLACK, 8));
    EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40);
    EXPECT_GT(seen_at(FAR_BESIDE_SHADOW).g, 40);
}

// The debug view of the shadow volumes lies over the finished scene, also under deferred lighting, whose lights are
// drawn before the scene. A light compiled for a shadow map keeps no volumes, so those are built each frame.
class ShownShadowVolumes : public Pillar {};
const shadow_way_t shown_volume_ways[] = {
    {"Stencil", GLPATH_20, {}},
    {"ShadowMap", GLPATH_20, {"r_shadow_realtime_world_compile 0", "r_shadow_shadowmapping 1"}},
    {"Deferred", GLPATH_20, {"r_shadow_realtime_world_compile 0", "r_shadow_shadowmapping 1", "r_shadow_deferred 1"}},
};
INSTANTIATE_TEST_SUITE_P(Ways, ShownShadowVolumes, testing::ValuesIn(shown_volume_ways),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShownShadowVolumes, TintTheFloorSeenThroughThem)
{
    shoot(std::string("plain-") + GetParam().name);
    const bgra_t plain = seen_at(BESIDE_SHADOW);
    Console("r_showshadowvolumes 1");
    shoot(std::string("volumes-") + GetParam().name);
    Console("r_showshadowvolumes 0");
    // The eye is in the pillar's shadow, of which a side lies between it and the lit floor. Each face adds a tenth of
    // full blue.
    const bgra_t shown = seen_at(BESIDE_SHADOW);
    EXPECT_GE(shown.b - plain.b, 25) << testing::PrintToString(shown);
    EXPECT_EQ(shown.r, plain.r);
}

// A world light of a switched style is as bright as the style is now, and dark while it is off.
class StyledLight : public Pillar {};
INSTANTIATE_TEST_SUITE_P(Ways, StyledLight, testing::ValuesIn(std::span(shadow_ways).first(1)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StyledLight, ShinesAsTheStyleIsNow)
{
    write_light("-200 0 0 600 2 2 2 5\n");
    Console("r_editlights_reload");
    auto& style = r_refresh.scene.rtlightstyle_values[5];
    const scoped_value_t restore(style, style);
    style = 1;
    shoot("style-on");
    const int on = seen_at(BESIDE_SHADOW).g;
    ASSERT_GT(on, 40);
    for (const float value : {0.5f, 0.0f}) {
        style = value;
        shoot("style-dimmed");
        EXPECT_NEAR(seen_at(BESIDE_SHADOW).g, value * on, 3) << value;
    }
}

// A post on the diagonal between two sides of the light's cube: its shadow runs along the seam of the two.
class SeamPost : public Pillar {};
// Sides of a few pixels blur a shadow this narrow away.
INSTANTIATE_TEST_SUITE_P(Ways, SeamPost, testing::ValuesIn(std::span(shadow_ways).first(9)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SeamPost, ShadowsAlongTheSeamOfTwoSides)
{
    load_map(GREY_ROOM + std::string("box -156 44  -64  -144 56 192  white\n"));
    Console("r_editlights_reload");
    shoot(std::string("seam-") + GetParam().name);
    for (const vec3_t along : {vec3_t{-90, 110, -64}, vec3_t{-82, 118, -64}, vec3_t{-94, 106, -64}})
        EXPECT_TRUE(IsNear(seen_at(along), BLACK, 8)) << along.x << " " << along.y;
    EXPECT_GT(seen_at({-80, 60, -64}).g, 40);
}

// The light stands right beside the pillar, which hides the whole floor below the eye from it.
class BesidePillar : public Pillar {};
INSTANTIATE_TEST_SUITE_P(Ways, BesidePillar, testing::ValuesIn(std::span(shadow_ways).first(4)),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BesidePillar, ShadowsAllThatTheLightReaches)
{
    write_light("-125 0 0 600 4 4 4 0\n");
    Console("r_editlights_reload");
    shoot(std::string("beside-") + GetParam().name);
    EXPECT_EQ(count_other_than(BLACK), 0);
}

// Surfaces hidden wholly from a light: a block on the floor under a table, and the floor of a sealed room beside the
// light's. Culling what the light cannot see, by the shadow-volume tree or by the map's visibility, may leave them out
// only while the light casts shadows; a light without them shines through the table and the wall alike.
class HiddenSurface : public chamber_test_t, public testing::WithParamInterface<shadow_way_t> {
protected:
    void enter_map(const std::string& source, vec3_t eye)
    {
        open(GetParam().path);
        Cvar_SetValueQuick(r_shadow_realtime_world, 1);
        for (const std::string& line : GetParam().settings)
            Console(line);
        load_map(source);
        look(eye, {90, 0, 0});
    }

    void light(const char* line)
    {
        game.write("maps/test.rtlights", line);
        Console("r_editlights_reload");
        shoot(GetParam().name);
    }

    // So does one that may cast them while world lights are told to cast none, and it is dark there again after.
    void expect_lit_only_without_world_shadows(const vec3_t& point)
    {
        Console("r_shadow_realtime_world_shadows 0");
        shoot(GetParam().name);
        EXPECT_GT(seen_at(point).g, 40) << "without world shadows";
        Console("r_shadow_realtime_world_shadows 1");
        shoot(GetParam().name);
        EXPECT_TRUE(IsNear(seen_at(point), BLACK, 8)) << "with world shadows again";
    }
};
INSTANTIATE_TEST_SUITE_P(Ways, HiddenSurface,
                         testing::Values(shadow_way_t{"Compiled", GLPATH_20, {}},
                                         shadow_way_t{"Uncompiled",
                                                      GLPATH_20,
                                                      {"r_shadow_realtime_world_compile 0",
                                                       "r_shadow_realtime_dlight_svbspculling 1"}},
                                         shadow_way_t{"ShadowMap", GLPATH_20, {"r_shadow_shadowmapping 1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(HiddenSurface, UnderATableIsLitByALightWithoutShadows)
{
    const vec3_t block_top{-32, 0, -56};
    enter_map(GREY_ROOM + std::string("box -75 -40 -40  0 40 -36  white\nbox -40 -8 -64  -24 8 -56  white\n"),
              block_top + vec3_t{0, 0, 10});

    light("-200 0 100 600 4 4 4 0\n");
    EXPECT_TRUE(IsNear(seen_at(block_top), BLACK, 8));
    expect_lit_only_without_world_shadows(block_top);
    light("!-200 0 100 600 4 4 4 0\n");
    EXPECT_GT(seen_at(block_top).g, 40);
}

// No leaf of the eye's room is in sight of the light's, so the map's visibility leaves the whole room out.
TEST_P(HiddenSurface, InAnotherRoomIsLitByALightWithoutShadows)
{
    const vec3_t floor{-160, 0, -64};
    enter_map(GREY_ROOM + std::string("room -700 -100 -64  -400 100 100  grey\n"), floor + vec3_t{0, 0, 64});

    light("-550 0 0 900 4 4 4 0\n");
    EXPECT_TRUE(IsNear(seen_at(floor), BLACK, 8));
    expect_lit_only_without_world_shadows(floor);
    light("!-550 0 0 900 4 4 4 0\n");
    EXPECT_GT(seen_at(floor).g, 40);
}

// A plate on the floor south of the eye is a monitor whose camera looks down on the lit floor to the north. Its view is
// drawn apart from the window, and the light's passes must come back to it from their own frame buffers.
class MonitorLight : public chamber_test_t, public testing::WithParamInterface<shadow_way_t> {};

INSTANTIATE_TEST_SUITE_P(
    Ways, MonitorLight,
    testing::Values(shadow_way_t{"Stencil", GLPATH_20, {}},
                    shadow_way_t{"ShadowMap", GLPATH_20, {"r_shadow_shadowmapping 1"}},
                    shadow_way_t{"Deferred", GLPATH_20, {"r_shadow_shadowmapping 1", "r_shadow_deferred 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(MonitorLight, TheCameraSeesTheFloorLit)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    for (const std::string& line : GetParam().settings)
        Console(line);
    game.write("maps/test3.rtlights", "-200 0 0 600 4 4 4 0\n");
    game.write("scripts/monitor.shader", "textures/monitor\n{\nkvcamera\n{\nmap textures/black\nblendfunc add\n}\n}\n");
    load_z3_map(GREY_ROOM + std::string(PILLAR) + "model func_wall\nbox 24 -96 -64  72 -48 -62  monitor\nend");
    Console("r_editlights_reload");
    add_entity("*1").entity_number = FIRST_SCRIPT_ENTITY_NUMBER + 1;
    render_hooks.transform_view = [](int, matrix4x4_t& view, plane_t&, vec3_t&) {
        view = Matrix4x4_CreateFromOriginAnglesScale({0, 100, 0}, {90, 0, 0});
    };
    Console("r_water 1");
    look(ABOVE_FLOOR, {90, 0, 0});
    shoot(std::string("monitor-") + GetParam().name);

    EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40);
    EXPECT_GT(seen_at({48, -72, -62}).g, 40);
}

// Which triangles of the world each side of a compiled light's map draws depends on how far its border widens it.
class CompiledSides : public chamber_test_t {
protected:
    CompiledSides()
    {
        open();
        Cvar_SetValueQuick(r_shadow_realtime_world, 1);
        Console("r_shadow_shadowmapping 1");
        Console("r_shadow_shadowmapping_bordersize 0");
        game.write("maps/test.rtlights", "-200 0 0 600 4 4 4 0\n");
        // A block just off the diagonal between the light's +x and +y sides, which only a border reaches over.
        load_map(GREY_ROOM + std::string(PILLAR) + "box -151 46 -1  -149 48 1  white\n");
        Console("r_editlights_reload");
        look(ABOVE_FLOOR, {90, 0, 0});
    }
    // Of the light's world shadow, side by side.
    std::array<int, 6> side_totals()
    {
        render();
        std::array<int, 6> totals{};
        R_Shadow_ForEachActiveWorldLight([&](rtlight_t& light) {
            EXPECT_TRUE(light.compiled);
            if (light.static_shadowmapmeshes)
                totals = light.static_shadowmapmeshes->side_totals;
        });
        return totals;
    }
};

TEST_F(CompiledSides, AreChosenAgainWhenTheBorderChanges)
{
    const std::array<int, 6> without_border = side_totals();
    Console("r_shadow_shadowmapping_bordersize 16");
    const std::array<int, 6> after_the_change = side_totals();
    Console("r_editlights_reload");
    const std::array<int, 6> compiled_afresh = side_totals();

    EXPECT_NE(without_border, compiled_afresh);
    EXPECT_EQ(after_the_change, compiled_afresh);
}

// The eye above the floor is inside the pillar's shadow, so the volumes must be right from within.
class MovingPillar : public chamber_paths_test_t {
protected:
    MovingPillar()
    {
        open(GetParam());
        Cvar_SetValueQuick(r_shadow_realtime_world, 1); // without world lights the map is dark
        load_map(GREY_ROOM + std::string("model func_wall\n") + PILLAR + "end\n");
        Console("r_editlights_clear");
        add_entity("*1");
        look(ABOVE_FLOOR, {90, 0, 0});
        set_light(true);
        r_refresh.scene.add_light(light);
    }

    void set_light(bool shadow)
    {
        light_properties_t properties;
        properties.color = vec3_t::all(4);
        properties.shadow = shadow;
        R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-200, 0, 0}, {}, 600), properties);
    }

    rtlight_t light;
};
INSTANTIATE_TEST_SUITE_P(Paths, MovingPillar, testing::ValuesIn(all_gl_paths));

TEST_P(MovingPillar, ADynamicLightIsShadowedByAModel)
{
    shoot("shadow");
    EXPECT_TRUE(IsNear(seen_at(BEHIND_PILLAR), BLACK, 8));
    EXPECT_GT(seen_at(BESIDE_SHADOW).g, 40);

    set_light(false);
    shoot("noshadow");
    EXPECT_GT(seen_at(BEHIND_PILLAR).g, 40);

    // Nor while dynamic lights are told to cast none.
    set_light(true);
    Console("r_shadow_realtime_dlight_shadows 0");
    shoot("dlightnoshadow");
    Console("r_shadow_realtime_dlight_shadows 1");
    EXPECT_GT(seen_at(BEHIND_PILLAR).g, 40);
}

// A model of a post and a low slab beside it, away from the light: the post stands between the light and the slab's
// top. A model that must not shadow itself keeps its slab lit, and its shadow still darkens the floor.
class SelfShadow : public chamber_test_t, public testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Ways, SelfShadow, testing::Values("r_shadow_shadowmapping 0", "r_shadow_shadowmapping 1"));

TEST_P(SelfShadow, IsLeftOutForAModelThatMayNotShadowItself)
{
    open();
    Cvar_SetValueQuick(r_shadow_realtime_world, 1);
    Console(GetParam());
    load_map(GREY_ROOM);
    Console("r_editlights_clear");
    game.write_bytes("post_and_slab.md3",
                     tools::WriteKYP3({.meshes = {tools::BoxMesh({-120, -24, -64}, {-100, 24, 60}, "textures/white"),
                                                  tools::BoxMesh({-90, -24, -64}, {-10, 24, -40}, "textures/white")}}));
    light_properties_t properties;
    properties.color = vec3_t::all(4);
    rtlight_t light;
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-200, 0, 0}, {}, 600), properties);
    look(ABOVE_FLOOR, {90, 0, 0});

    constexpr vec3_t SLAB_TOP{-50, 0, -40}, FLOOR_BEHIND{20, 0, -64};
    for (const bool apart : {false, true}) {
        r_refresh.scene.clear_lists();
        add_entity("post_and_slab.md3").flags |= apart ? RENDER_NOSELFSHADOW : 0;
        r_refresh.scene.add_light(light);
        shoot(apart ? "apart" : "itself");
        EXPECT_TRUE(IsNear(seen_at(FLOOR_BEHIND), BLACK, 8)) << apart;
        if (apart)
            EXPECT_GT(seen_at(SLAB_TOP).g, 40);
        else
            EXPECT_TRUE(IsNear(seen_at(SLAB_TOP), BLACK, 8));
    }
}

// A model at its light's origin is taken for the light's bearer, and casts none of its shadow: a post that the model
// holds out between the light and the floor leaves the floor lit, till the model is moved a unit away.
TEST_P(MovingPillar, AModelAtTheLightsOriginCastsNoShadowOfIt)
{
    game.write_bytes("post_held_out.md3",
                     tools::WriteKYP3({.meshes = {tools::BoxMesh({80, -24, -64}, {100, 24, 192}, "textures/white")}}));
    for (const float away : {0.0f, 1.0f}) {
        r_refresh.scene.clear_lists();
        add_entity("post_held_out.md3", vec3_t{-200, away, 0});
        r_refresh.scene.add_light(light);
        shoot(away == 0 ? "bearer" : "held_out");
        if (away == 0)
            EXPECT_GT(seen_at(BEHIND_PILLAR).g, 40);
        else
            EXPECT_TRUE(IsNear(seen_at(BEHIND_PILLAR), BLACK, 8));
    }
}

// Lights without shadows at one place, of which the second may take away what the first gives.
class TwoLights : public chamber_paths_test_t {
protected:
    TwoLights()
    {
        open(GetParam());
        Cvar_SetValueQuick(r_shadow_realtime_world, 1);
        load_map(GREY_ROOM);
        Console("r_editlights_clear");
        look(ABOVE_FLOOR, {90, 0, 0});
    }

    void add(rtlight_t& light, float color)
    {
        light_properties_t properties;
        properties.color = vec3_t::all(color);
        properties.shadow = false;
        R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale({-200, 0, 0}, {}, 600), properties);
        r_refresh.scene.add_light(light);
    }

    rtlight_t bright, dark;
};
INSTANTIATE_TEST_SUITE_P(Paths, TwoLights, testing::ValuesIn(all_gl_paths));

TEST_P(TwoLights, ANegativeLightDarkensAndLeavesTheBlendingAdditive)
{
    add(bright, 4);
    shoot("bright");
    const bgra_t lit = seen_at(BESIDE_SHADOW);
    ASSERT_GT(lit.g, 40);

    add(dark, -2);
    shoot("dimmed");
    EXPECT_NEAR(seen_at(BESIDE_SHADOW).g, lit.g / 2, 6);
    GLint equation = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    EXPECT_EQ(equation, GL_FUNC_ADD);
}

// A unit square in z = 0 of two triangles that face +z and share the edge from corner 0 to corner 2.
class Volume : public chamber_test_t {
protected:
    Volume() { open(); }

    shadow_volume_t build(int triangles, vec3_t light, float project_distance = 1000)
    {
        const caster_mesh_t mesh{corners, elements, neighbors};
        source = {.origin = light, .radius = 100, .box = {vec3_t::all(-100), vec3_t::all(100)}};
        R_Shadow_PrepareShadowMarks(2);
        R_Shadow_MarkShadowTriangles(mesh, {0, triangles, {{0, 0, 0}, {1, 1, 0}}}, source);
        return R_Shadow_BuildZFailVolume(mesh, source, project_distance);
    }

    struct far_caps_t {
        int count = 0;
        double nearest = INFINITY; // that any point of them comes to the light
    };

    // The caps whose corners are all projections, each tried at points on a fine grid across it.
    static far_caps_t FarCaps(const shadow_volume_t& volume, const vec3_t& light)
    {
        constexpr int STEPS = 64;
        far_caps_t caps;
        for (size_t i = 0; i < volume.elements.size(); i += 3) {
            const std::span<const int> corners = volume.elements.subspan(i, 3);
            if (!(corners[0] & corners[1] & corners[2] & 1))
                continue;
            caps.count++;
            const auto from_light = [&](int k) { return dvec3_t(volume.vertices[corners[k]] - light); };
            const dvec3_t a = from_light(0), b = from_light(1), c = from_light(2);
            for (int j = 0; j <= STEPS; j++) {
                for (int k = 0; j + k <= STEPS; k++) {
                    const dvec3_t point = a + (b - a) * (j / double(STEPS)) + (c - a) * (k / double(STEPS));
                    caps.nearest = std::min(caps.nearest, Length(point));
                }
            }
        }
        return caps;
    }

    // Six times the volume enclosed, positive when the triangles wind one way round it.
    static double SignedVolume(const shadow_volume_t& volume)
    {
        double total = 0;
        for (size_t i = 0; i < volume.elements.size(); i += 3) {
            const vec3_t a = volume.vertices[volume.elements[i]], b = volume.vertices[volume.elements[i + 1]];
            const vec3_t c = volume.vertices[volume.elements[i + 2]];
            total += Dot(a, Cross(b, c));
        }
        return total;
    }

    static constexpr vec3_t corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    static constexpr int elements[] = {0, 2, 1, 0, 3, 2};
    static constexpr int neighbors[] = {1, -1, -1, -1, -1, 0};
    shadow_source_t source;
};

TEST_F(Volume, CapsAndWallsCloseTheShadowOfTheLitTriangles)
{
    const vec3_t above{0.5f, 0.5f, 10}, below{0.5f, 0.5f, -10};
    const shadow_volume_t single = build(1, above);
    EXPECT_EQ(single.vertices.size(), 6u);
    EXPECT_EQ(single.elements.size(), 3 * 8u);

    const shadow_volume_t square = build(2, above);
    EXPECT_EQ(square.vertices.size(), 8u) << "shared corners once";
    EXPECT_EQ(square.elements.size(), 3 * 12u) << "no wall on the shared edge";
    for (size_t i = 1; i < square.vertices.size(); i += 2)
        EXPECT_NEAR(Length(square.vertices[i] - above), 1000, 0.01f);
    const double lit_side = SignedVolume(square);
    EXPECT_NE(lit_side, 0);

    Cvar_SetValueQuick(r_shadow_frontsidecasting, 0);
    EXPECT_TRUE(build(2, above).elements.empty()) << "now only triangles facing away cast";
    const shadow_volume_t turned = build(2, below);
    EXPECT_EQ(turned.elements.size(), 3 * 12u);
    EXPECT_GT(SignedVolume(turned) * lit_side, 0) << "both volumes have their outside out";

    Cvar_SetValueQuick(r_shadow_frontsidecasting, 2);
    EXPECT_TRUE(build(2, above).elements.empty());
    EXPECT_TRUE(build(2, below).elements.empty());
}

TEST_F(Volume, ItsFarEndLiesBeyondTheLightsReachHoweverWideTheCasters)
{
    const struct {
        const char* what;
        vec3_t light;
        float project_distance;
    } cases[] = {
        {"just above, where the square fills nearly half of all directions", {0.5f, 0.5f, 0.05f}, 1000},
        {"higher, where its corners lie less than a right angle apart", {0.5f, 0.5f, 1}, 1},
        {"above, beyond a corner", {1.2f, 1.3f, 0.2f}, 1},
        {"almost edge-on", {0.5f, -2, 0.01f}, 1},
    };
    for (const auto& c : cases) {
        const far_caps_t caps = FarCaps(build(2, c.light, c.project_distance), c.light);
        EXPECT_EQ(caps.count, 2) << c.what;
        EXPECT_GE(caps.nearest, source.radius) << c.what;
    }
}

class Scissor : public chamber_test_t {
protected:
    Scissor()
    {
        enter();
        look({0, 0, 0});
        render();
    }

    bool skipped(const box_t& box) { return R_Shadow_ScissorForBox(box); }
};

TEST_F(Scissor, TheRectangleCoversTheBoxBeyondTheNearPlane)
{
    const window_rect_t window{0, 0, 256, 192};
    // Half-pixel edges: x widens by a pixel on each side, y narrows.
    EXPECT_FALSE(skipped({{128, -10.5f, -10.5f}, {128, 10.5f, 10.5f}}));
    EXPECT_EQ(r_shadow_lightscissor, (window_rect_t{116, 87, 23, 19}));

    EXPECT_FALSE(skipped({{-8, -8, -8}, {8, 8, 8}})) << "around the eye";
    EXPECT_EQ(r_shadow_lightscissor, window);

    EXPECT_FALSE(skipped({{-300, 4, -1}, {128, 6, 1}})) << "reaching behind the eye";
    EXPECT_LE(r_shadow_lightscissor.width, 256);
    EXPECT_GT(r_shadow_lightscissor.width, 0);
    EXPECT_GT(r_shadow_lightscissor.height, 0);

    EXPECT_TRUE(skipped({{-300, -8, -8}, {-100, 8, 8}})) << "behind the eye";
    EXPECT_TRUE(skipped({{128, -10, -0.4f}, {128, 10, 0.4f}})) << "under two pixels high";
    EXPECT_TRUE(skipped({{128, 300, -8}, {140, 320, 8}})) << "beside the view";
}

TEST_F(Scissor, FollowsAViewAwayFromTheMiddleOfTheWindow)
{
    r_refresh.view.x = 16;
    r_refresh.view.y = 8;
    r_refresh.view.width = 128;
    r_refresh.view.height = 96;
    render();
    const window_rect_t view = r_refresh.view.viewport;
    ASSERT_NE(2 * view.y + view.height, vid.height) << "the view must not be centred in the window";

    ASSERT_FALSE(skipped({{128, -4, -4}, {128, 4, 4}}));
    const window_rect_t& light = r_shadow_lightscissor;
    EXPECT_LT(light.x, view.x + view.width / 2);
    EXPECT_GT(light.x + light.width, view.x + view.width / 2);
    EXPECT_LT(light.y, view.y + view.height / 2);
    EXPECT_GT(light.y + light.height, view.y + view.height / 2);
}

} // namespace

// Far beyond the room a light reaches it all at its full strength, so a picture of it is the same whatever its radius;
// a few pixels along an edge may round the other way.
TEST_P(Pillar, ShadowsTheRoomAlikeHoweverFarBeyondItItReaches)
{
    const auto pixels_apart = [](const image_t& a, const image_t& b) {
        int count = 0;
        for (size_t i = 0; i < a.pixels.size(); i++) {
            const bgra_t p = a.pixels[i], q = b.pixels[i];
            count += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 8;
        }
        return count;
    };
    const struct {
        vec3_t origin, angles;
    } views[] = {{{200, -200, 150}, {30, 135, 0}}, {{-230, -230, 150}, {30, 45, 0}}, {{0, -230, 0}, {10, 90, 0}}};
    for (const auto& view : views) {
        look(view.origin, view.angles);
        write_light("-200 0 0 1e5 4 4 4 0\n");
        Console("r_editlights_reload");
        shoot("beyond");
        const image_t near_beyond = screen();
        for (const char* radius : {"1e7", "1e8", "1e9", "1e10", "1e11", "1e12", "1e13", "1e14", "1e15"}) {
            write_light(std::string("-200 0 0 ") + radius + " 4 4 4 0\n");
            Console("r_editlights_reload");
            shoot(std::string("far-beyond-") + radius);
            EXPECT_LE(pixels_apart(near_beyond, screen()), 8)
                << radius << " seen from " << view.origin.x << " " << view.origin.y;
        }
    }
}
