// What a view, or a light, reaches of a map.
#include "gl_support/scene.h"
#include "lighting/cvars.h"
#include "render/surfaces/model_ops.h"
#include "render/world/world.h"
#include "writers/models.h"

#include <set>

namespace {

using test::Console;
using test::IsNear;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

// Two halls side by side, joined at their far ends by a passage; and a closet that is walled off.
constexpr const char* HALLS = "world ambient=\"128 128 128\"\n"
                              "room 0 0 0  512 128 128  first\n"
                              "room 0 256 0  512 384 128  second\n"
                              "room 448 128 0  512 256 128  passage\n"
                              "room 0 448 0  64 640 128  closet\n";
// Midway across the first hall and 32 units from its end wall at x 0, so a light here with radius
// 300 still stops short of the passage at x 448.
constexpr vec3_t IN_FIRST_HALL{32, 64, 64};

class World : public test::scene_test_t {
protected:
    World() { start(); }

    std::set<std::string> visible_textures()
    {
        // The flags read below belong to the last frame drawn, so a frame is drawn first with the
        // current eye and console settings.
        render();
        std::set<std::string> names;
        for (int i : world.model->sorted_surfaces) {
            if (r_refresh.view_cache.world_surface_visible[i])
                names.insert(world.model->surfaces[i].texture->name.c_str());
        }
        return names;
    }

    light_info_t light_info(vec3_t origin, float radius)
    {
        const size_t room = 4096;
        lists.assign(2 * room, -1);
        // The bit sets start full of ones rather than zeros, so a bit that reads 0 afterwards was
        // cleared by the query itself.
        bits.assign(5 * room, 0xFF);
        const auto bit_set = [&](int i) { return std::span(bits).subspan(i * room, room); };
        // The spans point into lists and bits, which the next call refills; read the bits of one
        // query before making another.
        query = {origin,
                 radius,
                 {},
                 std::span(lists).first(room),
                 std::span(lists).last(room),
                 bit_set(0),
                 bit_set(1),
                 bit_set(2),
                 bit_set(3),
                 bit_set(4)};
        return R_ModelDrawOps(world.model).GetLightInfo(world, query);
    }

    std::set<std::string> lit_textures(vec3_t origin, float radius)
    {
        std::set<std::string> names;
        for (int i : light_info(origin, radius).surfaces)
            names.insert(world.model->surfaces[i].texture->name.c_str());
        return names;
    }

