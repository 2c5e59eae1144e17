#include "client/client.h"
#include "client/collision.h"
#include "models/model.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/state.h"
#include "render/cvars/effects.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <limits>

// Traces that the decals ask for are counted on the way (the build wraps the symbol).
client_trace_t RealTrace(const trace_request_t&, unsigned) asm("__real__Z8CL_TraceRK15trace_request_tj");
client_trace_t CountedTrace(const trace_request_t&, unsigned) asm("__wrap__Z8CL_TraceRK15trace_request_tj");
int traces_asked = 0;

client_trace_t CountedTrace(const trace_request_t& request, unsigned hit)
{
    traces_asked++;
    return RealTrace(request, hit);
}

namespace {

// Decals of a level without a map, aged by hand and never drawn.
class Decals : public testing::Test {
protected:
    Decals()
    {
        [[maybe_unused]] static const bool once = (CL_Particles_Init(), true);
        pool = Mem_AllocPool("decal test");
        test::Console("r_drawdecals 0");
        cl.time = cl.oldtime = 0;
        cl.entities = {};
        cl.entities.grow_to_hold(DOOR, pool);
        for (const int entity : {0, DOOR}) {
            cl.entities[entity].render = {};
            cl.entities[entity].render.allow_decals = true;
        }
        cl.entities[DOOR].render.model = &door_model;
        CL_Particles_Clear();
    }
    ~Decals() override
    {
        test::Console("cvar_resettodefaults_all");
        cl.entities = {};
        Mem_FreePool(pool);
    }

    static void step(double seconds)
    {
        cl.time += seconds;
        R_DrawDecals();
    }
    static std::vector<particledecal_t> live()
    {
        std::vector<particledecal_t> out;
        for (const particledecal_t& decal : cl_particle_system.decals.used())
            if (decal.type != 0)
                out.push_back(decal);
        return out;
    }
    static void mark(int entity, vec3_t origin, float alpha = 255)
    {
        CL_SpawnSurfaceDecal({.entity = entity, .origin = origin, .normal = {0, 0, 1}, .alpha = alpha});
    }

