/*
 * Checks how the client turns what the server sent into what is drawn: entities placed and
 * animated, lights, beams and sprite effects put in the scene, and the clock and view kept between
 * messages. A test fills the global client state by hand, as the parser would have left it, runs
 * one update function, and reads the result from the entity's render record or the client scene.
 * The fixture resets that state and the scene's lists before a test starts, but settings keep
 * their values, so tests that change one put it back at their end. Where a test updates more than
 * once, temporary entities pile up unless it clears the scene lists and the temporary count
 * between the updates.
 */
#include "client/client.h"
#include "client/cvars.h"
#include "client/parse/client_data.h"
#include "client/parse/entities.h"
#include "client/world/effects.h"
#include "client/world/scene.h"
#include "client/world/update.h"
#include "fs/images/palette.h"
#include "lighting/rtlight.h"
#include "models/model.h"
#include "parser_fixture.h"
#include "presentation/view/view.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/effects/lightning.h"
#include "render/refresh.h"
#include "support/allocations.h"
#include "support/console.h"

#include <algorithm>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// The slot that Entity() hands out by default. It lies above the player slots wherever a test sets
// cl.maxclients, so it is not taken for a player.
constexpr int ENTITY = 3;

// Allows an absolute error of 1e-4 on an axis, which suits the small coordinates used here. The
// text in what tells the cases of a table apart when one fails.
void ExpectNear(const vec3_t& actual, const vec3_t& expected, const char* what)
{
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR(actual[axis], expected[axis], 1e-4) << what << " axis " << axis;
}

// Gives a test an empty client with room for 64 entities, none of them active. Tests then switch
// on the slots they need with Entity().
class World : public testing::Test {
protected:
    // The order matters: the core comes up before the modules that use it, and cl is emptied
    // before its entity array is given storage from the new pool.
    World()
    {
        test::StartCore();
        CL_Update_Init();
        CL_Effects_Init();
        CL_Effects_Clear();
        cl = {};
        test::ClearClientStatic();
        pool = Mem_AllocPool("world test");
        // The argument is the highest index to hold, not a count, so 63 goes with the 64 entities
        // on the next line.
        cl.entities.grow_to_hold(63, pool);
        cl.num_entities = 64;
        Scene().clear_lists();
        Scene().temp_entity_count = 0;
        // With both matrices at identity, a test that doesn't set a view has it at the origin
        // without bob.
        r_refresh.view.matrix = viewmodel_matrix = identity_matrix;
    }
    // The entity array was grown from this pool, so its records must not be touched afterwards.
    // The next fixture empties cl before it grows the array again.
    ~World() override { Mem_FreePool(pool); }

    static render_scene_t& Scene() { return R_GetScene(RST_CLIENT); }

    // Marks the slot as active and in use, as an entity the server sent, and leaves its other
    // fields alone. A second call for the same number gives back the same record with what the
    // last case wrote, so a loop over cases must set the fields its result depends on.
    client_entity_t& Entity(int number = ENTITY)
    {
        client_entity_t& e = cl.entities[number];
        e.number = number;
        e.current_state.active = ACTIVE_NETWORK;
        cl.entities_in_use[number] = true;
        return e;
    }

    // The update functions leave an entity's place only in its render matrix, so tests read the
    // translation back from there.
    static vec3_t Origin(const render_entity_t& render) { return Matrix4x4_OriginFromMatrix(render.matrix); }

    mem_pool_t* pool;
};

// The stretch starts at time 1 and lasts 0.1 seconds. At 1.05 half of it is done, which puts the
// entity at half of {10, 20, 0}. Times outside the stretch are held at its ends, and a stretch of
// no length, or cl_nolerp, gives the new origin at once.
TEST_F(World, EntitiesMoveAlongTheirStretch)
{
    const struct {
        const char* what;
        float interval, time;
        bool nolerp;
        vec3_t origin;
    } cases[] = {
        {"halfway", 0.1f, 1.05f, false, {5, 10, 0}},    {"before the start", 0.1f, 0.9f, false, {0, 0, 0}},
        {"at the end", 0.1f, 1.1f, false, {10, 20, 0}}, {"no stretch", 0, 1.05f, false, {10, 20, 0}},
        {"cl_nolerp", 0.1f, 1.05f, true, {10, 20, 0}},
    };
    for (const auto& c : cases) {
        client_entity_t& e = Entity();
        e.lerp_start_time = 1;
        e.lerp_interval = c.interval;
        e.oldorigin = {};
        e.new_origin = {10, 20, 0};
        cl.time = c.time;
        Cvar_SetValueQuick(cl_nolerp, c.nolerp);
        CL_UpdateNetworkEntity(e, 32, true);
        ExpectNear(Origin(e.render), c.origin, c.what);
    }
    // The setting outlives the test, and later tests count on movement being interpolated.
    Cvar_SetValueQuick(cl_nolerp, 0);
}

// The times of a ZW game are the client's own clock, which may have run for days; its ticks are still a hundredth of a
// second or so apart.
TEST_F(World, EntitiesMoveSmoothlyOnALevelThatHasRunForDays)
{
    // A float near 604800, a week in seconds, moves in steps of 0.0625, several times this tick.
    // Times kept in floats would make the entity stand still and then jump, so the differences
    // must be taken in doubles.
    const double tick = 0.014;
    for (const double level_time : {1.003, 86400.003, 604800.03}) {
        for (const bool steps : {false, true}) {
            client_entity_t& e = Entity();
            e.current_state.modelindex = 1;
            e.current_state.flags = steps ? RENDER_STEP : 0;
            e.previous_state = {};
            // The first move places it; the second gives the stretch, from one message to the next.
            for (int message = 0; message < 2; message++) {
                // The state carries the older of the two message times. In the second round mtime
                // is {level_time + 0.028, level_time + 0.014} and the state's own time is
                // level_time + 0.014.
                const double time = level_time + message * tick;
                cl.mtime = {time + tick, time};
                // The old state must be saved before the new time and origin are written, since
                // the stretch of an entity that doesn't step runs from one state's time to the
                // other's.
                e.previous_state = e.current_state;
                e.current_state.time = time;
                e.current_state.origin = {message * 100.0f, 0, 0};
                CL_UpdateEntityLerpState(e);
            }
            // The middle of the stretch for a stepping entity, which runs between the two message
            // times: from 0.014 to 0.028 after level_time, so 0.021. Without RENDER_STEP the
            // stretch runs from 0 to 0.014, and its middle is one tick earlier. Both must give x =
            // 50.
            cl.time = level_time + tick + tick / 2;
            if (!steps)
                cl.time -= tick; // its stretch runs between the times of its two states
            CL_UpdateNetworkEntity(e, 32, true);
            EXPECT_NEAR(Origin(e.render).x, 50, 1) << "at " << level_time << (steps ? ", stepping" : "");
        }
    }
}

