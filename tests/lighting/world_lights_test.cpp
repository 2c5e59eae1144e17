#include "gl_support/chamber.h"
#include "lighting/cvars.h"
#include "lighting/lighting.h"
#include "lighting/world/editor.h"
#include "lighting/world/world_lights.h"
#include "models/collision/contents.h"
#include "models/collision/trace.h"
#include "models/model.h"
#include "render/draw/screen_2d.h"
#include "render/hooks.h"

using namespace test;
using testing::HasSubstr;

namespace {

// A grey room with a pillar; the eye looks down on both from one side.
constexpr const char* PILLAR_ROOM = "room -256 -256 -64  256 256 192  grey\n"
                                    "box 64 -16 -64  96 16 192  grey\n";

class WorldLights : public chamber_test_t {
protected:
    ~WorldLights() override
    {
        render_hooks.trace_line = render_hooks_t().trace_line;
        Console("r_editlights_clear");
        r_refresh.scene.clear_lists();
    }

    // The same map name keeps its lights, so they are read again.
    void enter_with_lights(const std::string& rtlights)
    {
        open();
        game.write("maps/test.rtlights", rtlights);
        load_map(PILLAR_ROOM);
        Console("r_editlights_reload");
        look({100, -200, 160}, {45, 90, 0});
    }

    // The editor's traces, which the client makes in the game, go through the map alone here.
    void trace_through_map()
    {
        render_hooks.trace_line = [](vec3_t start, vec3_t end) {
            const model_t& map = *r_refresh.scene.world_model;
            const trace_t trace = map.ops.trace_line(map, {}, start, end, SUPERCONTENTS_SOLID);
            const auto fraction = float(trace.fraction);
            return render_trace_t{fraction, Lerp(start, end, fraction), trace.plane.normal};
        };
    }

