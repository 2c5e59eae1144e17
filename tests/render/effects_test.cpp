#include "core/cmd.h"
#include "core/game_mode.h"
#include "gl_support/chamber.h"
#include "platform/gamma.h"
#include "render/cvars/effects.h"
#include "render/cvars/morvena_fog.h"
#include "render/effects/bloom.h"
#include "render/effects/fog.h"
#include "render/frame/render_state.h"
#include "render/hooks.h"
#include "render/surfaces/decal_queue.h"
#include "render/surfaces/entity_setup.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"
#include "render/water_state.h"
#include "writers/models.h"

using namespace test;

namespace {

class Fog : public chamber_paths_test_t {
protected:
    void enter_blue_fog() { enter("world fog=\"0.5 0 0 1\"\nbox 240 -8 -8  256 8 8  red", GetParam()); }
};
INSTANTIATE_TEST_SUITE_P(Paths, Fog, testing::ValuesIn(all_gl_paths));

TEST_P(Fog, ThickensWithDistance)
{
    enter_blue_fog();
    shoot("distance");
    EXPECT_TRUE(IsNear(center(), {124, 0, 97}, 4)); // exp(-0.5 * 0.004 * 240) = 0.62 is left
    Console("r_fog_exp2 1");
    r_refresh.fog_density = 0.2f;
    render();
    EXPECT_TRUE(IsNear(center(), {159, 0, 52}, 4)); // exp(-0.04 * 0.0001 * 240 * 240) = 0.79
    Console("r_drawfog 0");
    render();
    EXPECT_TRUE(IsNear(center(), RED));
}

TEST_P(Fog, StaysBelowItsTop)
{
    enter_blue_fog();
    r_refresh.fog_density = 4;
    r_refresh.fog_height = -16;
    r_refresh.fog_fadedepth = 0;
    shoot("top");
    EXPECT_TRUE(IsNear(center(), RED));
    EXPECT_GT(seen_at({200, 0, -64}).b, 200);
    // Three quarters of these 210 units lie in the fog.
    EXPECT_NEAR(R_FogAmountAtWorldPoint({200, 0, -64}), std::exp(-4 * 0.004 * 0.75 * 210), 0.005);
    EXPECT_EQ(R_FogAmountAtWorldPoint({NAN, 0, -64}), 1);
}

// A server may say "inf": the fog is then as thick as it can be, but only under its top. Fog of a density below 0 is
// none, however far below.
TEST_P(Fog, OfEndlessDensityStaysBelowItsTop)
{
    enter_blue_fog();
    for (const float density : {INFINITY, -INFINITY}) {
        r_refresh.fog_density = density;
        r_refresh.fog_height = -16;
        shoot(density > 0 ? "endless" : "endless-below-nought");
        EXPECT_TRUE(IsNear(center(), RED)) << density;
        EXPECT_EQ(R_FogAmountAtWorldPoint({200, 0, 0}), 1) << density;
        if (density > 0)
            EXPECT_LT(R_FogAmountAtWorldPoint({200, 0, -64}), 0.01);
        else
            EXPECT_EQ(R_FogAmountAtWorldPoint({200, 0, -64}), 1);
    }
}

// A top at "inf" fills the whole world, as the default top far above it does.
TEST_P(Fog, UnderAnEndlesslyHighTopIsPlainDistanceFog)
{
    enter_blue_fog();
    r_refresh.fog_height = INFINITY;
    shoot("endless-top");
    EXPECT_TRUE(IsNear(center(), {124, 0, 97}, 4));
    EXPECT_NEAR(R_FogAmountAtWorldPoint({240, 0, 0}), std::exp(-0.5 * 0.004 * 240), 0.005);
}

class Effects : public chamber_test_t {};

// Visibility worked out by hand from the fog's model: a share f of the sight line of length L lies in the fog, and
// what is left is exp(-0.004 * density * (f * L - start)), no less than the fog's end leaves.
TEST_F(Effects, FogCoversTheShareOfTheSightLineBelowItsTop)
{
    enter();
    const struct {
        const char* what;
        fog_parameters_t fog;
        float eye_z;
        vec3_t point;
        double visible;
    } cases[] = {
        // The fade depth of 128 is whole 128 units below the top: 100 below, the fog has 100/256 of its strength.
        {"eye above, point below",
         {.fog_density = 1, .fog_height = 0},
         100,
         {400, 0, -100},
         std::exp(-0.004 * 0.5 * 100 / 256 * std::sqrt(400 * 400 + 200 * 200))},
        {"both below", {.fog_density = 1, .fog_height = 0}, -100, {400, 0, -100}, std::exp(-0.004 * 200 / 256 * 400)},
        {"eye below, point above",
         {.fog_density = 1, .fog_height = 0},
         -100,
         {400, 0, 100},
         std::exp(-0.004 * 0.5 * 100 / 256 * std::sqrt(400 * 400 + 200 * 200))},
        {"eye at the top",
         {.fog_density = 1, .fog_height = 0},
         0,
         {400, 0, -100},
         std::exp(-0.004 * 100 / 256 * std::sqrt(400 * 400 + 100 * 100))},
        // A fade depth below an eighth of a unit counts as an eighth.
        {"thin fade",
         {.fog_density = 1, .fog_height = 0, .fog_fadedepth = 0.01f},
         -0.05f,
         {1000, 0, -0.05f},
         std::exp(-0.004 * 1000 * 0.1 * 4)},
        {"no thicker than its end", {.fog_density = 1, .fog_end = 300}, 0, {1000, 0, 0}, std::exp(-0.004 * 300)},
        {"nothing before its start", {.fog_density = 1, .fog_start = 100}, 0, {80, 0, 0}, 1},
        {"from its start on", {.fog_density = 1, .fog_start = 100}, 0, {300, 0, 0}, std::exp(-0.004 * 200)},
        {"opacity at most 1", {.fog_density = 1, .fog_alpha = 2}, 0, {100, 0, 0}, std::exp(-0.004 * 100)},
        {"half opaque", {.fog_density = 1, .fog_alpha = 0.5f}, 0, {100, 0, 0}, 1 - 0.5 * (1 - std::exp(-0.004 * 100))},
    };
    for (const auto& c : cases) {
        static_cast<fog_parameters_t&>(r_refresh) = c.fog;
        r_refresh.view.origin = {0, 0, c.eye_z};
        R_Fog_UpdateVariables();
        R_Fog_SetupPlane();
        EXPECT_NEAR(R_FogAmountAtWorldPoint(c.point), c.visible, 0.01) << c.what;
        // A model of twice the size sees the same fog at the same place: its own units are two of the world's.
        const matrix4x4_t matrix = Matrix4x4_CreateFromOriginAnglesScale({50, 30, -20}, {0, 90, 0}, 2);
        R_Surf_SetCustomEntity({.matrix = matrix, .inverse_matrix = Matrix4x4_Invert_Simple(matrix)});
        const vec3_t local = Matrix4x4_Transform(Matrix4x4_Invert_Simple(matrix), c.point);
        EXPECT_NEAR(R_FogAmountAtPoint(local), R_FogAmountAtWorldPoint(c.point), 0.005) << c.what;
    }

    // The colour is the fog's own, kept within 0..1.
    static_cast<fog_parameters_t&>(r_refresh) = {.fog_density = 1, .fog_red = 2, .fog_green = -1, .fog_blue = 0.5f};
    r_refresh.view.color_scale = 1;
    R_Fog_SetupPlane();
    EXPECT_EQ(r_refresh.fog_color, (vec3_t{1, 0, 0.5f}));
}

// In that game the scripts set the fog through cvars, which end it at the sky's clip distance; turned off, they leave
// the fog to the map again.
TEST_F(Effects, MorvenaFogFollowsItsCvarsWhileTheyAreOn)
{
    enter();
    gamemode = GAME_MORVENA;
    const auto set = [](cvar_t& cvar, const char* value) { Cvar_SetQuick(cvar, value); };
    set(gl_fogenable, "1");
    set(gl_fogdensity, "0.5");
    set(gl_fogred, "0.2");
    set(gl_foggreen, "0.4");
    set(gl_fogblue, "0.6");
    set(gl_skyclip, "300");
    r_refresh.view.origin = {};
    R_Fog_UpdateVariables();
    R_Fog_SetupPlane();
    EXPECT_EQ(r_refresh.fog_density, 0.5f);
    EXPECT_EQ(r_refresh.fog_color, (vec3_t{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(r_refresh.fog_end, 300);
    EXPECT_NEAR(R_FogAmountAtWorldPoint({1000, 0, 0}), std::exp(-0.004 * 0.5 * 300), 0.01);

    set(gl_fogenable, "0");
    R_Fog_UpdateVariables();
    EXPECT_FALSE(r_refresh.fog_enabled);
    r_refresh.fog_density = 1; // as a map's worldspawn sets it
    R_Fog_UpdateVariables();
    EXPECT_EQ(r_refresh.fog_density, 1);
    gamemode = GAME_NORMAL;
    set(gl_fogdensity, "0.25");
    for (cvar_t* channel : {&gl_fogred, &gl_foggreen, &gl_fogblue})
        set(*channel, "0.3");
    set(gl_skyclip, "4608");
}

TEST_F(Effects, AHeightImageColoursTheFogAlsoAfterARestart)
{
    enter();
    write_image("mist.tga", SolidImage(4, 1, {0, 255, 0}));
    static_cast<fog_parameters_t&>(r_refresh) = {.fog_density = 8,
                                                 .fog_red = 1,
                                                 .fog_green = 1,
                                                 .fog_blue = 1,
                                                 .fog_height = 512,
                                                 .fog_height_texture_name = fixed_string_t<64>("mist")};
    shoot("height-image");
    EXPECT_TRUE(IsNear(center(), {0, 255, 0}, 4));
    Console("r_restart");
    render();
    EXPECT_TRUE(IsNear(center(), {0, 255, 0}, 4));
}

TEST_F(Effects, OffsetMappingShiftsWhatLiesDeep)
{
    open();
    image_t stripes(64, 64);
    for (size_t i = 0; i < stripes.pixels.size(); i++)
        stripes.pixels[i] = Pixel((i % 64 / 16 + i / 64 / 16) % 2 ? RED : YELLOW);
    write_image("textures/tiles.tga", stripes);
    image_t normals = SolidImage(64, 64, {128, 128, 255});
    for (size_t i = 0; i < normals.pixels.size(); i++)
        normals.pixels[i].a = stripes.pixels[i].g ? 255 : 0; // the red tiles are sunk
    write_image("textures/tiles_norm.tga", normals);
    load_map("room -256 -256 -64  256 256 192  grey bottom=tiles");
    look({0, 0, -24}, {35, 20, 0});

    shoot("flat");
    const image_t flat = screen();
    const int flat_not_red = count_other_than(RED);
    Console("r_glsl_offsetmapping 1; r_glsl_offsetmapping_scale 0.1");
    shoot("offset");
    EXPECT_GT(LargestDifference(screen(), flat), 150);
    Console("r_glsl_offsetmapping_reliefmapping 1");
    shoot("relief");
    EXPECT_GT(count_other_than(RED), flat_not_red); // the raised tiles hide some of the sunk ones

    // A depth of no number or without end, which a server may set, leaves the tiles where they lie.
    for (const char* scale : {"nan", "inf", "-inf"}) {
        for (const char* relief : {"0", "1"}) {
            Console(std::string("r_glsl_offsetmapping_scale ") + scale + "; r_glsl_offsetmapping_reliefmapping " +
                    relief);
            shoot(scale);
            EXPECT_LT(LargestDifference(screen(), flat), 8) << scale << " relief " << relief;
        }
    }
}

// The map builder's light directions and the engine's tangents must agree on which way a bump leans, or the baked
// light would pick out the sides of bumps that a real-time light leaves dark.
TEST_F(Effects, BakedAndRealTimeLightPickOutTheSameSidesOfBumps)
{
    open();
    const struct {
        const char* name;
        color_t normal; // leaning 45 degrees towards a side of the image
        vec3_t top;
    } bumps[] = {{"right", {218, 128, 218}, {-120, -60, -62}},
                 {"left", {38, 128, 218}, {-120, -20, -62}},
                 {"up", {128, 218, 218}, {-120, 20, -62}},
                 {"down", {128, 38, 218}, {-120, 60, -62}}};
    std::string map = "world ambient=\"8 8 8\"\nroom -256 -256 -64  256 256 192  grey\nlight 200 180 0  900\n";
    for (const auto& bump : bumps) {
        write_texture(bump.name, GREY);
        write_image(COM_Format("textures/%s_norm.tga", bump.name), SolidImage(8, 8, bump.normal));
        map += COM_Format("box %g %g -64  %g %g -62  %s\n", bump.top.x - 12, bump.top.y - 12, bump.top.x + 12,
                          bump.top.y + 12, bump.name);
    }
    game.write_bytes("maps/test.dlit", tools::BuildZ1BSP(map).dlit);
    load_map(map);
    // A level of the same name before it kept its own lights.
    Console("r_editlights_reload");
    look({-120, 0, 120}, {90, 0, 0});

    const auto leanings = [&](const char* name) {
        shoot(name);
        std::array<int, 4> light;
        for (size_t i = 0; i < light.size(); i++)
            light[i] = seen_at(bumps[i].top).r;
        return std::pair(light[0] - light[1], light[2] - light[3]);
    };
    const auto baked = leanings("baked");
    Console("r_shadow_realtime_world 1; r_shadow_realtime_world_lightmaps 0");
    const auto real_time = leanings("real-time");
    for (const auto& [a, b] : {std::pair(baked.first, real_time.first), std::pair(baked.second, real_time.second)}) {
        EXPECT_GT(std::abs(a), 10);
        EXPECT_GT(a * b, 0) << a << " and " << b;
    }
}

// A pool at z = -32 over a green floor, with a red and a blue block above its far end.
class Water : public chamber_test_t {
protected:
    static constexpr vec3_t RED_IMAGE{240, 64, -96}, BLUE_IMAGE{240, -64, -96};

    void enter_pool(const std::string& keyword, const std::vector<std::string>& options = {})
    {
        open(GLPATH_20, options);
        game.write("scripts/pool.shader",
                   "textures/pool\n{\n" + keyword + "\n{\nmap textures/black\nblendfunc add\n}\n}\n");
        load_z3_map("room -256 -256 -64  256 256 192  grey bottom=green\n"
                    "box 240 32 0  256 96 64  red\nbox 240 -96 0  256 -32 64  blue\n"
                    "model func_wall\nbox -256 -256 -40  256 256 -32  pool\nend");
        add_entity("*1");
        Console("r_water 1");
        look({0, 0, 16}, {15, 0, 0});
    }
};

TEST_F(Water, ReflectsWhatIsAboveAndShowsWhatIsBelow)
{
    const struct {
        const char *name, *keyword;
        color_t left, right;
        int views;
    } cases[] = {
        {"reflection", "kvwater 1 1 0 0  1 1 1  1 1 1  0", RED, BLUE, 3},
        {"mixed", "kvwater 0.5 0.5 0 0  1 1 1  1 1 1  0", {100, 100, 0}, {0, 100, 100}, 3},
        {"refraction", "kvrefract 0  1 0.5 1", {0, 100, 0}, {0, 100, 0}, 2},
        {"mirror", "kvreflect 0  1 1 1 1", YELLOW, {0, 200, 200}, 2}, // added to the floor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_pool(c.keyword);
        shoot(c.name);
        EXPECT_EQ(r_refresh.stats.renders, c.views);
        EXPECT_TRUE(IsNear(seen_at(RED_IMAGE), c.left, 4));
        EXPECT_TRUE(IsNear(seen_at(BLUE_IMAGE), c.right, 4));
        EXPECT_TRUE(IsNear(seen_at({240, 64, 32}), RED));
    }
}

// A map may give water surfaces whose triangles have no area, or whose corners are too far apart for their plane to
// be a number. Such a surface has no plane: it would take in every other surface, or the room of other planes.
TEST_F(Water, ASurfaceWithoutAPlaneAddsNone)
{
    // Where each vertex of the surface goes, by its place: all to the first; apart along a line so far that no normal
    // is a number; round a right angle so wide that a part of the normal, or else its length, is without end.
    using placing_t = vec3_t (*)(std::span<const vec3_t> vertices, size_t v);
    const struct {
        const char* name;
        placing_t place;
    } cases[] = {
        {"no area", [](std::span<const vec3_t> vertices, size_t) { return vertices[0]; }},
        {"along a line",
         [](std::span<const vec3_t>, size_t v) {
             return vec3_t{3e38f, -3e38f, 3e38f} * (v % 2 ? 1.f : -1.f);
         }},
        {"normal without end",
         [](std::span<const vec3_t>, size_t v) {
             return vec3_t{v % 3 == 1 ? 1e20f : 0, v % 3 == 2 ? 1e20f : 0, 0};
         }},
        {"length without end",
         [](std::span<const vec3_t>, size_t v) {
             return vec3_t{v % 3 == 1 ? 1e16f : 0, v % 3 == 2 ? 1e16f : 0, 0};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_pool("kvwater 1 1 0 0  1 1 1  1 1 1  0");
        model_t& pool = *r_refresh.scene.entities()[0]->model;
        for (int i = 0; i < pool.surface_count; i++) {
            const model_surface_t& surface = pool.surfaces[pool.first_surface + i];
            const std::span<vec3_t> vertices = surface.vertices(pool.mesh);
            if (std::all_of(vertices.begin(), vertices.end(), [](const vec3_t& v) { return v.z == -32; }))
                continue; // the top, which the eye sees
            for (size_t v = 0; v < vertices.size(); v++)
                vertices[v] = c.place(vertices, v);
        }
        shoot("planeless");
        EXPECT_EQ(r_refresh.stats.renders, 3);
        EXPECT_TRUE(IsNear(seen_at(RED_IMAGE), RED, 4));
        EXPECT_TRUE(IsNear(seen_at(BLUE_IMAGE), BLUE, 4));
    }
}

// A server may set the ripples' strength, and a map's shader its own, to what is no number or without end, or to a
// product past the floats: the water then shows its views unrippled, where it read them at no place.
TEST_F(Water, RipplesOfNoNumberOrWithoutEndLeaveTheViewsStill)
{
    const struct {
        const char *factor, *distort;
    } cases[] = {{"1", "nan"}, {"1", "inf"}, {"1", "-inf"}, {"0", "nan"}, {"3e38", "3e38"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.factor) + " x " + c.distort);
        enter_pool(std::string("kvwater 1 1 ") + c.factor + " " + c.factor + "  1 1 1  1 1 1  0");
        Console(std::string("r_water_refractdistort ") + c.distort + "; r_water_reflectdistort " + c.distort);
        shoot(c.distort);
        EXPECT_TRUE(IsNear(seen_at(RED_IMAGE), RED, 4));
        EXPECT_TRUE(IsNear(seen_at(BLUE_IMAGE), BLUE, 4));
    }
    Console("r_water_refractdistort 0.01; r_water_reflectdistort 0.01");
}

// The reflection's clip plane is kept a little behind the water; a server may set how far to what is no number or
// without end, and the views then keep it at the water.
TEST_F(Water, AClipPlaneBiasWithoutEndKeepsTheViews)
{
    enter_pool("kvwater 1 1 0 0  1 1 1  1 1 1  0");
    for (const char* bias : {"nan", "inf", "-inf"}) {
        Console(std::string("r_water_clippingplanebias ") + bias);
        shoot(bias);
        EXPECT_TRUE(IsNear(seen_at(RED_IMAGE), RED, 4)) << "clip plane bias " << bias;
        EXPECT_TRUE(IsNear(seen_at(BLUE_IMAGE), BLUE, 4)) << "clip plane bias " << bias;
    }
    Console("r_water_clippingplanebias 1");
}

TEST_F(Water, AReflectionLooksTheOtherWayUpFromTheMirroredEye)
{
    struct seen_t {
        bool reflection;
        vec3_t forward, eye; // the eye in its own view space
    };
    static std::vector<seen_t> seen;
    seen.clear();
    enter_pool("kvwater 1 1 0 0  1 1 1  1 1 1  0");
    render_hooks.queue_script_polygons = [] {
        const render_view_t& view = r_refresh.view;
        seen.push_back({water_state.rendering_scene && !water_state.rendering_refraction, view.forward,
                        Matrix4x4_Transform(view.inverse_matrix, view.origin)});
    };
    shoot("turned");

    ASSERT_EQ(seen.size(), 3u);
    const seen_t &reflection = seen[0], &main = seen.back();
    ASSERT_TRUE(reflection.reflection);
    EXPECT_LT(main.forward.z, 0);
    EXPECT_LT(Distance(reflection.forward, {main.forward.x, main.forward.y, -main.forward.z}), 1e-4f);
    for (const seen_t& view : seen)
        EXPECT_LT(Length(view.eye), 1e-3f) << &view - seen.data();
}

// What r_lockvisibility froze is what the eye saw, and stays so when the eye turns to where a reflection sees more.
TEST_F(Water, LockedVisibilityStaysThroughTheReflections)
{
    enter_pool("kvwater 1 1 0 0  1 1 1  1 1 1  0");
    const auto visible = [] {
        const view_cache_t& cache = r_refresh.view_cache;
        return std::pair(std::vector<uint8_t>(cache.world_leaf_visible.begin(), cache.world_leaf_visible.end()),
                         std::vector<uint8_t>(cache.world_surface_visible.begin(), cache.world_surface_visible.end()));
    };
    render();
    const auto locked = visible();
    Console("r_lockvisibility 1");
    look({0, 0, 16}, {15, 90, 0});
    render();
    EXPECT_EQ(visible(), locked);
}

// The eye in the first of two halls, before a monitor that shows a closet walled off from both: the frozen potentially
// visible set is the eye's, not the camera's.
TEST_F(Water, LockedPvsStaysTheEyesThroughACamerasView)
{
    open();
    game.write("scripts/monitor.shader", "textures/monitor\n{\nkvcamera\n{\nmap textures/black\nblendfunc add\n}\n}\n");
    load_z3_map("room 0 0 0  512 128 128  grey\nroom 0 256 0  512 384 128  grey\nroom 448 128 0  512 256 128  grey\n"
                "room 0 448 0  64 640 128  yellow\n"
                "model func_wall\nbox 400 32 32  408 96 96  monitor\nend");
    add_entity("*1").entity_number = FIRST_SCRIPT_ENTITY_NUMBER + 5;
    render_hooks.transform_view = [](int, matrix4x4_t& view, plane_t&, vec3_t& origin) {
        origin = {32, 500, 64};
        view = Matrix4x4_CreateFromOriginAnglesScale(origin, {0, 90, 0});
    };
    Console("r_water 1");
    look({32, 64, 64});
    const auto pvs = [] {
        const auto& bits = r_refresh.view_cache.world_pvs_bits;
        return std::vector<uint8_t>(bits.begin(), bits.end());
    };
    render();
    const std::vector<uint8_t> eyes = pvs();
    Console("r_lockpvs 1");
    render();
    EXPECT_EQ(pvs(), eyes);
    EXPECT_TRUE(IsNear(seen_at({256, 0, 64}), GREY));
}

TEST_F(Water, FollowsTheViewsRectangleAndTheDriversTextureSizes)
{
    enter_pool("kvwater 1 1 0 0  1 1 1  1 1 1  0", {"-notexturenonpoweroftwo"});
    r_refresh.view.x = 40;
    r_refresh.view.y = 20;
    r_refresh.view.width = 200;
    r_refresh.view.height = 150;
    shoot("inset");
    EXPECT_EQ(water_state.texture_height, 128);
    EXPECT_TRUE(IsNear(seen_at(RED_IMAGE), RED, 4));
    EXPECT_TRUE(IsNear(seen_at(BLUE_IMAGE), BLUE, 4));
}

TEST_F(Water, AMapsOwnLiquidReflectsFromAboveAndFromBelow)
{
    open();
    write_texture("#water", {0, 0, 80});
    Console("r_water 1; r_wateralpha 0.2");
    load_map("room -256 -256 -128  256 256 192  grey bottom=green\nbox 240 32 0  256 96 64  red\n"
             "box -256 -256 -128  256 256 -32  *water");
    look({0, 0, -16});
    shoot("liquid");
    EXPECT_EQ(r_refresh.stats.renders, 3);
    const bgra_t image = seen_at({240, 64, -96}), beside = seen_at({240, -64, -96});
    EXPECT_GT(image.r, beside.r + 20);

    look({0, 0, -64});
    shoot("under");
    EXPECT_EQ(water_state.planes[0].plane.normal.z, -1);
}

// The camera behind the eye sees only the yellow wall, so the monitor is yellow to its edges, in an inset view too and
// with a camera picture larger than that view; and nothing of that picture lands outside the view. A driver without
// frame buffer objects draws the camera in the window, which works while it fits there.
TEST_F(Water, AMonitorShowsTheViewOfItsCamera)
{
    const struct {
        const char *name, *option;
        int x, y, width, height;
        float multiplier;
    } cases[] = {
        {"monitor", "-window", 0, 0, 256, 192, 0.5f},
        {"inset", "-window", 100, 60, 150, 120, 0.5f},
        {"inset_sharp", "-window", 100, 60, 150, 120, 1},
        {"in_window", "-nofbo", 100, 60, 150, 120, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(GLPATH_20, {c.option});
        game.write("scripts/monitor.shader",
                   "textures/monitor\n{\nkvcamera\n{\nmap textures/black\nblendfunc add\n}\n}\n");
        load_z3_map("room -256 -256 -64  256 256 192  grey\nbox -256 -256 -64  -240 256 192  yellow\n"
                    "model func_wall\nbox 128 -32 -32  136 32 32  monitor\nend");
        add_entity("*1").entity_number = FIRST_SCRIPT_ENTITY_NUMBER + 5;
        render_hooks.transform_view = [](int entity, matrix4x4_t& view, plane_t&, vec3_t&) {
            EXPECT_EQ(entity, 5);
            view = Matrix4x4_CreateFromOriginAnglesScale({-200, 0, 64}, {0, 180, 0});
        };
        Console("r_water 1");
        Cvar_SetValueQuick(r_water_resolutionmultiplier, c.multiplier);
        r_refresh.view.x = c.x;
        r_refresh.view.y = c.y;
        r_refresh.view.width = c.width;
        r_refresh.view.height = c.height;
        // The frame leaves the scissor off, so the whole window is made black for the next.
        render();
        R_ClearScreen(false);
        shoot(c.name);

        for (const vec3_t corner : {vec3_t{128, 30, 30}, {128, -30, 30}, {128, 30, -30}, {128, -30, -30}, {128, 0, 0}})
            EXPECT_TRUE(IsNear(seen_at(corner), YELLOW)) << corner.y << " " << corner.z;
        EXPECT_TRUE(IsNear(seen_at({128, 64, 0}), GREY));
        EXPECT_EQ(count_other_than(BLACK), c.width * c.height);
    }
}

class PostProcess : public chamber_test_t {
protected:
    // Just outside the lamp's left edge, and its mirror image across the view.
    static constexpr vec3_t BESIDE{128, 82, 40}, AWAY{128, -82, -40};

    void enter_dark_room(const std::vector<std::string>& options = {})
    {
        open(GLPATH_20, options);
        load_map("room -256 -256 -128  256 256 192  black\nbox 128 48 24  129 80 56  white");
    }
};

TEST_F(PostProcess, BrightThingsGlow)
{
    for (const char* effect : {"r_bloom", "r_hdr"}) {
        for (const char* option : {"-window", "-notexturenonpoweroftwo"}) {
            SCOPED_TRACE(std::string(effect) + " " + option);
            enter_dark_room({option});
            render();
            EXPECT_TRUE(IsNear(seen_at(BESIDE), BLACK));
            Console(std::string(effect) + " 1; r_bloom_blur 12");
            shoot(effect + std::string(option));
            EXPECT_GT(seen_at(BESIDE).g, 40);
            EXPECT_TRUE(IsNear(seen_at(AWAY), BLACK));
            EXPECT_TRUE(IsNear(seen_at({128, 82, -40}), BLACK));

            Console(std::string(effect) + " 0");
            render();
            EXPECT_TRUE(IsNear(seen_at(BESIDE), BLACK));
            EXPECT_EQ(r_bloom_state.screen.texture, nullptr);
        }
    }
}

// A 200 x 150 view at (40, 20) of the 256 x 192 window: the glow's picture is 150 x 112 (150 * 150 / 200), and sits
// in the view's upper left corner, 192 - 112 - 20 rows from the bottom.
TEST_F(PostProcess, TheCopiesOfAnInsetViewFitTheirTextures)
{
    const struct {
        const char* option;
        int screen_width, screen_height, bloom_width, bloom_height;
        vec2_t screen_corner, bloom_corner;
    } cases[] = {
        {"-window", 200, 150, 192, 144, {1, 1}, {150 / 192.0f, 112 / 144.0f}},
        {"-notexturenonpoweroftwo", 256, 256, 256, 256, {200 / 256.0f, 150 / 256.0f}, {150 / 256.0f, 112 / 256.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        enter_dark_room({c.option});
        r_refresh.view.x = 40;
        r_refresh.view.y = 20;
        r_refresh.view.width = 200;
        r_refresh.view.height = 150;
        Console("r_bloom 1; r_bloom_blur 12");
        shoot(std::string("inset") + c.option);

        const bloom_state_t& bloom = r_bloom_state;
        EXPECT_EQ(R_TextureWidth(bloom.screen.texture), c.screen_width);
        EXPECT_EQ(R_TextureHeight(bloom.screen.texture), c.screen_height);
        EXPECT_EQ(R_TextureWidth(bloom.bloom.texture), c.bloom_width);
        EXPECT_EQ(R_TextureHeight(bloom.bloom.texture), c.bloom_height);
        EXPECT_EQ(bloom.screen.texcoords[1], c.screen_corner);
        EXPECT_EQ(bloom.bloom.texcoords[1], c.bloom_corner);
        EXPECT_EQ(window_rect_t(bloom.viewport), (window_rect_t{40, 60, 150, 112}));
        EXPECT_GT(seen_at(BESIDE).g, 15);
        EXPECT_TRUE(IsNear(seen_at(AWAY), BLACK));
        Console("r_bloom 0");
    }
}

// A window narrower than the glow's resolution and taller than wide: the glow's picture must stay inside it, or the
// columns beyond the window's right edge are read from nowhere and that side of the view gets no glow.
TEST_F(PostProcess, AnEvenWallGlowsEvenlyInANarrowWindow)
{
    for (const int resolution : {320, 100000}) {
        SCOPED_TRACE(resolution);
        start({GLPATH_20, 96, 192});
        write_texture("grey", GREY);
        load_map(GREY_ROOM);
        look({}, {0, 0, 0});
        Console(COM_Format("r_bloom 1; r_bloom_resolution %d", resolution));
        render();
        save_picture("narrow_bloom_" + std::to_string(resolution));

        EXPECT_LE(window_rect_t(r_bloom_state.viewport).width, vid.width);
        const bgra_t left = pixel(8, 96), right = pixel(88, 96);
        EXPECT_GT(left.g, GREY.g + 20);
        EXPECT_NEAR(left.g, right.g, 4);
    }
}

TEST_F(PostProcess, OnlyHighDynamicRangeSeesBeyondWhite)
{
    enter_dark_room();
    const auto glow = [&](const char* settings) {
        Console(settings);
        render();
        return seen_at({128, 84, 40}).g;
    };
    const int bloom = glow("r_bloom 1; r_bloom_blur 12");
    EXPECT_NEAR(glow("r_hdr_scenebrightness 3"), bloom, 2);
    EXPECT_GT(glow("r_hdr 1"), bloom + 40);
}

// The reduced scene is drawn at the scene's brightness times the glow's colour scale, which a server may set to what is
// without end or no number: the first glows as the greatest of the numbers, where it left the walls without a glow,
// and the second as the usual scale, where it left the whole scene without one.
TEST_F(PostProcess, HighDynamicRangeGlowsAtAColourScaleWithoutEndOrOfNoNumber)
{
    enter();
    const auto glow = [&](const char* scale) {
        Console(std::string("r_hdr 1; r_bloom_colorscale ") + scale);
        render();
        return seen_at({256, 0, 0});
    };
    const bgra_t brightest = glow("3e38"), usual = glow("1");
    Console("r_hdr 0");
    render();
    EXPECT_GT(usual.g, seen_at({256, 0, 0}).g + 20);
    EXPECT_TRUE(IsNear(glow("inf"), {brightest.r, brightest.g, brightest.b}));
    EXPECT_TRUE(IsNear(glow("nan"), {usual.r, usual.g, usual.b}));
    Console("r_hdr 0; r_bloom_colorscale 1");
}

TEST_F(PostProcess, UnusableSettingsSwitchTheEffectsOff)
{
    enter();
    Console("r_bloom 1; r_motionblur 1; r_bloom_resolution 3");
    render();
    EXPECT_FALSE(r_bloom || r_motionblur);
    EXPECT_EQ(count_other_than(GREY), 0);
}

// Switched off because of a server's setting, the effects are off while it plays, but config.cfg keeps those that the
// player chose. Because of the player's own setting, they are off for good.
TEST_F(PostProcess, EffectsSwitchedOffBecauseOfAServersSettingStayOnInThePlayersConfig)
{
    const struct {
        const char* setting;
        bool servers;
    } cases[] = {
        {"r_bloom_blur 0", true},
        {"r_bloom_blur 512", true},
        {"r_bloom_resolution 3", true},
        {"r_bloom_blur 0", false},
    };
    enter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting + std::string(c.servers ? " by the server" : " by the player"));
        Console("r_bloom 1; r_motionblur 0.5");
        if (c.servers) {
            Cbuf_AddServerText(c.setting + std::string("\n"));
            Cbuf_Execute();
        } else {
            Console(c.setting);
        }
        render();
        EXPECT_FALSE(r_bloom || r_motionblur.value > 0);

        const std::string saved = Cvar_WriteVariables();
        EXPECT_EQ(Contains(saved, "\"r_bloom\" \"1\"\n"), c.servers) << saved;
        EXPECT_EQ(Contains(saved, "\"r_motionblur\" \"0.5\"\n"), c.servers) << saved;
        Console("r_bloom_blur 4; r_bloom_resolution 320");
    }
}

TEST_F(PostProcess, TintSaturationAndGamma)
{
    for (const gl_path_t path : {GLPATH_11, GLPATH_20}) {
        enter({}, path);
        r_refresh.viewblend = {1, 0, 0, 0.5f};
        render();
        EXPECT_TRUE(IsNear(center(), {177, 50, 50}));
    }
    // A server may stuff a saturation of no number or without end, which would make every pixel none: it is left out.
    for (const char* setting : {"r_glsl_saturation nan", "r_glsl_saturation inf", "r_glsl_saturation -inf"}) {
        Console(setting);
        render();
        EXPECT_TRUE(IsNear(center(), {177, 50, 50})) << setting;
    }
    Console("r_glsl_saturation 0");
    render();
    EXPECT_TRUE(IsNear(center(), {88, 88, 88}));

    r_refresh.viewblend = {};
    for (const int contrast : {2, 1}) {
        Console(COM_Format("v_glslgamma 1; v_contrast %d", contrast));
        VID_GammaFrame(0);
        render();
        EXPECT_TRUE(IsNear(center(), {100 * contrast, 100 * contrast, 100 * contrast}));
    }
}

TEST_F(PostProcess, MotionBlurKeepsSomeOfTheLastFrame)
{
    enter("box 64 -16 -16  72 16 16  white");
    Console("r_motionblur 0.5; r_motionblur_randomize 0");
    r_refresh.client.time = 1.0 / 60;
    for (int frame = 0; frame < 5; frame++)
        render();
    look({0, 0, 0}, {0, 90, 0});
    render();
    EXPECT_NEAR(r_refresh.motion_blur_alpha, 0.171f, 0.001f);
    EXPECT_TRUE(IsNear(center(), {126, 126, 126}, 4));

    // A cap of no number, which a server may stuff, keeps nothing of the last frame.
    Console("r_motionblur_maxblur nan");
    look({0, 0, 0});
    render();
    look({0, 0, 0}, {0, 90, 0});
    render();
    EXPECT_EQ(r_refresh.motion_blur_alpha, 0);
    EXPECT_TRUE(IsNear(center(), GREY));
}

class Decals : public chamber_paths_test_t {
protected:
    // What the marks leave of grey.
    static constexpr color_t MARKED{100, 0, 0};

    void enter_with_decals(const std::string& shapes = {})
    {
        enter(shapes, GetParam());
        Console("cl_decals_newsystem 1");
        world.allow_decals = true;
        r_refresh.client.time = 1;
        render_hooks.decal_skin = [] { return R_SkinFrame_Load32bit("marks", 0, SolidImage(4, 4, WHITE)); };
    }

    void mark(vec3_t origin, float size = 16, vec3_t normal = {-1, 0, 0})
    {
        R_DecalSystem_QueueDecal(
            {.origin = origin, .normal = normal, .color = {0, 1, 1, 1}, .texcoord = {0, 0, 1, 1}, .size = size});
    }
};
INSTANTIATE_TEST_SUITE_P(Paths, Decals, testing::ValuesIn(all_gl_paths));

TEST_P(Decals, AreCutToSizeFadeAndAreLimited)
{
    enter_with_decals();
    mark({256, 0, 0}, 32);
    shoot("wall");
    EXPECT_TRUE(IsNear(center(), MARKED));
    EXPECT_NEAR(count_other_than(GREY), 32 * 32, 8);

    r_refresh.client.time += 20.5;
    render();
    EXPECT_TRUE(IsNear(center(), {100, 50, 50}));
    r_refresh.client.time += 1;
    render();
    EXPECT_EQ(world.decal_system.decals, nullptr);

    // More triangles than one draw takes.
    for (int i = 0; i < 400; i++)
        mark({256, float(i % 20 * 8), float(i / 20 * 8)}, 4);
    render();
    EXPECT_NEAR(count_other_than(GREY), 80 * 80, 160);
    Console("cl_decals_max 0");
    render();
    EXPECT_EQ(count_other_than(GREY), 4 * 4);
}

// A server may send "nan" for either time.
TEST_P(Decals, AreShownAndAgeWhenATimeIsNoNumber)
{
    enter_with_decals();
    for (const char* setting : {"cl_decals_time nan", "cl_decals_fadetime nan"}) {
        Console(setting);
        mark({256, 0, 0}, 32);
        render();
        EXPECT_TRUE(IsNear(center(), MARKED)) << setting;
        r_refresh.client.time += 22;
        render();
        EXPECT_EQ(world.decal_system.decals, nullptr) << setting;
        Console("cvar_resettodefaults_all");
        Console("cl_decals_newsystem 1");
    }
}

// A box as large as the map takes every triangle that it reaches, each time it is asked for.
TEST_P(Decals, AnEntityHoldsABoundedNumberWhateverTheirSize)
{
    std::string boxes;
    for (int i = 0; i < 10; i++)
        boxes += COM_Format("box %d -8 -8  %d 8 8  grey\n", i * 20 - 100, i * 20 - 90);
    enter_with_decals(boxes);
    for (int i = 0; i < 1024; i++)
        mark({256, 0, 0}, 1e6f);
    render();
    EXPECT_GT(world.decal_system.decal_count, 0);
    EXPECT_LE(world.decal_system.decal_count, 65536);
}

TEST_P(Decals, TheNewestAreKeptWhenTheirCountWrapsRound)
{
    enter_with_decals();
    Console("cl_decals_max 2");
    r_refresh.client.decal_sequence = std::numeric_limits<int>::max() - 1;
    for (int i = 0; i < 4; i++)
        mark({256, float(i * 24 - 36), 0}, 8);
    render(); // made
    render(); // let go of
    EXPECT_NEAR(count_other_than(GREY), 2 * 8 * 8, 8);
    EXPECT_TRUE(IsNear(seen_at({256, 36, 0}), MARKED));
    EXPECT_TRUE(IsNear(seen_at({256, -36, 0}), GREY));
}

TEST_P(Decals, MoveWithADoorAndLeaveItWhenItTurnsTranslucent)
{
    enter_with_decals("model func_door\nbox 128 -32 -64  136 32 32  grey\nend");
    render_entity_t& door = add_entity("*1");
    door.allow_decals = true;
    mark({128, 0, 0});
    render();

    door.matrix = Matrix4x4_CreateTranslate({0, 64, 0});
    door.inverse_matrix = Matrix4x4_Invert_Simple(door.matrix);
    shoot("door");
    EXPECT_TRUE(IsNear(center(), GREY));
    EXPECT_TRUE(IsNear(seen_at({128, 64, 0}), MARKED));

    door.alpha = 0.9f;
    render();
    EXPECT_EQ(door.decal_system.decal_count, 0);
}

TEST_P(Decals, PassOverATemporaryEntity)
{
    enter_with_decals("model func_door\nbox 128 -32 -64  136 32 32  grey\nend");
    model_t* door = add_entity("*1").model;
    render_entity_t& temp = *r_refresh.scene.add_temp_entity();
    temp.model = door;
    temp.allow_decals = true;
    temp.mins = {128, -32, -64};
    temp.maxs = {136, 32, 32};
    const size_t level_memory = Mem_PoolSize(r_refresh.client.level_pool);

    mark({128, 0, 0});
    render();
    EXPECT_EQ(temp.decal_system.decals, nullptr);
    EXPECT_EQ(Mem_PoolSize(r_refresh.client.level_pool), level_memory);
}

TEST_P(Decals, FollowAnAnimatedModel)
{
    enter_with_decals();
    Console("cl_decals_models 1");
    for (const char* skin : {"skin_upper.tga", "skin_lower.tga"})
        write_image(skin, SolidImage(8, 8, GREY));
    game.write_bytes("arm.md3", tools::WriteKYP3(tools::ArmShape()));
    render_entity_t& arm = add_entity("arm.md3");
    arm.flags = 0;
    arm.allow_decals = true;
    look({16, 8, 48}, {90, 0, 0});

    mark({28, 0, 4}, 8, {0, 0, 1});
    shoot("arm");
    EXPECT_TRUE(IsNear(seen_at({28, 0, 4}), MARKED));
    arm.frameblend[0].frame = 2;
    shoot("arm-bent");
    EXPECT_TRUE(IsNear(seen_at({28, 0, 4}), GREY));
    EXPECT_TRUE(IsNear(seen_at({16, 12, 12}), MARKED));
}

// A client-side program may make its view wider than the driver's largest texture, which holds the copy of the screen
// at a smaller size: GL refuses a copy of more than that texture holds.
TEST_F(PostProcess, AViewWiderThanTheLargestTextureIsCopiedWithoutComplaint)
{
    enter_dark_room();
    Console("r_glsl_postprocess 1");
    r_refresh.view.width = int(vid.max_tex_2d) * 4;
    r_refresh.view.height = 3;
    render();
    EXPECT_NE(r_bloom_state.screen.texture, nullptr);
}

} // namespace
