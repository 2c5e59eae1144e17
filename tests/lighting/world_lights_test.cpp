#include "gl_support/chamber.h"
#include "lighting/world/world_lights.h"
#include "writers/models.h"

using namespace test;
using testing::HasSubstr;

namespace {

// A white floor and a pillar beside a light; the eye looks down on both from one side.
constexpr const char* PILLAR_ROOM = "room -256 -256 -64  256 256 192  white\n"
                                    "box 64 -16 -64  96 16 192  white\n";
constexpr vec3_t LIGHT{0, 0, 64};
constexpr vec3_t BEFORE_PILLAR{-40, 0, -64}, BEHIND_PILLAR{170, 0, -64};

class WorldLights : public chamber_test_t {
protected:
    ~WorldLights() override
    {
        Console("r_editlights_clear");
        r_refresh.scene.clear_lists();
    }

    // The same map name keeps its lights, so they are read again.
    void enter_with_lights(const std::string& rtlights, gl_path_t path = GLPATH_20)
    {
        open(path);
        game.write("maps/test.rtlights", rtlights);
        load_map(PILLAR_ROOM);
        Console("r_editlights_reload");
        look({100, -200, 160}, {45, 90, 0});
    }

    int brightness(vec3_t point) const
    {
        const bgra_t seen = seen_at(point);
        return std::max({seen.r, seen.g, seen.b});
    }
};

TEST_F(WorldLights, APillarCastsItsShadowOnTheFloorUnlessTheLightHasNone)
{
    const struct {
        const char* settings;
        gl_path_t path;
    } cases[] = {
        {"", GLPATH_20},
        {"r_shadow_realtime_world_compile 0", GLPATH_20},
        {"gl_ext_separatestencil 0", GLPATH_20},
        {"r_shadow_shadowmapping 1", GLPATH_20},
        {"r_shadow_shadowmapping 1; r_shadow_shadowmapping_texturetype 1", GLPATH_20},
        {"r_shadow_shadowmapping 1; r_shadow_shadowmapping_texturetype 2", GLPATH_20},
        {"r_shadow_deferred 1", GLPATH_20},
        {"", GLPATH_13},
        {"", GLPATH_11},
    };
    for (int i = 0; const auto& c : cases) {
        i++;
        for (const bool shadow : {true, false}) {
            enter_with_lights(COM_Format("%s%g %g %g 400 1 1 1 0\n", shadow ? "" : "!", LIGHT.x, LIGHT.y, LIGHT.z),
                              c.path);
            Console(std::string("r_shadow_realtime_world 1; ") + c.settings);
            shoot(COM_Format("%s%d", shadow ? "shadow" : "noshadow", i));
            const std::string where = COM_Format("%s on path %d, shadow %d", c.settings, c.path, shadow);
            EXPECT_GT(brightness(BEFORE_PILLAR), 100) << where;
            if (shadow)
                EXPECT_LT(brightness(BEHIND_PILLAR), 8) << where;
            else
                EXPECT_GT(brightness(BEHIND_PILLAR), 40) << where;
        }
    }
}

TEST_F(WorldLights, ADynamicLightAndAModelCasterShadowToo)
{
    // Without world lights this only darkens the world's lightmaps.
    enter_with_lights("");
    Console("r_shadow_realtime_world 1");
    game.write_bytes("maps/pillar.obj",
                     tools::WriteOBJ({.meshes = {tools::BoxMesh({64, -16, -64}, {96, 16, 192}, "textures/white")}}));
    load_map("room -256 -256 -64  256 256 192  white\n");
    add_entity("maps/pillar.obj");
    look({100, -200, 160}, {45, 90, 0});
    rtlight_t dynamic;
    R_RTLight_Update(dynamic, false, Matrix4x4_CreateFromOriginAnglesScale(LIGHT, {}, 400), {});
    r_refresh.scene.add_light(dynamic);
    shoot("dynamic");
    EXPECT_GT(brightness(BEFORE_PILLAR), 100);
    EXPECT_LT(brightness(BEHIND_PILLAR), 8);
}

TEST_F(WorldLights, AnEyeInsideTheShadowStillSeesTheLitFloor)
{
    enter_with_lights(COM_Format("%g %g %g 400 1 1 1 0\n", LIGHT.x, LIGHT.y, LIGHT.z));
    Console("r_shadow_realtime_world 1");
    look({200, 0, 0}, {30, 180, 0});
    shoot("inside");
    EXPECT_GT(brightness(BEFORE_PILLAR + vec3_t{0, 120, 0}), 100);
    EXPECT_LT(brightness({150, 0, -64}), 8);
}

// Lights that shine on nothing, so that only their coronas show.
TEST_F(WorldLights, ACoronaGlowsWhereItsLightIsSeenAndNotBehindThePillar)
{
    const vec3_t seen{0, 0, 64}, hidden{80, 60, 64};
    const std::string lines =
        COM_Format("%g %g %g 400 1 1 1 0 \"\" 1 0 0 0 0.25 0 0 0 1\n", seen.x, seen.y, seen.z) +
        COM_Format("%g %g %g 400 1 1 1 0 \"\" 1 0 0 0 0.25 0 0 0 1\n", hidden.x, hidden.y, hidden.z);
    open();
    game.write("maps/test.rtlights", lines);
    load_map(std::string(GREY_ROOM) + "box 64 -16 -64  96 16 192  grey\n");
    Console("r_editlights_reload");
    look({100, -200, 160}, {45, 90, 0});
    shoot("coronas");
    EXPECT_GT(brightness(seen), GREY.r + 25);
    EXPECT_LT(brightness(hidden + vec3_t{0, -76, 0}), GREY.r + 4) << "on the pillar before the hidden light";

    Console("r_coronas 0");
    render();
    EXPECT_TRUE(IsNear(seen_at(seen), GREY));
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

TEST_F(WorldLights, ABadLineIsReportedAndEndsTheFile)
{
    const std::string messages = [&] {
        open();
        game.write("maps/test.rtlights", "0 0 64 200 1 1 1 0\n0 0 64\n8 8 8 100 1 1 1 0\n");
        load_map(PILLAR_ROOM);
        return Console("r_editlights_reload");
    }();
    EXPECT_THAT(messages, HasSubstr("found 3 parameters on line 2"));
    EXPECT_THAT(messages, HasSubstr("invalid rtlights file \"maps/test.rtlights\"\n"));
    EXPECT_NE(r_shadow_worldlights.at(0), nullptr);
    EXPECT_EQ(r_shadow_worldlights.at(1), nullptr);
}

} // namespace