    int brightness(vec3_t point) const
    {
        const bgra_t seen = seen_at(point);
        return std::max({seen.r, seen.g, seen.b});
    }
};

// Lights that shine on nothing, so that only their coronas show.
TEST_F(WorldLights, ACoronaGlowsWhereItsLightIsSeenAndNotBehindThePillar)
{
    const vec3_t seen{0, 0, 64}, hidden{80, 60, 64};
    const std::string lines =
        COM_Format("%g %g %g 400 1 1 1 0 \"\" 1 0 0 0 0.25 0 0 0 1\n", seen.x, seen.y, seen.z) +
        COM_Format("%g %g %g 400 1 1 1 0 \"\" 1 0 0 0 0.25 0 0 0 1\n", hidden.x, hidden.y, hidden.z);
    enter_with_lights(lines);
    shoot("coronas");
    EXPECT_GT(brightness(seen), GREY.r + 25);
    EXPECT_LT(brightness(hidden + vec3_t{0, -76, 0}), GREY.r + 4) << "on the pillar before the hidden light";

    Console("r_coronas 0");
    render();
    EXPECT_TRUE(IsNear(seen_at(seen), GREY));
    Console("gl_flashblend 1");
    render();
    EXPECT_TRUE(IsNear(seen_at(seen), GREY)) << "flash blending shows the dynamic lights alone";
    Console("gl_flashblend 0");
}

// A light hidden behind the pillar has no corona however strong coronas are made: nothing seen of it times an
// infinite strength is no number, and a square of no colour was drawn over the pillar.
TEST_F(WorldLights, AHiddenLightHasNoCoronaHoweverStrong)
{
    const vec3_t hidden{80, 60, 64};
    enter_with_lights(COM_Format("%g %g %g 400 1 1 1 0 \"\" 1 0 0 0 0.25 0 0 0 1\n", hidden.x, hidden.y, hidden.z));
    trace_through_map();
    const auto meshes = [&](const char* strength, bool queries) {
        Cvar_SetQuick(r_coronas, strength);
        Cvar_SetValueQuick(r_coronas_occlusionquery, queries);
        render();
        r_refresh.stats = {};
        R_Shadow_DrawCoronas();
        return r_refresh.stats.meshes;
    };
    for (const bool queries : {true, false}) {
        // With queries, two squares are drawn to count the light's pixels.
        EXPECT_EQ(meshes("1", queries), queries ? 2 : 0);
        EXPECT_EQ(meshes("inf", queries), queries ? 2 : 0) << queries;
    }
    Cvar_SetQuick(r_coronas, "1");
    Cvar_SetQuick(r_coronas_occlusionquery, "1");
}

// Looking away from the pillar at one light straight ahead. The queries fade a corona in from 32 to 64 units ahead;
// the trace sees the light whole or not at all.
TEST_F(WorldLights, ACoronaFadesInAheadOfTheEyeOnlyWhereItsPixelsAreCounted)
{
    const auto brightening = [&](float distance, bool queries, float color) {
        enter_with_lights(
            COM_Format("%g 0 0 400 %g %g %g 0 \"\" 1 0 0 0 0.05 0 0 0 1\n", -distance, color, color, color));
        Cvar_SetValueQuick(r_coronas_occlusionquery, queries);
        look({0, 0, 0}, {0, 180, 0});
        render();
        return center().g - GREY.g;
    };
    const int full = brightening(96, true, 1);
    ASSERT_GT(full, 30);
    const struct {
        float distance;
        bool queries;
        float share;
    } cases[] = {
        {20, true, 0}, {20, false, 0}, {40, true, 0.25f}, {48, true, 0.5f}, {40, false, 1}, {64, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(brightening(c.distance, c.queries, 1), full * c.share, 3) << c.distance << " " << c.queries;

    // A light of negative colour takes its glow away from the picture.
    EXPECT_NEAR(brightening(96, true, -1), -full, 3);
    Cvar_SetQuick(r_coronas_occlusionquery, "1");
}

TEST_F(WorldLights, ALightEditedSavedAndReloadedIsTheSameLight)
{
    enter_with_lights("0 0 64 200 1 1 1 0\n");
    Console("r_editlights 1");
    ASSERT_NE(r_shadow_worldlights.at(0), nullptr);
    R_Shadow_SelectLight(r_shadow_worldlights.at(0));
    Console("r_editlights_edit origin 10 20 30; r_editlights_edit radius 350; r_editlights_edit color 1 0.5 0.25;"
            "r_editlights_edit style 3; r_editlights_edit angles 0 90 0; r_editlights_edit corona 0.5;"
            "r_editlights_edit specular 0.75; r_editlights_edit normalmode 1; r_editlights_toggleshadow");
    EXPECT_THAT(Console("r_editlights_edit cubemap \"a b\""), HasSubstr("cannot contain blanks"));
    const world_light_t edited(*r_shadow_worldlights.at(0));
    EXPECT_EQ(edited.radius, 350);

    Console("r_editlights_save; r_editlights_clear; r_editlights_reload");
    ASSERT_NE(r_shadow_worldlights.at(0), nullptr);
    const world_light_t loaded(*r_shadow_worldlights.at(0));
    EXPECT_EQ(loaded.origin, edited.origin);
    EXPECT_EQ(loaded.angles, edited.angles);
    EXPECT_EQ(loaded.color, edited.color);
    EXPECT_EQ(loaded.radius, edited.radius);
    EXPECT_EQ(loaded.style, edited.style);
    EXPECT_EQ(loaded.shadow, false);
    EXPECT_EQ(loaded.corona, edited.corona);
    EXPECT_EQ(loaded.specularscale, edited.specularscale);
    EXPECT_EQ(loaded.flags, LIGHTFLAG_NORMALMODE | LIGHTFLAG_REALTIMEMODE);
    EXPECT_EQ(r_shadow_worldlights.at(1), nullptr);
}

// Each edit starts from the light as it is. The flag of 4 is none of the two modes, which any edit drops.
TEST_F(WorldLights, AnEditChangesOnePropertyOfTheSelectedLight)
{
    enter_with_lights("!10 0 64 200 1 0.5 0.25 3 \"keep\" 0.5 10 20 30 0.3 0.1 0.9 0.8 6\n");
    Console("r_editlights 1");
    const struct {
        const char* edit;
        const char* shown;
        int flags;
    } cases[] = {
        {"movex 5", "Origin       : 15.000000 0.000000 64.000000\n", 2},
        {"move 1 -2 3", "Origin       : 11.000000 -2.000000 67.000000\n", 2},
        {"colorscale 2", "Color        : 2.000000 1.000000 0.500000\n", 2},
        {"colorscale 1 2 4", "Color        : 1.000000 1.000000 1.000000\n", 2},
        {"shadows true", "Shadows      : yes\n", 2},
        {"shadows Yes", "Shadows      : yes\n", 2},
        {"shadows 5", "Shadows      : yes\n", 2},
        {"shadows no", "Shadows      : no\n", 2},
        {"normalmode t", "NormalMode   : yes\n", 3},
        {"realtimemode 0", "RealTimeMode : no\n", 0},
        {"radius -10", "Radius       : 0.000000\n", 2},
        {"angles -90 0 450", "Angles       : 270.000000 0.000000 90.000000\n", 2},
    };
    for (const auto& c : cases) {
        Console("r_editlights_reload");
        dlight_t* light = r_shadow_worldlights.at(0);
        ASSERT_NE(light, nullptr);
        R_Shadow_SelectLight(light);
        EXPECT_EQ(Console(std::string("r_editlights_edit ") + c.edit), "") << c.edit;
        EXPECT_THAT(Console("r_editlights_edit"), HasSubstr(c.shown)) << c.edit;
        EXPECT_EQ(light->flags, c.flags) << c.edit;
    }
}

// A scene draws the world lights of its mode, or the one that r_shadow_debuglight names if it has that mode.
TEST_F(WorldLights, ASceneTakesTheLightsOfItsModeOrTheDebugLightAlone)
{
    enter_with_lights("0 0 64 200 1 1 1 0 \"\" 0 0 0 0 0.25 0 1 1 1\n"
                      "0 0 64 200 1 1 1 0 \"\" 0 0 0 0 0.25 0 1 1 2\n"
                      "0 0 64 200 1 1 1 0 \"\" 0 0 0 0 0.25 0 1 1 3\n");
    const auto taken = [] {
        std::vector<size_t> numbers;
        R_Shadow_ForEachActiveWorldLight([&](rtlight_t& light) {
            for (const dlight_t& candidate : r_shadow_worldlights) {
                if (&candidate.rtlight == &light)
                    numbers.push_back(r_shadow_worldlights.index_of(candidate));
            }
        });
        return numbers;
    };
    const struct {
        bool realtime_world;
        int debug_light;
        std::vector<size_t> lights;
    } cases[] = {
        {false, -1, {0, 2}}, {true, -1, {1, 2}}, {false, 0, {0}}, {true, 0, {}}, {true, 2, {2}}, {true, 3, {}},
    };
    for (const auto& c : cases) {
        r_refresh.scene.rt_world = c.realtime_world;
        Cvar_SetValueQuick(r_shadow_debuglight, float(c.debug_light));
        EXPECT_EQ(taken(), c.lights) << c.realtime_world << " " << c.debug_light;
    }
    Cvar_SetQuick(r_shadow_debuglight, "-1");
}

// Flags beyond the two modes are dropped by any edit, so they show whether a refusal touched the light.
TEST_F(WorldLights, ARefusedEditSaysWhyAndLeavesTheLightAsItWas)
{
    enter_with_lights("0 0 64 200 1 0.5 0.25 3 \"keep\" 0.5 10 20 30 0.3 0.1 0.9 0.8 7\n");
    Console("r_editlights 1");
    dlight_t* light = r_shadow_worldlights.at(0);
    ASSERT_NE(light, nullptr);
    R_Shadow_SelectLight(light);
    const std::string before = Console("r_editlights_edit");

    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"r_editlights_edit cubemap \"a b\"", "A cubemap name cannot contain blanks or quotes.\n"},
        {"r_editlights_edit cubemap \"a\\\"b\"", "A cubemap name cannot contain blanks or quotes.\n"},
        {"r_editlights_edit cubemap a b", "usage: r_editlights_edit cubemap value\n"},
        {"r_editlights_edit origin 1 2", "usage: r_editlights_edit origin x y z\n"},
        {"r_editlights_edit colorscale 1 2",
         "usage: r_editlights_edit colorscale red green blue  (OR grey instead of red green blue)\n"},
        {"r_editlights_spawn 1", "r_editlights_spawn does not take parameters\n"},
        {"r_editlights 0; r_editlights_edit radius 5; r_editlights 1",
         "Cannot spawn light when not in editing mode.  Set r_editlights to 1.\n"},
        {"r_editlights 0; r_editlights_editall radius 5; r_editlights 1",
         "Cannot edit lights when not in editing mode. Set r_editlights to 1.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Console(c.command), c.message) << c.command;
        EXPECT_EQ(light->flags, 7) << c.command;
        EXPECT_EQ(Console("r_editlights_edit"), before) << c.command;
        EXPECT_EQ(r_shadow_worldlights.index_range(), 1u) << c.command;
    }
}

// Nothing copied is a light of no colour, reach, shadow or mode, wherever it stands.
TEST_F(WorldLights, PastingBeforeCopyingPutsOutTheLight)
{
    enter_with_lights("10 20 64 300 1 0.5 0.25 3 \"glass\" 0.5 10 20 30 0.3 0.1 0.9 0.8 3\n");
    Console("r_editlights 1");
    dlight_t* light = r_shadow_worldlights.at(0);
    ASSERT_NE(light, nullptr);
    R_Shadow_SelectLight(light);
    Console("r_editlights_pasteinfo");
    EXPECT_EQ(light->origin, (vec3_t{10, 20, 64}));
    EXPECT_EQ(light->color, vec3_t{});
    EXPECT_EQ(light->radius, 0);
    EXPECT_FALSE(light->shadow);
    EXPECT_EQ(light->flags, 0);
    EXPECT_TRUE(light->cubemapname.empty());
}

// What a mapper does to carry one light's look to another, and to thin them out.
TEST_F(WorldLights, CopiedPropertiesPasteOntoAnotherLightWhichKeepsItsPlace)
{
    enter_with_lights("!0 0 64 300 1 0.5 0.25 3 \"glass\" 0.5 10 20 30 0.3 0.1 0.9 0.8 3\n"
                      "100 0 64 200 1 1 1 0\n"
                      "200 0 64 200 1 1 1 0\n");
    Console("r_editlights 1");
    dlight_t *from = r_shadow_worldlights.at(0), *to = r_shadow_worldlights.at(1);
    ASSERT_TRUE(from && to);
    R_Shadow_SelectLight(from);
    Console("r_editlights_copyinfo");
    R_Shadow_SelectLight(to);
    EXPECT_FALSE(from->selected) << "one light at a time is marked";
    EXPECT_TRUE(to->selected);
    Console("r_editlights_pasteinfo");
    const world_light_t pasted(*to);
    EXPECT_EQ(pasted.origin, (vec3_t{100, 0, 64}));
    EXPECT_EQ(pasted.angles, from->angles);
    EXPECT_EQ(pasted.color, from->color);
    EXPECT_EQ(pasted.radius, 300);
    EXPECT_EQ(pasted.style, 3);
    EXPECT_STREQ(pasted.cubemapname.c_str(), "glass");
    EXPECT_FALSE(pasted.shadow);
    EXPECT_EQ(pasted.corona, 0.5f);
    EXPECT_EQ(pasted.coronasizescale, 0.3f);
    EXPECT_EQ(pasted.ambientscale, 0.1f);
    EXPECT_EQ(pasted.diffusescale, 0.9f);
    EXPECT_EQ(pasted.specularscale, 0.8f);
    EXPECT_EQ(pasted.flags, 3);

    // A corona of 0.5 goes out, and then comes on whole.
    Console("r_editlights_togglecorona");
    EXPECT_EQ(to->corona, 0);
    Console("r_editlights_togglecorona; r_editlights_toggleshadow");
    EXPECT_EQ(to->corona, 1);
    EXPECT_TRUE(to->shadow);

    Console("r_editlights_editall radiusscale 2");
    EXPECT_EQ(from->radius, 600);
    EXPECT_EQ(to->radius, 600);
    EXPECT_EQ(r_shadow_worldlights.at(2)->radius, 400);
    EXPECT_EQ(r_shadow_selectedlight, r_shadow_worldlights.at(2));

    // The light taken out leaves a hole in the numbering, which the next new light fills.
    R_Shadow_SelectLight(to);
    Console("r_editlights_remove");
    EXPECT_EQ(r_shadow_selectedlight, nullptr);
    EXPECT_EQ(r_shadow_worldlights.at(1), nullptr);
    EXPECT_EQ(r_shadow_worldlights.index_range(), 3u);
    Console("r_editlights_spawn");
    EXPECT_NE(r_shadow_worldlights.at(1), nullptr);
}

TEST_F(WorldLights, TheEditorsCursorStopsShortOfTheWallOnItsGrid)
{
    enter_with_lights("");
    trace_through_map();
    Console("r_editlights 1");
    // The wall at x = 256 faces the eye; each value is rounded half up to the grid of 4.
    const struct {
        vec3_t eye;
        const char* settings;
        vec3_t cursor;
    } cases[] = {
        {{156, -102, 2}, "", {252, -100, 4}},
        {{245, -102, 2}, "r_editlights_cursorpushback 16", {240, -100, 4}},
        {{156, -102, 2}, "r_editlights_cursordistance 50", {0, 0, 0}},
        {{156, -101, 3}, "r_editlights_cursorgrid 0", {252, -101, 3}},
    };
    for (const auto& c : cases) {
        Console(std::string("r_editlights_cursordistance 1024; r_editlights_cursorpushback 0;"
                            "r_editlights_cursorgrid 4;") +
                c.settings);
        look(c.eye);
        render();
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(r_editlights_cursor[axis], c.cursor[axis], 0.05f) << c.settings << " " << axis;
    }
    Console("r_editlights_cursorgrid 4; r_editlights_cursordistance 1024; r_editlights_cursorpushback 0");

    // A new light is made where the cursor is, and not selected by that.
    look({156, -102, 2});
    render();
    Console("r_editlights_spawn");
    ASSERT_NE(r_shadow_worldlights.at(0), nullptr);
    EXPECT_EQ(r_shadow_worldlights.at(0)->origin, (vec3_t{252, -100, 4}));
    EXPECT_EQ(r_shadow_worldlights.at(0)->radius, 200);
    EXPECT_FALSE(r_shadow_worldlights.at(0)->selected);
}

TEST_F(WorldLights, TheEditorSelectsTheNearestLightInTheMiddleOfTheViewThatTheEyeCanSee)
{
    // From x = -150 the eye looks along the x axis, at the pillar between x = 64 and 96.
    const float off_axis = 20 * float(PI / 180);
    const std::string ahead_100 = "-50 0 0 100 1 1 1 0\n", ahead_200 = "50 0 0 100 1 1 1 0\n",
                      behind_pillar = "150 0 0 100 1 1 1 0\n",
                      aside = COM_Format("%g %g 0 100 1 1 1 0\n", -150 + 100 * std::cos(off_axis),
                                         100 * std::sin(off_axis));
    const struct {
        std::string lights;
        int selected; // the line, or -1
    } cases[] = {
        {ahead_200 + ahead_100, 1}, {aside + ahead_200, 1}, {aside, -1}, {behind_pillar, -1}, {"", -1},
    };
    for (const auto& c : cases) {
        enter_with_lights(c.lights);
        trace_through_map();
        Console("r_editlights 1");
        look({-150, 0, 0});
        render();
        EXPECT_EQ(r_shadow_selectedlight, c.selected < 0 ? nullptr : r_shadow_worldlights.at(c.selected)) << c.lights;
        Console("r_editlights 0");
        render();
        EXPECT_EQ(r_shadow_selectedlight, nullptr);
    }
}

class EditorPanel : public screen_2d_t {};

// Each line whole and on the screen, however long: the light count with five-digit numbers, a long cubemap name.
TEST_F(EditorPanel, ShowsItsLongestLineWhole)
{
    open({.width = 640, .height = 160});
    // Every character a solid white cell.
    write_image("gfx/blocks.tga", SolidImage(128, 128, {255, 255, 255}));
    Console("loadfont default gfx/blocks; r_editlights 1");
    const std::string cubemap(60, 'c');
    const struct {
        int lights;
        const char* cubemap; // of a selected light, or none
        int row;             // through the middle of the line
        int characters;
    } cases[] = {
        {0, nullptr, 17, 33},         // "Total lights : 0 active (0 total)"
        {10000, nullptr, 17, 41},     // "Total lights : 10000 active (10000 total)"
        {1, cubemap.c_str(), 97, 75}, // "Cubemap      : " and the name
    };
    for (const auto& c : cases) {
        R_Shadow_ClearWorldLights();
        for (int i = 0; i < c.lights; i++)
            R_Shadow_AllocWorldLight();
        if (c.cubemap) {
            r_shadow_worldlights.at(0)->cubemapname = c.cubemap;
            R_Shadow_SelectLight(r_shadow_worldlights.at(0));
        }
        clear();
        R_Shadow_EditLights_DrawInfo();

        const image_t image = screen();
        std::vector<int> lit;
        for (int x = 0; x < image.width; x++) {
            if (image.at(x, c.row).g > 128)
                lit.push_back(x);
        }
        ASSERT_FALSE(lit.empty()) << c.characters;
        EXPECT_EQ(lit.back() - lit.front() + 1, c.characters * 8);
        EXPECT_LT(lit.back(), image.width - 4) << c.characters;
    }
    R_Shadow_ClearWorldLights();
}

TEST_F(WorldLights, DefiningALightBringsItsAnglesRadiusAndStyleIntoRange)
{
    const struct {
        vec3_t angles;
        float radius;
        int style;
        vec3_t stored_angles;
        float stored_radius;
        int stored_style;
        bool complains;
    } cases[] = {
        {{-90, 720, 359.5f}, 100, 3, {270, 0, 359.5f}, 100, 3, false},
        {{450, -360, 0}, -5, 255, {90, 0, 0}, 0, 255, false},
        // A little below a whole turn is 360 once it is a float, which is the same as 0.
        {{-1e-7f, 1e-7f, -720}, 50, 256, {0, 1e-7f, 0}, 50, 0, true},
        // 1e30 as a float is 1000000015047466219876688855040, 120 more than a multiple of 360.
        {{1e30f, -1e30f, 0}, 50, -1, {120, 240, 0}, 50, 0, true},
    };
    open();
    for (const auto& c : cases) {
        world_light_t definition;
        definition.angles = c.angles;
        definition.radius = c.radius;
        definition.style = c.style;
        dlight_t& light = R_Shadow_AllocWorldLight();
        const std::string messages = Printed([&] { R_Shadow_NewWorldLight(light, definition); });
        EXPECT_EQ(light.angles, c.stored_angles) << c.angles.x << " " << c.angles.y << " " << c.angles.z;
        EXPECT_EQ(light.radius, c.stored_radius);
        EXPECT_EQ(light.style, c.stored_style);
        EXPECT_EQ(messages, c.complains ? COM_Format("R_Shadow_NewWorldLight: invalid light style number %i, must be "
                                                     ">= 0 and < 256\n",
                                                     c.style)
                                        : "");
    }
}

// A dynamic light shown by its corona alone takes its style's brightness as the light passes do, where 1 is normal:
// read as the 256 of the lightmaps, the corona would be a flat square in the colour of the light's strongest hues.
TEST_F(WorldLights, AFlashBlendedCoronaKeepsTheHueOfItsLight)
{
    open();
    load_map("room -256 -256 -64  256 256 192  black\n");
    Console("r_editlights_clear; gl_flashblend 1");
    look({0, 0, 0});
    r_refresh.scene.lightstyle_values[0] = 256;
    r_refresh.scene.rtlightstyle_values[0] = 1;
    light_properties_t properties;
    properties.color = {1, 0.5f, 0};
    properties.style = 0;
    properties.corona = 1;
    rtlight_t light;
    const vec3_t ahead{128, 0, 0};
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale(ahead, {}, 100), properties);
    r_refresh.scene.add_light(light);

    shoot("flashblend");
    const bgra_t glow = seen_at(ahead);
    EXPECT_GT(glow.r, 120);
    EXPECT_NEAR(glow.g, glow.r / 2, 12);
    EXPECT_EQ(glow.b, 0);
    EXPECT_TRUE(IsNear(seen_at(ahead + vec3_t{0, 0, 70}), BLACK)) << "beyond the corona";
}

// Full brightness is 1 on each channel; a dynamic light adds 1 - (distance / radius)^2 of its colour where it is seen.
TEST_F(WorldLights, APointTakesTheDynamicLightsThatReachAndSeeIt)
{
    open();
    load_map(PILLAR_ROOM);
    trace_through_map();
    Console("r_fullbright 1");
    rtlight_t light;
    const vec3_t origin{0, 0, 32};
    R_RTLight_Update(light, false, Matrix4x4_CreateFromOriginAnglesScale(origin, {}, 100), {});
    light.currentcolor = {0.5f, 0.25f, 1};
    r_refresh.scene.add_light(light);

    const struct {
        vec3_t point;
        bool dynamic;
        float share;
    } cases[] = {
        {origin, true, 1},
        {origin + vec3_t{0, 50, 0}, true, 0.75f},
        {origin + vec3_t{0, 0, -60}, true, 0.64f},
        {origin + vec3_t{0, -100, 0}, true, 0},
        {origin + vec3_t{0, 120, 0}, true, 0},
        {origin, false, 0},
        // Beyond the pillar, within reach.
        {origin + vec3_t{98, 0, 0}, true, 0},
    };
    for (const auto& c : cases) {
        const light_sample_t sample = R_LightPoint(c.point, c.dynamic);
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(sample.ambient[axis], 1 + c.share * light.currentcolor[axis], 1e-4f)
                << c.point.y << " " << axis;
        EXPECT_EQ(sample.diffuse, vec3_t{});
        EXPECT_EQ(sample.direction, vec3_t{});
    }

    // The map's own light has r_ambient over 64 added to it.
    const auto ambient = [&](const char* setting) {
        Console(setting);
        render();
        return R_LightPoint(origin, false).ambient;
    };
    const vec3_t darker = ambient("r_fullbright 0; r_ambient 0"), brighter = ambient("r_ambient 32");
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR(brighter[axis] - darker[axis], 0.5f, 1e-4f) << axis;
    Console("r_ambient 0");
}

TEST_F(WorldLights, ABadLineIsReportedAndEndsTheFile)
{
    const std::string messages = [&] {
        open();
        game.write("maps/test.rtlights", "0 0 64 200 1 1 1 0\n0 0 64 200 1 1 1\n8 8 8 100 1 1 1 0\n");
        load_map(PILLAR_ROOM);
        return Console("r_editlights_reload");
    }();
    EXPECT_THAT(messages, HasSubstr("found 7 parameters on line 2"));
    EXPECT_THAT(messages, HasSubstr("invalid rtlights file \"maps/test.rtlights\"\n"));
    EXPECT_NE(r_shadow_worldlights.at(0), nullptr);
    EXPECT_EQ(r_shadow_worldlights.at(1), nullptr);
}

} // namespace