// From 350 to 10 degrees is a turn of 20 through zero, so halfway the yaw is 0 and forward is {1,
// 0, 0}. A plain average of the two numbers would be 180 and point the entity backwards.
TEST_F(World, YawTurnsTheShortWayThroughZero)
{
    client_entity_t& e = Entity();
    e.lerp_start_time = 0;
    e.lerp_interval = 1;
    e.old_angles = {0, 350, 0};
    e.new_angles = {0, 10, 0};
    cl.time = 0.5;
    CL_UpdateNetworkEntity(e, 32, true);
    ExpectNear(Normalized(e.render.matrix.column(0)), {1, 0, 0}, "forward");
}

// The predicted origin wins over the network's {100, 0, 0}, even with cl_nolerp set. From the view
// angles only the yaw of 90 is taken: with the pitch of 30 as well, forward would have a z of half
// a unit instead of 0.
TEST_F(World, OwnEntityFollowsThePrediction)
{
    client_entity_t& e = Entity();
    e.new_origin = {100, 0, 0};
    cl.player_entity = ENTITY;
    cl.prediction_active = true;
    cl.predicted_origin = {1, 2, 3};
    cl.viewangles = {30, 90, 0};
    Cvar_SetValueQuick(cl_nolerp, 1);
    CL_UpdateNetworkEntity(e, 32, true);
    Cvar_SetValueQuick(cl_nolerp, 0);
    ExpectNear(Origin(e.render), {1, 2, 3}, "origin");
    ExpectNear(Normalized(e.render.matrix.column(0)), {0, 1, 0}, "faces the view's yaw, level");
}

// Only the child is updated, so the update must place the parent first and then add the child's
// offset: {0, 0, 50} and {1, 0, 0} give {1, 0, 50}.
TEST_F(World, AttachmentsFollowTheirParentOrWait)
{
    client_entity_t& parent = Entity(5);
    parent.new_origin = {0, 0, 50};
    client_entity_t& child = Entity(6);
    child.current_state.tagentity = 5;
    child.new_origin = {1, 0, 0};
    CL_UpdateNetworkEntity(child, 32, true);
    ExpectNear(Origin(child.render), {1, 0, 50}, "on its parent");

    const uint32_t flags = child.render.flags;
    ASSERT_TRUE(flags & RENDER_LIGHT);
    // Origin, alpha and effects all change here, so a partial update would show. While the parent
    // is missing the whole render record has to stay as the last good update left it.
    child.new_origin = {9, 9, 9};
    child.current_state.alpha = 64;
    child.current_state.effects = EF_FULLBRIGHT;
    // The highest valid number is 63, so 64 tests the bound itself, while 7 lies in range but was
    // never switched on.
    for (const int missing : {64 /* at cl.num_entities */, 7 /* inactive */}) {
        child.current_state.tagentity = static_cast<uint16_t>(missing);
        CL_UpdateNetworkEntity(child, 32, true);
        ExpectNear(Origin(child.render), {1, 0, 50}, "left where it was");
        EXPECT_EQ(child.render.alpha, 1) << "parent " << missing;
        EXPECT_EQ(child.render.flags, flags) << "parent " << missing;
    }
    // Puts back plain values for the next step, where only the origin counts.
    child.current_state.alpha = 255;
    child.current_state.effects = 0;

    child.current_state.tagentity = 6; // itself: the depth of 32 ends the loop
    CL_UpdateNetworkEntity(child, 32, true);
    // The calls start from the matrix left at {1, 0, 50} and add the offset {9, 9, 9} at 32
    // levels, which ends at {289, 288, 338}. A change to the depth limit, or to what its last
    // level does, shows up here.
    ExpectNear(Origin(child.render), vec3_t{1, 0, 50} + vec3_t{9, 9, 9} * 32.0f, "once at each level");
}

// A pass over the entities places each once, also one that others hang from: a chain of thousands was otherwise placed
// again for each follower, up to the depth of 32. Two attached to each other are placed once each, from where the
// other was; a long chain whose parents come first is placed whole in one pass.
TEST_F(World, APassPlacesEachEntityOfAChainOnce)
{
    client_entity_t& a = Entity(5);
    client_entity_t& b = Entity(6);
    a.current_state.tagentity = 6;
    b.current_state.tagentity = 5;
    a.new_origin = {1, 0, 0};
    b.new_origin = {0, 1, 0};
    // The pass reaches a first, which asks for b. As a is already being placed, b takes a's old
    // matrix at the origin and lands on {0, 1, 0}, and a then adds its own offset to reach {1, 1,
    // 0}.
    CL_UpdateNetworkEntitiesForScene();
    ExpectNear(Origin(a.render), {1, 1, 0}, "a, from b");
    ExpectNear(Origin(b.render), {0, 1, 0}, "b, from where a was");

    constexpr int length = 1000;
    // The references a and b stay valid across this, because growing the array doesn't move its
    // records.
    cl.entities.grow_to_hold(length, pool);
    cl.num_entities = length + 1;
    for (int number = 1; number <= length; number++) {
        client_entity_t& e = Entity(number);
        // Entity 1 gets parent 0, which means no parent. The others hang from the number below
        // them, one unit further along x, so entity 1000 ends at x = 1000 only if no link is
        // skipped or added twice.
        e.current_state.tagentity = static_cast<uint16_t>(number - 1);
        e.new_origin = {1, 0, 0};
    }
    CL_UpdateNetworkEntitiesForScene();
    ExpectNear(Origin(cl.entities[length].render), {float(length), 0, 0}, "the end of the chain");
}

