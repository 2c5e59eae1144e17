/*
 * These tests trace lines and boxes through a small hand-built client world and check which entity
 * is hit, where, and under which conditions one is passed over. The world lives in the global
 * `cl`, which the fixture resets, fills with sixteen entity slots and clears again afterwards.
 * Tests put solid boxes or players into those slots, then change one field at a time and trace
 * again, so a changed result can be laid to that field. Collision with a model goes through
 * callbacks that treat it as a plain box, so no model file is needed.
 */
#include "client/collision.h"

#include "client/client.h"
#include "core/game_mode.h"
#include "core/scope.h"
#include "models/model.h"
#include "net/protocol/effects.h"
#include "render/cvars/scene.h"
#include "support/console.h"

#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// A model that is solid wherever its unrotated box is.
trace_t TraceLineThroughBox(const model_t& model, const model_pose_t&, vec3_t start, vec3_t end, int mask)
{
    // A line is traced as a box of no size, so it meets the same faces as the box trace below,
    // without their being widened.
    return Mod_TraceBoxObstacle(model.normal_bounds(), {SUPERCONTENTS_SOLID}, start, {}, end, mask);
}

trace_t TraceBoxThroughBox(const model_t& model, const model_pose_t&, vec3_t start, const box_t& box, vec3_t end,
                           int mask)
{
    return Mod_TraceBoxObstacle(model.normal_bounds(), {SUPERCONTENTS_SOLID}, start, box, end, mask);
}

class ClientCollision : public testing::Test {
protected:
    // Entity numbers 0 to 15 are valid afterwards. The callbacks are set on `slab` before any test
    // body runs, because `Place` copies them from it.
    ClientCollision()
    {
        test::StartCore();
        cl = {};
        pool = Mem_AllocPool("client collision test");
        cl.entities.grow_to_hold(15, pool);
        cl.num_entities = 16;
        slab.ops.trace_line = TraceLineThroughBox;
        slab.ops.trace_box = TraceBoxThroughBox;
    }
    ~ClientCollision() override
    {
        // The entities' storage comes from the pool, and `cl` may still refer to a test's local
        // scoreboard, so it is emptied before the pool is freed.
        cl = {};
        Mem_FreePool(pool);
    }

    // An entity of the slab model, whose box is `box` about `origin`.
    render_entity_t& Place(int number, vec3_t origin, const box_t& box)
    {
        // Each call makes its own copy of the slab, so boxes can differ between entities. Placing
        // the same number again points it at a new model and resets its matrices and bounds to the
        // unscaled ones.
        model_t& model = models.emplace_back(slab);
        model.normal_mins = box.mins;
        model.normal_maxs = box.maxs;
        client_entity_t& entity = cl.entities[number];
        cl.entities_in_use[number] = true;
        entity.render.model = &model;
        entity.render.matrix = Matrix4x4_CreateTranslate(origin);
        entity.render.inverse_matrix = Matrix4x4_CreateTranslate(-origin);
        entity.render.mins = origin + box.mins;
        entity.render.maxs = origin + box.maxs;
        return entity.render;
    }

    // A player that the server shows standing at `origin`.
    void InView(int number, vec3_t origin)
    {
        // Both this flag and the active state are needed for a player to be hit. No model is set:
        // the obstacle is `cl.player_stand_box` about the matrix's origin.
        cl.entities_in_use[number] = true;
        cl.entities[number].current_state.active = ACTIVE_NETWORK;
        cl.entities[number].render.matrix = Matrix4x4_CreateTranslate(origin);
    }

    mem_pool_t* pool;
    model_t slab;
    // Entities keep pointers to these models, and a deque does not move its elements when it grows
    // at the end, as a vector might.
    std::deque<model_t> models;
};

