#include "core/host_state.h"
#include "core/scope.h"
#include "gl_support/chamber.h"
#include "render/frame/time_report.h"
#include "render/frame/visibility.h"
#include "render/frame/weld_mesh.h"
#include "render/frame/worldspawn.h"
#include "render/hooks.h"
#include "render/modules.h"

using namespace test;
using testing::HasSubstr;

namespace {

class Frame : public chamber_test_t {
protected:
    // Without a model, so that it is drawn as an octahedron.
    render_entity_t& add_marker(vec3_t origin, uint32_t flags = 0)
    {
        render_entity_t& entity = *r_refresh.scene.add_temp_entity();
        entity.matrix = Matrix4x4_CreateTranslate(origin);
        entity.inverse_matrix = Matrix4x4_CreateTranslate(-origin);
        entity.mins = origin - vec3_t::all(16);
        entity.maxs = origin + vec3_t::all(16);
        entity.flags = flags;
        return entity;
    }

    std::vector<int> visible()
    {
        render();
        const auto& bytes = r_refresh.view_cache.entity_visible;
        return {bytes.begin(), bytes.begin() + r_refresh.scene.entity_count};
    }
};

TEST_F(Frame, BoxesAreCulledByTheSidesOfTheView)
{
    enter();
    r_refresh.view.ortho_x = 100;
    r_refresh.view.ortho_y = 50;
    const struct {
        vec3_t center;
        bool culled, culled_without_perspective;
    } cases[] = {
        {{200, 0, 0}, false, false},  {{200, 195, 0}, false, true}, {{200, -205, 0}, true, true},
        {{200, 0, 145}, false, true}, {{200, 0, -155}, true, true}, {{10, 95, 45}, true, false},
        {{0.2f, 0, 0}, false, false}, // before the near plane
    };
    for (const bool perspective : {true, false}) {
        r_refresh.view.use_perspective = perspective;
        render();
        for (const auto& c : cases)
            EXPECT_EQ(R_CullBox(box_t::around(c.center, 0.1f)), perspective ? c.culled : c.culled_without_perspective)
                << c.center.x << " " << c.center.y << " " << c.center.z;
    }
}

TEST_F(Frame, TheViewDecidesBetweenTheWeaponAndTheBody)
{
    enter();
    add_marker({64, 0, 0}, RENDER_VIEWMODEL);
    add_marker({64, 0, 0}, RENDER_EXTERIORMODEL);
    add_marker({-64, 0, 0});
    add_marker({400, 0, 0}); // in the rock
    add_marker({400, 0, 0}, RENDER_NODEPTHTEST);
    EXPECT_EQ(visible(), (std::vector{1, 0, 0, 0, 1}));
    Console("chase_active 1");
    EXPECT_EQ(visible(), (std::vector{0, 1, 0, 0, 1}));
    r_refresh.envmap = true;
    EXPECT_EQ(visible(), (std::vector{0, 0, 0, 0, 1}));
}

TEST_F(Frame, TraceCullingHidesWhatHasBeenOutOfSightForAWhile)
{
    enter("box 64 -24 -24  80 24 24  red");
    Console("r_cullentities_trace 1");
    const scoped_value_t clock(host_realtime, 10);
    add_marker({160, 0, 0}).entity_number = 1;
    add_marker({160, 0, 0}); // temporary entities are left alone

    look({160, -200, 0}, {0, 90, 0});
    EXPECT_EQ(visible(), (std::vector{1, 1}));
    look({0, 0, 0});
    host_realtime += 0.5;
    EXPECT_EQ(visible(), (std::vector{1, 1}));
    host_realtime += 1;
    EXPECT_EQ(visible(), (std::vector{0, 1}));

    // An enlargement of no number or without end, which a server may set, hides nothing that is in sight; nor does
    // one so large that the box it makes is beyond a float's reach, of a flat entity whose flat side it keeps.
    render_entity_t& flat = add_marker({160, 0, 8});
    flat.entity_number = 2;
    flat.mins.z = flat.maxs.z = 8;
    for (const char* enlarge : {"nan", "inf", "-inf", "3e38", "-3e38"}) {
        Console(std::string("r_cullentities_trace_enlarge ") + enlarge);
        look({160, -200, 0}, {0, 90, 0});
        host_realtime += 2;
        EXPECT_EQ(visible(), (std::vector{1, 1, 1})) << enlarge;
    }
    Console("r_cullentities_trace_enlarge 0");
}

// The samples are a setting that a server may make, and each is a trace through the world.
TEST_F(Frame, TraceCullingTakesABoundedNumberOfSamples)
{
    open();
    model_t& map = load_map(GREY_ROOM + std::string("box 64 -24 -24  80 24 24  red"));
    const scoped_value_t clock(host_realtime, 10);
    static bool (*trace)(const model_t&, vec3_t, vec3_t) = map.ops.trace_line_of_sight;
    static int traces;
    map.ops.trace_line_of_sight = [](const model_t& model, vec3_t start, vec3_t end) {
        traces++;
        return trace(model, start, end);
    };
    Console("r_cullentities_trace 1; r_cullentities_trace_samples 100000000");
    add_marker({160, 0, 0}).entity_number = 1;
    look({0, 0, 0});
    traces = 0;
    EXPECT_EQ(visible(), (std::vector{0}));
    EXPECT_GT(traces, 2);
    EXPECT_LE(traces, 1000);
}

TEST_F(Frame, EntitiesTakeTheMapsLightAndMayBeEqualised)
{
    enter("world ambient=\"32 32 32\"\nlight -250 -250 180  10");
    const render_entity_t& unlit = add_marker({64, 0, 0});
    const render_entity_t& lit = add_marker({64, 0, 0}, RENDER_LIGHT);
    const render_entity_t& equalised = add_marker({64, 0, 0}, RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT);
    Console("r_equalize_entities_to 0.8; r_equalize_entities_by 1");
    render();

    const auto brightness = [](const render_entity_t& e) { return e.light_ambient.x + e.light_diffuse.x / 4; };
    EXPECT_EQ(brightness(unlit), 1);
    EXPECT_GT(brightness(lit), 0);
    EXPECT_LT(brightness(lit), 0.3f);
    EXPECT_NEAR(brightness(equalised), 0.8f, 0.01f);

    // A setting of no number equalises nothing by it, nor does one that would make the light endless.
    for (const char* setting :
         {"r_equalize_entities_minambient nan", "r_equalize_entities_to nan", "r_equalize_entities_by nan",
          "r_equalize_entities_by 1e30", "r_equalize_entities_by 1; r_equalize_entities_to 1e38"}) {
        Console(std::string("r_equalize_entities_minambient 0.5; r_equalize_entities_to 0.8; ") + setting);
        render();
        EXPECT_TRUE(IsFinite(equalised.light_ambient) && IsFinite(equalised.light_diffuse)) << setting;
        EXPECT_GT(brightness(equalised), 0) << setting;
    }
}

TEST_F(Frame, PlaceholdersAndDebugBoxes)
{
    enter();
    add_marker({64, 0, 0});
    add_marker({64, 40, 0}).alpha = 0.5f;
    render_hooks.server_boxes = [] {
        static const server_entity_box_t boxes[] = {{box_t::around({128, -80, 40}, 16), 1, 2},
                                                    {box_t::around({128, 80, 40}, 0), 2, 3}};
        return std::span<const server_entity_box_t>(boxes);
    };
    render_hooks.location_boxes = [] {
        static const location_box_t boxes[] = {{box_t::around({128, -80, -30}, 16), true}};
        return std::span<const location_box_t>(boxes);
    };
    Console("r_showbboxes 5; locs_show 1");
    shoot("debug");

    EXPECT_TRUE(IsNear(center(), {0, 0, 127}, 10)); // the tip on the x axis
    EXPECT_TRUE(IsNear(seen_at({48, 40, 0}), {50, 50, 113}, 10));
    EXPECT_TRUE(IsNear(seen_at({128, -80, 40}), {50, 177, 50}));
    EXPECT_TRUE(IsNear(seen_at({128, 80, 40}), {177, 50, 50}));     // a point, shown as a small cube
    EXPECT_TRUE(IsNear(seen_at({128, -80, -30}), {216, 216, 216})); // through two faces
}

TEST_F(Frame, AViewKeepsToItsRectangleAndAnOverlayToItsEntities)
{
    enter("box 32 -64 -64  40 64 64  red");
    render();
    r_refresh.view.x = 16;
    r_refresh.view.y = 8;
    r_refresh.view.width = 128;
    r_refresh.view.height = 96;
    look({0, 0, 0}, {0, 180, 0});
    render();
    EXPECT_EQ(count_other_than(RED), 128 * 96);
    EXPECT_TRUE(IsNear(pixel(16, 8), GREY));

    // Behind the wall, and unknown to the view before.
    add_marker({-300, 0, 0});
    r_refresh.view.overlay = true;
    r_refresh.client.draw_world = false;
    render();
    EXPECT_FALSE(IsNear(seen_at({-300, 0, 0}), GREY));
    EXPECT_TRUE(IsNear(pixel(16, 8), GREY));
}

// The list of an overlay is its own: what stood in its place in the view before says nothing of what it holds.
TEST_F(Frame, AnOverlayShowsTheEntitiesOfItsOwnList)
{
    enter();
    add_marker({-64, 0, 0}); // behind the eye
    render();
    EXPECT_TRUE(IsNear(center(), GREY));

    r_refresh.scene.clear_lists();
    add_marker({64, 0, 0});
    r_refresh.view.overlay = true;
    r_refresh.client.draw_world = false;
    render();
    EXPECT_TRUE(IsNear(center(), {0, 0, 127}, 10));
}

// The far clip is no matter to an endless view, but the near clip is taken from below it: one of no number, or
// behind the eye, would leave nothing in sight. A far clip too far for a view with a far plane makes it endless; a
// view without perspective, which always has one, holds it to the largest float.
TEST_F(Frame, ClipSettingsOutOfRangeLeaveTheRoomInSight)
{
    enter();
    for (const char* setting :
         {"r_farclip_base -100000", "r_farclip_base nan", "r_farclip_world nan", "r_farclip_base -inf",
          "r_farclip_base 1; r_farclip_world 0", "r_useinfinitefarclip 0; r_farclip_base inf",
          "r_useinfinitefarclip 0; r_farclip_base 3e38"}) {
        Console(std::string("r_farclip_base 65536; r_farclip_world 2; r_useinfinitefarclip 1; ") + setting);
        render();
        EXPECT_GE(r_refresh.near_clip, 0.001) << setting;
        EXPECT_LT(r_refresh.near_clip, r_refresh.far_clip) << setting;
        EXPECT_EQ(count_other_than(GREY), 0) << setting;
    }
    r_refresh.view.ortho_x = 100;
    r_refresh.view.ortho_y = 50;
    for (const char* setting : {"r_farclip_base 3e38", "r_farclip_base inf", "r_farclip_world 1e38"}) {
        Console(std::string("r_farclip_base 65536; r_farclip_world 2; ") + setting);
        r_refresh.view.use_perspective = false;
        render();
        EXPECT_EQ(count_other_than(GREY), 0) << setting << " without perspective";
    }
    r_refresh.view.use_perspective = true;
}

// A server may stuff a sway of no number or without end: the liquid then stands still, as at a sway of 0.
TEST_F(Frame, LiquidsShowTheirTextureWhateverTheirSway)
{
    for (const char* setting : {"r_waterscroll 1", "r_waterscroll nan", "r_waterscroll inf", "r_waterscroll -inf"}) {
        open();
        image_t halves = SolidImage(64, 64, RED);
        for (int y = 0; y < 64; y++)
            std::fill_n(&halves.at(32, y), 32, Pixel(BLUE));
        write_image("textures/#water.tga", halves);
        Console(setting);
        load_map("room -256 -256 -128  256 256 192  grey\nbox -256 -256 -128  256 256 -32  *water");
        look({0, 0, 0}, {60, 0, 0});
        r_refresh.scene.time = 1;
        render();
        const image_t shot = screen();
        for (const color_t half : {RED, BLUE}) {
            const auto shows = [&](const bgra_t& pixel) { return IsNear(pixel, half, 30); };
            EXPECT_GT(std::count_if(shot.pixels.begin(), shot.pixels.end(), shows), 10000) << setting;
        }
    }
}

TEST_F(Frame, ASceneNeedsNoWorld)
{
    open();
    Console("r_water 1; r_hdr 2; r_shadows 1; r_showtris 1; r_drawportals 1; cl_decals_newsystem 1; r_depthfirst 2");
    add_marker({64, 0, 0});
    render();
    EXPECT_GT(center().b, 100);
}

TEST_F(Frame, TheTimeReportListsCountersAndStages)
{
    enter();
    Console("r_speeds 2");
    R_TimeReport_BeginFrame(true);
    render();
    const std::string text(R_TimeReport_Text({.location = "hall", .particle_count = 7}));
    R_TimeReport_BeginFrame(false);

    EXPECT_TRUE(text.starts_with("Location: hall\n  1 renders org:'   +0.00    +0.00    +0.00' dir:'+1.000")) << text;
    for (const char* part : {"0/     7 particles", " visibility", " world ", " blendview"})
        EXPECT_THAT(text, HasSubstr(part));
    EXPECT_TRUE(R_TimeReport_Text({}).ends_with("drawn"));
}

TEST_F(Frame, WorldspawnKeysSetTheFog)
{
    open();
    CL_ParseWorldspawnKeys(R"({ "_fog " "0.5 1 0.25" "fog_end" "900" } { "fog_blue" "1" })");
    EXPECT_EQ((vec4_t{r_refresh.fog_density, r_refresh.fog_red, r_refresh.fog_green, r_refresh.fog_blue}),
              (vec4_t{0.5f, 1, 0.25f, 0}));
    EXPECT_EQ(r_refresh.fog_alpha, 1);
    EXPECT_EQ(r_refresh.fog_end, 900);

    CL_ParseWorldspawnKeys(R"({ "fog_heighttexture" "1 2 3 4 5 6 7 8 9 gfx/mist" "fog")");
    EXPECT_EQ(r_refresh.fog_fadedepth, 9);
    EXPECT_EQ(r_refresh.fog_height_texture_name.view(), "gfx/mist");

    CL_ParseWorldspawnKeys("fog 1");
    EXPECT_EQ(r_refresh.fog_density, 0);

    // A map's "nan" would black out every fogged pixel.
    CL_ParseWorldspawnKeys(R"({ "fog" "nan 1 nan 1 NAN 0 1000" "fog_end" "-nan" })");
    EXPECT_EQ((vec4_t{r_refresh.fog_density, r_refresh.fog_red, r_refresh.fog_green, r_refresh.fog_blue}),
              (vec4_t{0, 1, 0, 1}));
    EXPECT_EQ(r_refresh.fog_alpha, 0);
    EXPECT_EQ(r_refresh.fog_end, 0);
}

TEST_F(Frame, AMapWithoutEntitiesStartsWithoutFogAndWithItsShadersSky)
{
    enter();
    CL_ParseWorldspawnKeys(R"({ "fog" "0.5 1 1 1" "sky" "old_" })");
    model_t& map = *r_refresh.client.world_model;
    map.brush.entity_text = {};
    map.brush.sky_box = "storm_";

    R_Modules_NewMap();
    EXPECT_EQ(r_refresh.fog_density, 0);
    EXPECT_THAT(Console("loadsky"), HasSubstr("current sky: storm_"));
}

TEST(WeldMesh, ABoxSharesItsCornersAndNeverNamesADroppedOne)
{
    const plane_t sides[] = {{{1, 0, 0}, 8},  {{-1, 0, 0}, 8}, {{0, 1, 0}, 8},
                             {{0, -1, 0}, 8}, {{0, 0, 1}, 8},  {{0, 0, -1}, 8}};
    for (const int room : {16, 5}) {
        std::vector<vec3_t> vertices(room);
        std::vector<int> elements(3 * 16);
        weld_mesh_t mesh{vertices, elements, 0.01f};
        R_WeldMesh_AddBrushFromPlanes(mesh, sides);
        EXPECT_EQ(mesh.num_vertices, std::min(room, 8));
        EXPECT_EQ(mesh.num_triangles == 12, room >= 8);
        EXPECT_THAT(elements, testing::Each(testing::Lt(mesh.num_vertices)));
    }
}

} // namespace