    // Kept after light_info returns so that a test can read the triangle bits.
    light_query_t query;

private:
    std::vector<int> lists;
    std::vector<uint8_t> bits;
};

TEST_F(World, VisibilityFollowsTheEyeUnlessLocked)
{
    load_map(HALLS);
    look(IN_FIRST_HALL, {0, 45, 0});
    for (const char* method : {"r_useportalculling 2", "r_useportalculling 0"}) {
        Console(method);
        EXPECT_THAT(visible_textures(), testing::AllOf(Contains("first"), Not(Contains("closet")))) << method;
        EXPECT_FALSE(r_refresh.view_cache.world_no_vis);
    }

    // The eye is now inside the closet, yet under a lock the surfaces seen from the first hall
    // must stay.
    look({32, 500, 64}, {0, 90, 0});
    for (const std::string lock : {"r_lockpvs", "r_lockvisibility"}) {
        // Both settings change before the next frame is drawn, so the second lock takes over the
        // set that the first one held.
        Console("r_lockpvs 0; " + lock + " 1");
        EXPECT_THAT(visible_textures(), Not(Contains("closet"))) << lock;
    }
    Console("r_lockvisibility 0");
    EXPECT_THAT(visible_textures(), testing::AllOf(Contains("closet"), Not(Contains("first"))));

    // This point lies outside all four rooms, and then every texture counts as visible, the
    // closet's too.
    look({-512, 300, 64});
    EXPECT_THAT(visible_textures(), testing::SizeIs(4));
    EXPECT_TRUE(r_refresh.view_cache.world_no_vis);
}

TEST_F(World, WallsStopALightWhenItIsCulled)
{
    load_map(HALLS, {.visibility = false});
    // From y 64 a radius of 300 reaches y 364, past the second hall's near wall at 256; a radius
    // of 100 ends at 164, in the solid between the halls.
    EXPECT_THAT(lit_textures(IN_FIRST_HALL, 300), Contains("second"));
    EXPECT_THAT(lit_textures(IN_FIRST_HALL, 100), testing::ElementsAre("first"));

    const int unculled_first_hall = light_info(IN_FIRST_HALL, 100).surfaces.size();
    for (cvar_t* culling : {&r_shadow_realtime_dlight_svbspculling, &r_shadow_realtime_dlight_portalculling}) {
        Cvar_SetValueQuick(*culling, 2);
        EXPECT_THAT(lit_textures(IN_FIRST_HALL, 300), testing::ElementsAre("first")) << culling->name;
        EXPECT_EQ(light_info(IN_FIRST_HALL, 100).surfaces.size(), unculled_first_hall) << culling->name;
        // Switched off again so that the next pass tests the other kind of culling alone.
        Cvar_SetValueQuick(*culling, 0);
    }
    // The light's own box is x -68 to 132 and -36 to 164 on the other axes. The hall cuts it to
    // its walls with a margin of 1, and only the far x side, 32 + 100, keeps the light's reach.
    EXPECT_EQ(light_info(IN_FIRST_HALL, 100).bounds, (box_t{{-1, -1, -1}, {132, 129, 129}}));
}

TEST_F(World, TrianglesThatFaceALightCastItsShadows)
{
    const model_t& map = load_map("room 0 0 0  128 128 128  wall");
    // Seen from the middle of a room every wall triangle faces the light, so all of them cast
    // shadows with the setting at 1 and none at 0.
    for (const int front : {1, 0}) {
        Cvar_SetValueQuick(r_shadow_frontsidecasting, front);
        light_info({64, 64, 64}, 200);
        for (int t = 0; t < map.mesh.triangle_count; t++) {
            EXPECT_TRUE(Mod_TestBit(query.light_triangle_bits, t));
            EXPECT_EQ(Mod_TestBit(query.shadow_triangle_bits, t), front);
        }
    }
}

TEST_F(World, AMeshWithoutATreeIsSeenAndLit)
{
    write_texture("wall", {200, 200, 200});
    load_map(HALLS);
    game.write_bytes("maps/mesh.obj",
                     tools::WriteOBJ({.meshes = {tools::BoxMesh({32, -8, -8}, {48, 8, 8}, "textures/wall")}}));
    // Drawing and light_info take the model from different places, so all three must point to the
    // mesh.
    r_refresh.scene.world_model = r_refresh.client.world_model = world.model =
        Mod_LoadModelByName("maps/mesh.obj", true, false);
    world.flags = 0;
    render();
    EXPECT_TRUE(IsNear(center(), {200, 200, 200}));
    // The box begins 32 units from the origin: within a radius of 100, beyond one of 10.
    EXPECT_EQ(light_info({}, 100).surfaces.size(), 1u);
    EXPECT_EQ(light_info({}, 10).surfaces.size(), 0u);
}

TEST_F(World, TexturesCanBeListedAndReplaced)
{
    // Has to run before load_map, while there is no world to list.
    EXPECT_EQ(Console("r_listmaptextures"), "There is no worldmodel\n");
    write_texture("green", {0, 200, 0});
    load_map(HALLS);
    // Turned to face the end wall at x 0, so the centre of the picture shows the texture that is
    // replaced below.
    look(IN_FIRST_HALL, {0, 180, 0});
    EXPECT_THAT(Console("r_listmaptextures"), HasSubstr("\npassage\n"));
    EXPECT_EQ(Console("r_replacemaptexture first textures/green"), "This command works only in singleplayer\n");

    r_refresh.client.single_player = true;
    EXPECT_THAT(Console("r_replacemaptexture first absent"), HasSubstr("absent was not found\n"));
    // The pattern matches without regard to case, and of the four names only "first" fits it.
    EXPECT_EQ(Console("r_replacemaptexture F* textures/green"), "F* replaced with textures/green\n");
    render();
    EXPECT_TRUE(IsNear(center(), {0, 200, 0}));
}

} // namespace