// The server's numbers can't be trusted to fit the model: skin 5 of 2 and frame 9 of 3 both fall
// back to 0, so nothing is read past the model's own tables.
TEST_F(World, SkinsAndFramesBeyondTheModelAreTheFirst)
{
    model_t model;
    model.type = MODEL_MESH;
    model.skin_count = 2;
    model.frame_count = 3;
    // The table holds a plain pointer to a local model. It is not to be followed once the test is
    // over, and the next fixture drops it by emptying cl.
    cl.model_precache[7] = &model;
    client_entity_t& e = Entity();
    e.current_state.modelindex = 7;
    e.current_state.skin = 5;
    e.current_state.frame = 9;
    CL_UpdateNetworkEntity(e, 32, true);
    EXPECT_EQ(e.render.model, &model);
    EXPECT_EQ(e.render.skin_number, 0);
    EXPECT_EQ(e.render.framegroupblend[0].frame, 0);
    EXPECT_TRUE(e.render.flags & RENDER_SHADOW);
    EXPECT_TRUE(e.render.flags & RENDER_LIGHT);
}

TEST_F(World, NewFrameBlendsInOverAtMostTheMaximumDelta)
{
    model_t model;
    model.frame_count = 10;
    cl.model_precache[7] = &model;
    cvar_t& max_delta = *Cvar_FindVar("cl_lerpanim_maxdelta_server");
    const struct {
        const char* max_delta;
        double previous_message, time;
        float lerp;
    } cases[] = {
        {"0.1", 0.95, 1.05, 0.5}, // the setting
        {"0.1", 0.8, 1.05, 0.25}, // one network frame, longer than the setting
        {"0.1", 0.95, 1.5, 1},    // blended in
        {"0", 1, 1, 1},           // no time to blend over: the new frame at once
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(max_delta, c.max_delta);
        client_entity_t& e = Entity();
        // Forgets the previous case's animation, so that frame 0 is again the one to blend from.
        e.render.framegroupblend = {};
        e.current_state.modelindex = 7;
        e.current_state.frame = 2;
        cl.mtime = {1, c.previous_message};
        cl.time = 1;
        // This update notices the change of frame and starts the blend at time 1. The second one,
        // at the case's time, shows how far it has come.
        CL_UpdateNetworkEntity(e, 32, true);
        cl.time = c.time;
        CL_UpdateNetworkEntity(e, 32, true);
        const framegroupblends_t& blend = e.render.framegroupblend;
        EXPECT_EQ(blend[0].frame, 2) << c.max_delta;
        EXPECT_EQ(blend[1].frame, 0) << c.max_delta;
        EXPECT_NEAR(blend[0].lerp, c.lerp, 1e-5) << c.max_delta << " " << c.time;
        EXPECT_NEAR(blend[1].lerp, 1 - c.lerp, 1e-5) << c.max_delta << " " << c.time;
    }
    Cvar_SetQuick(max_delta, "0.1");
}

// r_lerpmodels and r_lerpsprites 0 show a blend of frames as its first frame alone, each for its own kind of model.
TEST_F(World, FrameInterpolationFollowsItsSettings)
{
    // The blend is set up to stand halfway: 0.05 seconds into the 0.1 of
    // cl_lerpanim_maxdelta_server. A mesh must ignore the sprite setting and a sprite the mesh
    // setting, so the table has cases where only the other kind's setting is off.
    model_t model;
    model.frame_count = 10;
    model.is_animated = true;
    cl.model_precache[7] = &model;
    cvar_t &models = r_lerpmodels, &sprites = r_lerpsprites;
    const struct {
        model_type_t type;
        const char *lerp_models, *lerp_sprites;
        bool blended;
    } cases[] = {
        {MODEL_MESH, "1", "1", true},    {MODEL_MESH, "0", "1", false},  {MODEL_MESH, "1", "0", true},
        {MODEL_SPRITE, "1", "0", false}, {MODEL_SPRITE, "0", "1", true},
    };
    for (const auto& c : cases) {
        model.type = c.type;
        Cvar_SetQuick(models, c.lerp_models);
        Cvar_SetQuick(sprites, c.lerp_sprites);
        client_entity_t& e = Entity();
        e.render.framegroupblend = {};
        e.current_state.modelindex = 7;
        e.current_state.frame = 2;
        cl.mtime = {1, 0.95};
        cl.time = 1;
        CL_UpdateNetworkEntity(e, 32, true);
        cl.time = 1.05;
        CL_UpdateNetworkEntity(e, 32, true);
        // The settings act on this final list of frames, not on framegroupblend, which the test
        // before this one reads.
        const frameblends_t& blend = e.render.frameblend;
        const std::string what = COM_Format("type %d, %s %s", static_cast<int>(c.type), c.lerp_models, c.lerp_sprites);
        EXPECT_EQ(blend[0].frame, 2) << what;
        EXPECT_NEAR(blend[0].lerp, c.blended ? 0.5 : 1, 1e-5) << what;
        EXPECT_NEAR(blend[1].lerp, c.blended ? 0.5 : 0, 1e-5) << what;
    }
    Cvar_SetQuick(models, "1");
    Cvar_SetQuick(sprites, "1");
}