    static constexpr int DOOR = 5;
    test::game_dir_t game;
    mem_pool_t* pool = nullptr;
    model_t door_model, other_model;
};

TEST_F(Decals, OnlyTheNewestAreKept)
{
    Cvar_SetValueQuick(cl_decals_max, 2);
    for (int i = 0; i < 4; i++)
        mark(0, {float(i), 0, 0});
    EXPECT_EQ(live().size(), 4u);
    step(0.01);
    ASSERT_EQ(live().size(), 2u);
    EXPECT_EQ(live()[0].origin.x, 2);
    EXPECT_EQ(live()[1].origin.x, 3);
    EXPECT_FLOAT_EQ(live()[0].origin.z, 0.125f); // lifted off the surface by cl_decals_bias
}

// A level that runs for long enough counts more decals than an int holds.
TEST_F(Decals, TheNewestAreKeptPastTwoBillionDecals)
{
    Cvar_SetValueQuick(cl_decals_max, 2);
    cl_particle_system.decal_sequence = std::numeric_limits<int>::max() - 1;
    for (int i = 0; i < 4; i++)
        mark(0, {float(i), 0, 0});
    step(0.01);
    ASSERT_EQ(live().size(), 2u);
    EXPECT_EQ(live()[0].origin.x, 2);
    EXPECT_EQ(live()[1].origin.x, 3);
}

TEST_F(Decals, TheyFadeAfterTheirTimeInProportionToTheirOpacity)
{
    mark(0, {}, 128);
    while (cl.time < 20)
        step(0.25);
    EXPECT_FLOAT_EQ(live().at(0).alpha, 128);
    step(0.25);
    EXPECT_FLOAT_EQ(live().at(0).alpha, 64);
    step(0.25);
    EXPECT_TRUE(live().empty());

    // Set to fade at once while the game stands still (a frame in which no time passes), then as it goes on.
    for (const float fadetime : {0.0f, -1.0f, NAN}) {
        mark(0, {}, 128);
        while (live().at(0).alpha == 128)
            step(0.25);
        Cvar_SetValueQuick(cl_decals_fadetime, fadetime);
        step(0);
        EXPECT_GT(live().at(0).alpha, 0) << fadetime;
        step(0.25);
        EXPECT_TRUE(live().empty()) << fadetime;
        Cvar_SetValueQuick(cl_decals_fadetime, 1);
    }

    // A time of no number, which a server may send, counts as the default.
    Cvar_SetQuick(cl_decals_time, "nan");
    const double marked = cl.time;
    mark(0, {}, 128);
    while (cl.time < marked + 20)
        step(0.25);
    EXPECT_FLOAT_EQ(live().at(0).alpha, 128);
    step(0.5);
    EXPECT_TRUE(live().empty());
    Cvar_SetQuick(cl_decals_time, cl_decals_time.default_string);
}

TEST_F(Decals, AMarkOnADoorMovesWithItAndGoesWithItsModel)
{
    client_entity_t& door = cl.entities[DOOR];
    door.render.matrix = Matrix4x4_CreateFromOriginAnglesScale({100, 0, 0}, {0, 90, 0});
    door.render.inverse_matrix = Matrix4x4_Invert_Simple(door.render.matrix);
    mark(DOOR, {110, 0, 0});

    door.render.matrix = Matrix4x4_CreateFromOriginAnglesScale({100, 50, 0}, {0, 90, 0});
    step(0.01);
    ASSERT_EQ(live().size(), 1u);
    EXPECT_NEAR(live()[0].origin.x, 110, 1e-3);
    EXPECT_NEAR(live()[0].origin.y, 50, 1e-3);

    door.render.model = &other_model;
    step(0.01);
    EXPECT_TRUE(live().empty());
}

TEST_F(Decals, NoneAreMadeWhereTheyAreNotWanted)
{
    cl.entities[DOOR].render.allow_decals = false;
    mark(DOOR, {});
    mark(DOOR + 300, {}); // no such entity
    Cvar_SetValueQuick(cl_decals, 0);
    mark(0, {});
    Cvar_SetValueQuick(cl_decals, 1);
    Cvar_SetValueQuick(cl_decals_newsystem, 1); // the renderer's own decals take them instead
    mark(0, {});
    Cvar_SetValueQuick(cl_decals_newsystem, 0); // not registered without a renderer, so not reset with the others
    EXPECT_TRUE(live().empty());
}

// An effect script or a setting that the server made may ask for a mark of no number. One of no finite opacity drew
// its colour as no number, and never faded, as what was taken off it stayed no number; one of no finite place or size
// was never drawn, but kept its slot for good.
TEST_F(Decals, NoneAreMadeOfNoFinitePlaceSizeOrOpacity)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const surface_decal_t fine{.origin = {1, 2, 3}, .normal = {0, 0, 1}, .size = 8, .alpha = 128};
    const struct {
        const char* what;
        surface_decal_t decal;
    } cases[] = {
        {"opacity of no number", {.origin = fine.origin, .normal = fine.normal, .size = 8, .alpha = nan}},
        {"endless opacity", {.origin = fine.origin, .normal = fine.normal, .size = 8, .alpha = inf}},
        {"size of no number", {.origin = fine.origin, .normal = fine.normal, .size = nan, .alpha = 128}},
        {"endless size", {.origin = fine.origin, .normal = fine.normal, .size = -inf, .alpha = 128}},
        {"place of no number", {.origin = {nan, 0, 0}, .normal = fine.normal, .size = 8, .alpha = 128}},
        {"endless place", {.origin = {0, inf, 0}, .normal = fine.normal, .size = 8, .alpha = 128}},
        {"direction of no number", {.origin = fine.origin, .normal = {0, nan, 1}, .size = 8, .alpha = 128}},
    };
    for (const auto& c : cases) {
        CL_SpawnSurfaceDecal(c.decal);
        EXPECT_TRUE(live().empty()) << c.what;
        CL_Particles_Clear();
    }
    // A mark as large and as opaque as a float holds is still one.
    CL_SpawnSurfaceDecal({.origin = fine.origin, .normal = fine.normal, .size = 3e38f, .alpha = 3e38f});
    CL_SpawnSurfaceDecal(fine);
    EXPECT_EQ(live().size(), 2u);
}

// Each try at a surface is a trace: none is made while decals are off or the array has no room for one until the frame
// ends, where an effect of thousands of decal blocks traced tens of thousands of rays a call for nothing.
TEST_F(Decals, NoSurfaceIsLookedForWhereNoDecalCouldBeMade)
{
    auto traces = [] {
        const int before = traces_asked;
        CL_SpawnPointDecal({}, 16);
        return traces_asked - before;
    };
    EXPECT_EQ(traces(), 32);
    Cvar_SetValueQuick(cl_decals, 0);
    EXPECT_EQ(traces(), 0);
    Cvar_SetValueQuick(cl_decals, 1);
    for (int i = cl_particle_system.decals.capacity(); i > 0; i--)
        mark(0, {});
    EXPECT_EQ(traces(), 0);
    Cvar_SetValueQuick(cl_decals_newsystem, 1); // the renderer's decals are kept elsewhere
    EXPECT_EQ(traces(), 32);
    Cvar_SetValueQuick(cl_decals_newsystem, 0);
    step(0.01);
    EXPECT_EQ(traces(), 32);
}

// A flood of decals frame after frame fills the array each time, and all but the newest cl_decals_max are let go: the
// array grows only so far as to hold those and as many new ones, where it doubled every frame to a million slots, each
// a decal to look for a surface for in every frame that followed.
TEST_F(Decals, AFloodGrowsTheArrayOnlyAsFarAsTheDecalsKept)
{
    const auto flood = [](int frames) {
        for (int frame = 0; frame < frames; frame++) {
            while (!cl_particle_system.decals.full())
                mark(0, {});
            step(0.01);
        }
        return cl_particle_system.decals.capacity();
    };
    Cvar_SetValueQuick(cl_decals_max, 4096);
    EXPECT_EQ(flood(4), 8192);
    EXPECT_EQ(live().size(), 4096u);
    Cvar_SetValueQuick(cl_decals_max, 10000);
    EXPECT_EQ(flood(4), 32768);
    EXPECT_EQ(live().size(), 10000u);
}

} // namespace