TEST_F(ClientCollision, ModelsAreFoundByTheServersAndTheProgramsIndices)
{
    model_t first, last, program;
    cl.model_precache[1] = &first;
    cl.model_precache[MAX_MODELS - 1] = &last;
    cl.cszc_model_precache[0] = &program;
    // Negative indices count from -1 into the programs' table, so -1 is its slot 0 and -8193 would
    // be slot 8192, one past the end. Index 0 means no model.
    const struct {
        int index;
        const model_t* model;
    } cases[] = {{0, nullptr}, {1, &first}, {8191, &last}, {8192, nullptr}, {-1, &program}, {-8193, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(CL_GetModelByIndex(c.index), c.model) << c.index;
}

TEST_F(ClientCollision, TheNearestOfDoorsAndPlayersIsReported)
{
    // Falling from z 100 to 0: a door whose top is at z 60, and above it a player whose top is at z 70.
    constexpr int DOOR = 9, PLAYER = 2;
    Place(DOOR, {0, 0, 50}, box_t::around({}, 10));
    cl.brushmodel_entities.push_back(DOOR);
    scoreboard_t scores[4];
    // Entity numbers of players start at 1 and scoreboard slots at 0, hence the subtraction. An
    // empty name marks a free slot.
    scores[PLAYER - 1].name = "other";
    cl.scores = scores;
    cl.maxclients = 4;
    cl.player_entity = 1;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, 32}};
    InView(PLAYER, {0, 0, 38});

    const auto fall = [](unsigned hit) {
        return CL_TraceLine({0, 0, 100}, {0, 0, 0}, SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY, hit);
    };
    EXPECT_EQ(fall(CLHIT_BRUSH_MODELS).network_entity, DOOR);
    // The door's top is 50 + 10 = 60, and a trace stops 1/32 (0.03125) short of the surface it
    // hits.
    EXPECT_NEAR(fall(CLHIT_BRUSH_MODELS).endpos.z, 60.03125, 1e-4);
    EXPECT_EQ(fall(0).fraction, 1);

    const client_trace_t trace = fall(CLHIT_BRUSH_MODELS | CLHIT_PLAYERS);
    EXPECT_EQ(trace.network_entity, PLAYER);
    EXPECT_NEAR(trace.endpos.z, 70.03125, 1e-4);
    EXPECT_EQ(trace.hitcontents, SUPERCONTENTS_BODY);
    scores[PLAYER - 1].name = "";
    EXPECT_EQ(fall(CLHIT_BRUSH_MODELS | CLHIT_PLAYERS).network_entity, DOOR) << "a free slot";
    scores[PLAYER - 1].name = "other";

    cl.player_entity = PLAYER;
    EXPECT_EQ(fall(CLHIT_BRUSH_MODELS | CLHIT_PLAYERS).network_entity, DOOR) << "we never hit ourselves";
}

// A player out of view stands wherever the client last saw it, or at the origin if it never did, and the server
// does not tell where it is: the client must not foresee the local player bumping into it there.
TEST_F(ClientCollision, APlayerOutOfViewIsNoObstacle)
{
    constexpr int OTHER = 2, UNSEEN = 3;
    scoreboard_t scores[3];
    scores[OTHER - 1].name = "other";
    scores[UNSEEN - 1].name = "unseen";
    cl.scores = scores;
    cl.maxclients = 3;
    cl.player_entity = 1;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, 32}};
    InView(OTHER, {0, 0, 38});
    const auto fall = [] {
        return CL_TraceBox({0, 0, 100}, box_t::around({}, 8), {0, 0, -100}, SUPERCONTENTS_BODY, CLHIT_PLAYERS);
    };
    ASSERT_EQ(fall().network_entity, OTHER);
    // The player's top is 38 + 32 = 70, the falling box reaches 8 below its centre, and the trace
    // stops 1/32 short: 78.03125.
    EXPECT_NEAR(fall().endpos.z, 78.03125, 1e-4);

    cl.entities[OTHER].current_state.active = ACTIVE_NOT;
    // The fall also passes the origin, where the unseen player would stand, so a fraction of 1
    // shows that neither player is hit.
    EXPECT_EQ(fall().fraction, 1) << "gone from view";
    cl.entities[OTHER].current_state.active = ACTIVE_NETWORK;
    cl.entities_in_use[OTHER] = false;
    EXPECT_EQ(fall().fraction, 1) << "removed";
}

TEST_F(ClientCollision, TheLastSlotIsAPlayerAndOneGamesSpectatorsAreNot)
{
    // The last player's entity number equals `maxclients`, so a loop that stopped one short would
    // miss it.
    constexpr int LAST = 4;
    scoreboard_t scores[LAST];
    scores[LAST - 1].name = "last";
    cl.scores = scores;
    cl.maxclients = LAST;
    cl.player_entity = 1;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, 32}};
    InView(LAST, {0, 0, 38});
    const auto fall = [] {
        return CL_TraceLine({0, 0, 100}, {0, 0, 0}, SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY, CLHIT_PLAYERS)
            .network_entity;
    };
    EXPECT_EQ(fall(), LAST);

    const gamemode_t mode = gamemode;
    gamemode = GAME_VAELIX;
    scores[LAST - 1].frags = -666;
    EXPECT_EQ(fall(), 0) << "a spectator";
    scores[LAST - 1].frags = 0;
    scores[0].frags = -616;
    EXPECT_EQ(fall(), 0) << "a spectator ourselves";
    // The game mode is a global and is put back for later tests. Our own frags still hold the
    // spectator's value here, which the last check relies on.
    gamemode = mode;
    EXPECT_EQ(fall(), LAST) << "the frags mean nothing in other games";
}