// The model's flags are where the loaders put those of the file (its 8 to spin, 1 for a rocket's trail), which is
// where the effect bits have them.
TEST_F(World, RotatingItemsSpinAndBob)
{
    // The expected yaw grows by 100 degrees a second, so 4 seconds give 400, which is 40. The
    // heights fit 8 * (1 + cos(pi * time)) / 2: 8 at the start, 4 after half a second, 0 after one
    // and 8 again after four.
    model_t model;
    model.model_flags = EF_ROTATE | EF_TRAIL_ROCKET;
    model.skin_count = model.frame_count = 1;
    cl.model_precache[7] = &model;
    Cvar_SetQuick(*Cvar_FindVar("cl_itembobheight"), "8");
    const struct {
        double time;
        float yaw, height;
    } cases[] = {{0, 0, 8}, {1, 100, 0}, {0.5, 50, 4}, {4, 40, 8}};
    for (const auto& c : cases) {
        client_entity_t& e = Entity();
        e.current_state.modelindex = 7;
        cl.time = c.time;
        CL_UpdateNetworkEntity(e, 32, true);
        const vec3_t forward = e.render.matrix.column(0);
        // atan2 answers between -180 and 180 degrees, so an expected yaw above 180 is brought into
        // that range before comparing.
        EXPECT_NEAR(std::atan2(forward.y, forward.x) * RAD_TO_DEG, c.yaw > 180 ? c.yaw - 360 : c.yaw, 1e-3) << c.time;
        EXPECT_NEAR(Origin(e.render).z, c.height, 1e-4) << c.time;
        EXPECT_EQ(CL_ModelTrailEffect(e.render, EFFECT_NONE), EFFECT_TR_ROCKET) << c.time;
    }
    Cvar_SetQuick(*Cvar_FindVar("cl_itembobheight"), "0");
}

// The view and the bobbed view differ by half a unit in z, which tells the two matrices apart. The
// entity's own origin is left at zero and its place comes from the matrix alone.
TEST_F(World, ViewModelFollowsTheViewWithOrWithoutBob)
{
    r_refresh.view.matrix = Matrix4x4_CreateTranslate({1, 2, 3});
    viewmodel_matrix = Matrix4x4_CreateTranslate({1, 2, 2.5f});
    client_entity_t& e = Entity();
    e.current_state.flags = RENDER_VIEWMODEL;
    CL_UpdateNetworkEntity(e, 32, true);
    ExpectNear(Origin(e.render), {1, 2, 2.5f}, "bobbing");
    EXPECT_TRUE(e.render.flags & RENDER_NOSELFSHADOW);
    EXPECT_FALSE(e.render.flags & RENDER_SHADOW);

    e.current_state.effects = EF_NOGUNBOB;
    CL_UpdateNetworkEntity(e, 32, true);
    ExpectNear(Origin(e.render), {1, 2, 3}, "EF_NOGUNBOB");
}

// The model changes together with the frame, from 5 to 2. Had the animation carried on, the new
// frame would start with a share of 0 at the moment of the change. Here it must have 1 at once, as
// frame 5 belongs to another model.
TEST_F(World, NewWeaponRestartsItsAnimation)
{
    model_t shotgun, axe;
    shotgun.frame_count = axe.frame_count = 10;
    cl.model_precache[3] = &axe;
    cl.model_precache[4] = &shotgun;
    Entity(1);
    cl.view_entity = 1;
    cl.stats[STAT_HEALTH] = 100;
    cl.stats[STAT_WEAPON] = 3;
    cl.stats[STAT_WEAPONFRAME] = 5;
    cl.time = 1;
    CL_UpdateViewModel();
    cl.stats[STAT_WEAPON] = 4;
    cl.stats[STAT_WEAPONFRAME] = 2;
    cl.time = 2;
    CL_UpdateViewModel();
    const framegroupblends_t& blend = cl.view_model_entity.render.framegroupblend;
    EXPECT_EQ(cl.view_model_entity.render.model, &shotgun);
    EXPECT_EQ(blend[0].frame, 2);
    EXPECT_EQ(blend[0].lerp, 1);
    EXPECT_EQ(blend[1].lerp, 0) << "no blend from the axe's frame";

    // The weapon stat still names the shotgun, so it is the health alone that takes the model
    // away.
    cl.stats[STAT_HEALTH] = 0;
    CL_UpdateViewModel();
    EXPECT_EQ(cl.view_model_entity.render.model, nullptr) << "hidden when dead";
}

// A colour byte holds the shirt in its upper four bits and the pants in its lower four: 0x3A is
// shirt 3 and pants 10. With RENDER_COLORMAPPED the entity's colormap is that byte. Without it the
// colormap is a player number counted from 1, so 2 reads scores[1], whose 0xC5 gives shirt 12 and
// pants 5. Number 3 is above cl.maxclients and 0 names nobody, so both stay black.
TEST_F(World, ColoursComeFromTheColormapOrThePlayer)
{
    std::array<scoreboard_t, 2> scores;
    scores[1].colors = 0xC5; // a shirt from the upper half of the sixteen
    cl.scores = scores;
    cl.maxclients = 2;
    const auto pants = [](int c) { return palette_rgb_pants[c].r / 255.0f; };
    const auto shirt = [](int c) { return palette_rgb_shirt[c].r / 255.0f; };
    const struct {
        uint8_t colormap, flags;
        float pants_red, shirt_red;
    } cases[] = {
        {0x3A, RENDER_COLORMAPPED, pants(10), shirt(3)},
        {0xE1, RENDER_COLORMAPPED, pants(1), shirt(14)},
        {2, 0, pants(5), shirt(12)},
        {3, 0, 0, 0},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        client_entity_t& e = Entity();
        e.current_state.colormap = c.colormap;
        e.current_state.flags = c.flags;
        CL_UpdateNetworkEntity(e, 32, true);
        EXPECT_FLOAT_EQ(e.render.pants_color.x, c.pants_red) << int(c.colormap);
        EXPECT_FLOAT_EQ(e.render.shirt_color.x, c.shirt_red) << int(c.colormap);
    }
}