// The server moves everything past a brush entity as if it had no scale; what the client foresees must agree.
TEST_F(ClientCollision, AScaledDoorIsHitWhereTheServerHasIt)
{
    constexpr int DOOR = 9;
    cl.brushmodel_entities.push_back(DOOR);
    for (const uint8_t sixteenths : {32, 8}) {
        const float scale = sixteenths / 16.0f;
        render_entity_t& door = Place(DOOR, {0, 0, 50}, box_t::around({}, 10));
        cl.entities[DOOR].current_state.scale = sixteenths;
        Matrix4x4_Scale(door.matrix, scale, 1);
        door.inverse_matrix = Matrix4x4_Invert_Simple(door.matrix);
        door.mins = vec3_t{0, 0, 50} - vec3_t{10, 10, 10} * scale;
        door.maxs = vec3_t{0, 0, 50} + vec3_t{10, 10, 10} * scale;

        // The unscaled door reaches 10 to each side. At half scale it would reach only 5 and the
        // line at x 8 would miss; at double scale it would reach 20 and the line at x 15 would
        // hit. The top stays at 60 for both.
        const client_trace_t fall = CL_TraceLine({8, 0, 100}, {8, 0, 0}, SUPERCONTENTS_SOLID, CLHIT_BRUSH_MODELS);
        EXPECT_EQ(fall.network_entity, DOOR) << scale;
        EXPECT_NEAR(fall.endpos.z, 60.03125, 1e-4) << scale;
        EXPECT_EQ(CL_TraceLine({15, 0, 100}, {15, 0, 0}, SUPERCONTENTS_SOLID, CLHIT_BRUSH_MODELS).fraction, 1) << scale;
    }
}

TEST_F(ClientCollision, TheCursorPicksOpaqueOrSelectableEntities)
{
    constexpr int NEAR_ENTITY = 4, FAR_ENTITY = 5;
    render_entity_t& near_entity = Place(NEAR_ENTITY, {50, 0, 0}, box_t::around({}, 8));
    Place(FAR_ENTITY, {100, 0, 0}, box_t::around({}, 8));

    const auto pick = [&] { return CL_TraceCursorLine({0, 0, 0}, {200, 0, 0}, nullptr); };
    EXPECT_EQ(pick().entity, NEAR_ENTITY);
    // The near box's front face is at 50 - 8 = 42 along a line of 200. The tolerance covers the
    // small gap left before the surface.
    EXPECT_NEAR(pick().fraction, 42 / 200.0, 1e-3);
    EXPECT_EQ(pick().normal, (vec3_t{-1, 0, 0}));

    near_entity.alpha = 0.5f;
    EXPECT_EQ(pick().entity, FAR_ENTITY) << "translucent";
    // Selectability is read from the entity's network state, whereas the additive and
    // no-depth-test effects below are set on its render entity.
    cl.entities[NEAR_ENTITY].current_state.effects = EF_SELECTABLE;
    EXPECT_EQ(pick().entity, NEAR_ENTITY) << "translucent, but selectable";
    EXPECT_EQ(CL_TraceCursorLine({0, 0, 0}, {200, 0, 0}, &near_entity).entity, FAR_ENTITY) << "ignored";

    cl.entities[NEAR_ENTITY].current_state.effects = 0;
    near_entity.alpha = 1;
    for (const uint32_t effects : {EF_ADDITIVE, EF_NODEPTHTEST}) {
        near_entity.effects = effects;
        EXPECT_EQ(pick().entity, FAR_ENTITY) << "drawn through, effects " << effects;
    }
    near_entity.effects = 0;
    near_entity.flags = RENDER_EXTERIORMODEL;
    EXPECT_EQ(pick().entity, FAR_ENTITY) << "one's own body, unseen in the first person";
    // This holds until the end of the test, when the old value returns.
    const scoped_value_t chasing(chase_active.integer, 1);
    EXPECT_EQ(pick().entity, NEAR_ENTITY) << "seen from behind";
    near_entity.flags = 0;

    cl.entities_in_use[NEAR_ENTITY] = cl.entities_in_use[FAR_ENTITY] = false;
    EXPECT_EQ(pick().entity, 0);
    EXPECT_EQ(pick().fraction, 1);
    EXPECT_EQ(pick().impact, (vec3_t{200, 0, 0}));
}

} // namespace