// Colours of several effects add up, but radii do not. The table fits {1.5, 1.5, 1.5} for the dim
// light and {1.5, 0.15, 0.15} for the red one, together {3, 1.65, 1.65}, while the radius stays at
// 200. For a PFLAGS_FULLDYNAMIC light a skin other than 0 also names the cubemap.
TEST_F(World, EffectBitsLightTheEntity)
{
    const struct {
        uint32_t effects, render_flags;
        uint8_t glowsize, lightpflags, skin;
        vec3_t color;
        float radius;
        const char* cubemap;
    } cases[] = {
        {EF_BRIGHTLIGHT, 0, 0, 0, 0, {3, 3, 3}, 400, ""},
        {EF_DIMLIGHT | EF_RED, 0, 0, 0, 0, {3, 1.65f, 1.65f}, 200, ""},
        {EF_BLUE | EF_RED, 0, 0, 0, 0, {1.65f, 0.3f, 1.65f}, 200, ""},
        {0, 0, 0, PFLAGS_FULLDYNAMIC, 0, {1, 1, 1}, 350, ""},
        {0, 0, 0, PFLAGS_FULLDYNAMIC, 3, {1, 1, 1}, 350, "cubemaps/3"},
    };
    for (const auto& c : cases) {
        Scene().clear_lists();
        client_entity_t& e = Entity();
        // Effects and matrix are written straight into the render record, because
        // CL_AddNetworkEntityToScene reads what an earlier update left there and no update runs in
        // this test.
        e.render.effects = c.effects;
        e.current_state.lightpflags = c.lightpflags;
        e.current_state.skin = c.skin;
        e.render.matrix = Matrix4x4_CreateTranslate({4, 5, 6});
        CL_AddNetworkEntityToScene(e);
        ASSERT_EQ(Scene().light_count, 1) << c.effects;
        const rtlight_t& light = *Scene().lights()[0];
        ExpectNear(light.color, c.color, "colour");
        EXPECT_NEAR(light.radius, c.radius, 1e-3) << c.effects;
        ExpectNear(light.origin, {4, 5, 6}, "origin");
        EXPECT_EQ(light.cubemapname.view(), c.cubemap);
    }

    Scene().clear_lists();
    client_entity_t& glowing = Entity();
    glowing.render.effects = EF_DIMLIGHT;
    glowing.current_state.glowsize = 100;
    // This is the record of the last case, which left PFLAGS_FULLDYNAMIC set. It has to go, so
    // that only the dim light and the glow decide the radius.
    glowing.current_state.lightpflags = 0;
    CL_AddNetworkEntityToScene(glowing);
    ASSERT_EQ(Scene().light_count, 1);
    // A glowsize of 100 gives 400, more than the 200 of the dim light, and the larger one counts.
    EXPECT_NEAR(Scene().lights()[0]->radius, 400, 1e-3) << "the glow raises the radius";

    Scene().clear_lists();
    client_entity_t& weapon = Entity();
    weapon.render.effects = EF_BRIGHTLIGHT;
    weapon.render.flags = RENDER_VIEWMODEL;
    weapon.current_state.glowsize = 0;
    CL_AddNetworkEntityToScene(weapon);
    EXPECT_EQ(Scene().light_count, 0) << "a view model's effects do not light";

    // Its muzzle flash does: 18 units along its own forward axis, whatever the model's scale, with no corona.
    Scene().clear_lists();
    weapon.muzzle_flash = 0.5f;
    // A yaw of 90 turns forward to +y, so the flash belongs at y = 5 + 18 = 23. If the scale of 2
    // got into the offset it would be at 41.
    weapon.render.matrix = Matrix4x4_CreateFromOriginAnglesScale({4, 5, 6}, {0, 90, 0}, 2);
    CL_AddNetworkEntityToScene(weapon);
    ASSERT_EQ(Scene().light_count, 1) << "the flash alone";
    const rtlight_t& flash = *Scene().lights()[0];
    ExpectNear(flash.origin, {4, 23, 6}, "flash origin");
    EXPECT_NEAR(flash.radius, 150, 1e-3);
    ExpectNear(flash.color, {2, 2, 2}, "flash colour");
    EXPECT_EQ(flash.corona, 0);
}

// A letter is worth 22 for each step above "a", and the first result is that value divided by 256.
// The time counts letters: at 1.5 the style "az" is halfway from index 0 to index 1, 12.5 * 22 =
// 275, and at 2.5 halfway back. A style starting with "=" is a plain number, whose 16-bit value
// drops the fraction and is held between 0 and 65535. An empty style is full light, 256.
TEST_F(World, LightStylesBlendBetweenLetters)
{
    Cvar_SetQuick(r_lerplightstyles, "1");
    const struct {
        const char* map;
        float t;
        float rt;
        uint16_t value;
    } cases[] = {
        {"", 3.5f, 1, 256},
        {"=0.5", 3.5f, 0.5f, 0},
        {"=2", 0, 2, 2},
        {"=-5", 0, -5, 0}, // the server's number kept within the 16-bit value
        {"=1e9", 0, 1e9f, 65535},
        {"=nan", 0, 0, 0},
        {"=inf", 0, 0, 0},
        {"=-1e39", 0, 0, 0},
        {"az", 1.0f, 0, 0}, // n odd: from a towards z
        {"az", 1.5f, 12.5f * 22 / 256, 275},
        {"az", 1.999f, 24.975f * 22 / 256, 549},
        {"az", 2.5f, 12.5f * 22 / 256, 275}, // n even: back from z
        {"m", 7.3f, 12 * 22 / 256.0f, 264},
        // Letters before "a" give no light in the 16-bit value, and those after "z" more than "z" does.
        {"M", 7.3f, -20 * 22 / 256.0f, 0},
        {"aA", 1.5f, -16 * 22 / 256.0f, 0},
        {"~", 0, 29 * 22 / 256.0f, 638},
        // A clock run far on by a huge frame time, or not a number, still names a letter: here the one before "a".
        {"az", 1e30f, 25 * 22 / 256.0f, 550},
        {"az", INFINITY, 25 * 22 / 256.0f, 550},
        {"az", NAN, 25 * 22 / 256.0f, 550},
    };
    for (const auto& c : cases) {
        const auto [rt, value] = CL_LightStyleValues(c.map, c.t);
        EXPECT_NEAR(rt, c.rt, 1e-3) << c.map << " " << c.t;
        // The tolerance of 1 leaves room for rounding to a whole number, as with 24.975 * 22 =
        // 549.45.
        EXPECT_NEAR(value, c.value, 1) << c.map << " " << c.t;
    }
    Cvar_SetQuick(r_lerplightstyles, "0");
    // Without blending, the letter at the whole part of the time counts, here index 1. It is the
    // one a blend would still be moving towards.
    EXPECT_EQ(CL_LightStyleValues("az", 1.5f).second, 25 * 22) << "whole steps";
    EXPECT_EQ(CL_LightStyleValues("zA", 1.5f).second, 0) << "a letter before \"a\" in whole steps";
    Cvar_SetQuick(r_lerplightstyles, "1");
}

TEST_F(World, SpriteEffectPlaysItsFramesOnce)
{
    // Refused calls must print and also leave nothing behind: four frames at 0.5 a second would
    // still be playing at 0.15, and the count of 1 below would be off.
    EXPECT_THAT(test::Printed([] { CL_Effect({}, 5, 0, 4, 0.5f); }), HasSubstr("CL_Effect: framerate 0.500000 is < 1"));
    EXPECT_THAT(test::Printed([] { CL_Effect({}, 5, 0, 0, 10); }), HasSubstr("CL_Effect: framecount 0 is < 1"));

    cl.time = 0;
    // Frames 2 to 5 at ten a second. At 0.15 one and a half frames have passed, so frames 3 and 4
    // share equally. At 0.35 the effect is in frame 5, its last, and at 0.4 it is over.
    CL_Effect({1, 2, 3}, 5, 2, 4, 10);
    cl.time = 0.15; // halfway between frames 3 and 4
    CL_RelinkEffects();
    ASSERT_EQ(Scene().temp_entity_count, 1);
    const render_entity_t& shown = Scene().temp_entities[0];
    EXPECT_EQ(shown.framegroupblend[0].frame, 3);
    EXPECT_NEAR(shown.framegroupblend[0].lerp, 0.5f, 1e-4);
    EXPECT_EQ(shown.framegroupblend[1].frame, 4);
    EXPECT_NEAR(shown.framegroupblend[1].lerp, 0.5f, 1e-4);
    ExpectNear(Origin(shown), {1, 2, 3}, "origin");

    // The last frame blends with none past it.
    Scene().clear_lists();
    Scene().temp_entity_count = 0;
    cl.time = 0.35;
    CL_RelinkEffects();
    ASSERT_EQ(Scene().temp_entity_count, 1);
    EXPECT_EQ(Scene().temp_entities[0].framegroupblend[0].frame, 5);
    EXPECT_EQ(Scene().temp_entities[0].framegroupblend[1].lerp, 0);

    // At the end frame itself it is gone.
    Scene().clear_lists();
    Scene().temp_entity_count = 0;
    cl.time = 0.4;
    CL_RelinkEffects();
    EXPECT_EQ(Scene().temp_entity_count, 0);

    // Frames near the top of the int range play; a frame rate that runs past any int ends the effect.
    cl.time = 0;
    // Start and count add up to 2'200'000'000, above the largest 32-bit int of 2'147'483'647. The
    // end must therefore not be computed as an int, or it would wrap and end the effect early.
    CL_Effect({}, 5, 2'000'000'000, 200'000'000, 10);
    // After one second this effect is 1e38 frames along. That can't be converted to an int, so the
    // end has to be found before any conversion.
    CL_Effect({}, 5, 0, 4, 1e38f);
    cl.time = 1;
    CL_RelinkEffects();
    ASSERT_EQ(Scene().temp_entity_count, 1);
    EXPECT_EQ(Scene().temp_entities[0].framegroupblend[0].frame, 2'000'000'000);
}

TEST_F(World, BeamsAreChainsOfModelsUntilTheyExpire)
{
    // With polygons off a beam becomes a row of model entities, which can be counted in the scene.
    Cvar_SetQuick(cl_beams_polygons, "0");
    model_t bolt;
    cl.view_entity = 1;
    // Links stand 30 units apart from the start for as long as they begin before the end: 0, 30,
    // 60 and 90 on a beam of 100, so four.
    CL_NewBeam(2, {0, 0, 0}, {100, 0, 0}, &bolt, false);
    CL_RelinkBeams();
    ASSERT_EQ(Scene().temp_entity_count, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Scene().temp_entities[i].model, &bolt);
        ExpectNear(Origin(Scene().temp_entities[i]), {30.0f * i, 0, 0}, "a link");
    }

    // Straight up or down, each link's forward axis lies along the beam; a beam of no length has no links.
    for (const float z : {100.0f, -100.0f}) {
        Scene().clear_lists();
        Scene().temp_entity_count = 0;
        // The beam replaces the earlier one of entity 2, which has not run out yet. If both were
        // kept there would be eight links.
        CL_NewBeam(2, {0, 0, 0}, {0, 0, z}, &bolt, false);
        CL_NewBeam(3, {5, 5, 5}, {5, 5, 5}, &bolt, false);
        CL_RelinkBeams();
        ASSERT_EQ(Scene().temp_entity_count, 4) << z;
        const matrix4x4_t& link = Scene().temp_entities[1].matrix;
        // The first column of the matrix is the link's forward axis. A vertical beam is the
        // special case here, as it has no yaw of its own to derive the axis from.
        ExpectNear({link.m[0][0], link.m[1][0], link.m[2][0]}, {0, 0, z / 100}, "forward");
        ExpectNear(Origin(Scene().temp_entities[1]), {0, 0, 0.3f * z}, "the second link");
    }

    // The server time was 0 when the beams were made, so they end at 0.2.
    cl.time = 0.3;
    CL_RelinkBeams();
    EXPECT_TRUE(CL_Beams().empty()) << "0.2 seconds of server time";

    // One made when the server's time was no finite number has no end that the clock could pass.
    for (const double odd : {double(NAN), double(INFINITY)}) {
        // An end of NAN or INFINITY is never passed by a clock that is compared with it, so such a
        // beam would stay for good unless it is dropped for that reason.
        cl.mtime[0] = odd;
        CL_NewBeam(2, {0, 0, 0}, {100, 0, 0}, &bolt, false);
        cl.mtime[0] = cl.time = 1;
        CL_RelinkBeams();
        EXPECT_TRUE(CL_Beams().empty()) << odd;
    }

    // A ZW game's times are its client's, which may have run for weeks: the beam still lasts its 0.2 seconds.
    cl.mtime[0] = cl.time = 50 * 86400 + 0.123;
    CL_NewBeam(2, {0, 0, 0}, {100, 0, 0}, &bolt, false);
    for (const double later : {0.1, 0.19}) {
        Scene().clear_lists();
        Scene().temp_entity_count = 0;
        cl.time = cl.mtime[0] + later;
        CL_RelinkBeams();
        EXPECT_EQ(Scene().temp_entity_count, 4) << later;
    }
    cl.time = cl.mtime[0] + 0.21;
    CL_RelinkBeams();
    EXPECT_TRUE(CL_Beams().empty());
    Cvar_SetQuick(cl_beams_polygons, "1");
}

// Runs the whole update once over one entity of each sort: drawn, gone, hidden by its effect bits,
// and two static ones that are prepared in different ways.
TEST_F(World, UpdatePutsWhatIsActiveAndDrawnInTheScene)
{
    model_t model;
    model.type = MODEL_MESH;
    model.skin_count = model.frame_count = 1;
    cl.model_precache[2] = &model;
    // Connected and with signon complete, the state in which the tests here run CL_UpdateWorld.
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    cl.maxclients = 1;
    cl.view_entity = cl.player_entity = 1;
    // Both message times are 2 and the clock is ahead at 5, so the update has to bring it back to
    // 2 and pass the same time on to the scene and the renderer.
    cl.mtime = {2, 2};
    cl.time = 5;
    Entity(1);
    Entity(3).current_state.modelindex = 2;
    // Entity() has just marked slot 4 as in use. The update must notice that its state is not
    // active and clear the mark, so later passes skip it.
    Entity(4).current_state.active = ACTIVE_NOT;
    Entity(5).current_state.modelindex = 2;
    cl.entities[5].current_state.effects = EF_NODRAW;
    std::array<client_entity_t, 2> statics;
    // A static entity from the network gets its model and flags from its baseline. One made by the
    // program has no baseline to go by, so its render record must come through the update
    // untouched.
    statics[0].baseline_state.modelindex = 2;
    model_t program_model;
    statics[1].made_by_program = true; // as the client program's makestatic leaves it
    statics[1].render.model = &program_model;
    statics[1].render.flags = RENDER_ADDITIVE | RENDER_NODEPTHTEST | RENDER_DOUBLESIDED;
    statics[1].render.colormod = {2, 0, 0};
    statics[1].render.glowmod = {0, 3, 0};
    cl.static_entities = statics;
    cl.num_static_entities = 2;
    CL_UpdateWorld();

    EXPECT_EQ(cl.time, 2) << "held at the newest message";
    EXPECT_EQ(Scene().time, 2);
    EXPECT_EQ(Scene().world_entity, &cl.entities[0].render);
    const auto entities = Scene().entities();
    EXPECT_NE(std::ranges::find(entities, &cl.entities[3].render), entities.end());
    EXPECT_EQ(std::ranges::find(entities, &cl.entities[5].render), entities.end()) << "EF_NODRAW";
    EXPECT_NE(std::ranges::find(entities, &statics[0].render), entities.end());
    EXPECT_EQ(statics[0].render.model, &model);
    EXPECT_EQ(statics[0].render.flags, RENDER_LIGHT | RENDER_SHADOW);
    EXPECT_NE(std::ranges::find(entities, &statics[1].render), entities.end());
    EXPECT_EQ(statics[1].render.model, &program_model);
    EXPECT_EQ(statics[1].render.flags, RENDER_ADDITIVE | RENDER_NODEPTHTEST | RENDER_DOUBLESIDED);
    EXPECT_EQ(statics[1].render.colormod, (vec3_t{2, 0, 0}));
    EXPECT_EQ(statics[1].render.glowmod, (vec3_t{0, 3, 0}));
    EXPECT_FALSE(cl.entities_in_use[4]) << "no longer active";
    EXPECT_TRUE(cl.entities_in_use[3]);
    EXPECT_EQ(r_refresh.client.time, 2);
}

// The distance behind the player depends on his animation frame, with -14 where a frame has none
// of its own. The cases sit on both sides of the edges: 40 and 41, 106 and 107, 118 and 119. With
// both team bits set the second flag's skin wins.
TEST_F(World, ZWTeamFlagSitsBehindThePlayerByItsFrame)
{
    model_t player, flag;
    player.type = MODEL_MESH;
    player.skin_count = 1;
    player.frame_count = 120;
    cl.model_precache[2] = &player;
    cl.model_precache[5] = &flag;
    cl.zw_model_flag = 5;
    const struct {
        int frame;
        uint32_t team_bits;
        float behind;
        int skin;
    } cases[] = {
        {31, INTEF_FLAG1ZW, -26, 0},  {40, INTEF_FLAG2ZW, -16, 1},  {102, INTEF_FLAG1ZW, -14, 0},
        {104, INTEF_FLAG1ZW, -20, 0}, {106, INTEF_FLAG1ZW, -20, 0}, {107, INTEF_FLAG2ZW, -21, 1},
        {118, INTEF_FLAG2ZW, -21, 1}, {119, INTEF_FLAG2ZW, -14, 1}, {41, INTEF_FLAG1ZW | INTEF_FLAG2ZW, -14, 1},
    };
    for (const auto& c : cases) {
        Scene().clear_lists();
        Scene().temp_entity_count = 0;
        client_entity_t& e = Entity();
        e.current_state.modelindex = 2;
        e.current_state.frame = static_cast<uint16_t>(c.frame);
        e.current_state.internal_effects = c.team_bits;
        e.new_origin = {100, 50, 10};
        e.new_angles = {0, 90, 0};
        // The player is placed first, then the trail step adds the flag as a temporary entity
        // relative to him. For frame 31 that is x = 100 + 22 and y = 50 - 26 = 24.
        CL_UpdateNetworkEntity(e, 32, false);
        CL_UpdateNetworkEntityTrail(e);
        ASSERT_EQ(Scene().temp_entity_count, 1) << c.frame;
        const render_entity_t& shown = Scene().temp_entities[0];
        EXPECT_EQ(shown.model, &flag) << c.frame;
        EXPECT_EQ(shown.skin_number, c.skin) << c.frame;
        // Facing +y, the player's forward axis is +y and his left -x: the flag is `behind` along it, 22 to his right.
        ExpectNear(Origin(shown), {100 + 22, 50 + c.behind, 10}, "flag");
    }
}

// Guards the per-frame path against memory allocation, with many lit entities, both forms of light
// style, a beam and a light flash present at once.
TEST_F(World, SteadyFrameAllocatesNothing)
{
    model_t model, bolt;
    model.type = MODEL_MESH;
    model.skin_count = model.frame_count = 1;
    cl.model_precache[2] = &model;
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    cl.view_entity = 1;
    cl.mtime = {2, 1};
    cl.time = 1.5;
    Entity(1);
    for (int number = 2; number < 40; number++) {
        Entity(number).current_state.modelindex = 2;
        cl.entities[number].current_state.effects = EF_DIMLIGHT;
    }
    cl.lightstyle[0] = "=0.5";
    cl.lightstyle[1] = "azazaz";
    CL_NewBeam(2, {}, {100, 0, 0}, &bolt, true);
    light_properties_t properties;
    CL_AddLightFlash(identity_matrix, 300, 10, 5, properties);
    // The first updates may still grow lists that are kept from then on, so only the third is
    // counted.
    CL_UpdateWorld();
    CL_UpdateWorld();
    EXPECT_EQ(test::CountAllocations(CL_UpdateWorld), 0);
    // Entities 2 to 39 are 38. Entity 1 has no model and so adds nothing.
    EXPECT_EQ(Scene().entity_count, 38);
    EXPECT_EQ(Scene().light_count, 38 + 1) << "the dim lights and the flash";
}

// With mode 1 and messages at 1 and 2, a clock at 3 comes back to 2, one at 0.5 is raised to 1,
// and 1.5 is left alone. Mode 6 leaves the clock at 3. When the newest time is the smaller one
// there is no range between them, and the newest time is taken in all three cases.
TEST_F(World, BoundModeOneHoldsTheClockBetweenTheLastTwoMessages)
{
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    Entity(1);
    cl.view_entity = 1;
    // The newest server time can be the older one: the server's clock went back, or a new level began.
    const struct {
        int mode;
        double newest, previous, before, after;
    } cases[] = {
        {1, 2, 1, 3, 2}, {1, 2, 1, 0.5, 1}, {1, 2, 1, 1.5, 1.5}, {6, 2, 1, 3, 3},
        {1, 1, 2, 3, 1}, {1, 1, 2, 0.5, 1}, {1, 1, 2, 1.5, 1},
    };
    for (const auto& c : cases) {
        Cvar_SetValueQuick(cl_nettimesyncboundmode, c.mode);
        cl.mtime = {c.newest, c.previous};
        cl.time = c.before;
        CL_UpdateWorld();
        EXPECT_EQ(cl.time, c.after) << "mode " << c.mode << " from " << c.before << " with the newest time "
                                    << c.newest;
    }
    Cvar_SetQuick(cl_nettimesyncboundmode, cl_nettimesyncboundmode.default_string);
    test::ClearClientStatic();
}

// Halfway from 350 to 10 the short way adds 10 and gives 360. The result is not brought back to 0,
// so the test expects 360 exactly and not just the same direction.
TEST_F(World, DemoViewTurnsTheShortWay)
{
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    cl_static.demo_playing = true;
    cl.mtime = {2, 1};
    cl.time = 1.5;
    cl.received_viewangles = {vec3_t{0, 10, 0}, vec3_t{0, 350, 0}};
    Entity(1);
    cl.view_entity = 1;
    CL_UpdateWorld();
    EXPECT_FLOAT_EQ(cl.viewangles[YAW], 360);
    test::ClearClientStatic();
}

TEST_F(World, AViewTurnedByTheServerAtATimeThatWasNoNumberTakesItsAngles)
{
    // Else the view lerped by no number and kept it once the turn was over.
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    Entity(1);
    cl.view_entity = 1;
    // Both received angles are the same, so any proper fraction between them gives 90. Only a
    // fraction that is not a number could spoil the result.
    cl.received_viewangles = {vec3_t{0, 90, 0}, vec3_t{0, 90, 0}};
    cl.fixangle[0] = true;
    cl.mtime = {NAN, 1};
    cl.time = 1.05;
    CL_UpdateWorld();
    EXPECT_FLOAT_EQ(cl.viewangles[YAW], 90);

    // The second update runs with the turn over and finite times again. It shows that nothing of
    // the NAN stayed in the view angles.
    cl.fixangle[0] = false;
    cl.mtime = {1.1, 1};
    CL_UpdateWorld();
    EXPECT_FLOAT_EQ(cl.viewangles[YAW], 90);
    cl.fixangle = {};
    test::ClearClientStatic();
}

// The 256 flashes start one second apart and all of them are still there at 300, so no slot is
// free. The next one must take slot 0, the earliest start, and leave slot 1 as it was instead of
// growing the list.
TEST_F(World, LightFlashesReplaceTheOldestWhenAllAreTaken)
{
    light_properties_t properties;
    for (int i = 0; i < 256; i++) {
        cl.time = i;
        CL_AddLightFlash(Matrix4x4_CreateTranslate({float(i), 0, 0}), 100, 0, 1000, properties);
    }
    cl.time = 300;
    CL_AddLightFlash(Matrix4x4_CreateTranslate({-1, 0, 0}), 100, 0, 1000, properties);
    ASSERT_EQ(CL_LightFlashes().size(), 256u);
    EXPECT_EQ(CL_LightFlashes()[0].origin.x, -1) << "the first was the oldest";
    EXPECT_EQ(CL_LightFlashes()[1].origin.x, 1);
}

// Scene lists hold pointers to the render records inside these entities, and callers keep
// references to them. Growing must therefore add storage beside the old instead of copying it. The
// size is rounded up, here from 3000 to 3072, the next multiple of 1024.
TEST_F(World, RecordsNeverMoveWhenTheArrayGrows)
{
    const client_entity_t* before = &cl.entities[10];
    cl.entities.grow_to_hold(3000, pool);
    EXPECT_EQ(&cl.entities[10], before);
    EXPECT_EQ(cl.entities.size(), 3072);
}

} // namespace
