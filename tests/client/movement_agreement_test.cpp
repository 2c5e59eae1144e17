// The client predicts the player's moves with its own physics: run from where the server had him, with the same move,
// they must end where the server's do, on the sample arena's stairs and curved walls alike, and over its floor at every
// length of move.
#include "client/client.h"
#include "client/movement/physics.h"
#include "client/movement/prediction.h"
#include "core/scope.h"
#include "models/collision/operations.h"
#include "server/physics/world.h"
#include "server/physics/yard.h"
#include "server/program.h"
#include "support/paths.h"

#include <array>

namespace {

constexpr double TICK = 1 / 72.0;
constexpr const char* NO_BOTS = "field is_waypoint: float; fn info_waypoint() {} fn RunBot() {}";

class MovementAgreement : public yard_t {
protected:
    MovementAgreement()
    {
        set(nomonsters, 1);
        game.write("maps/arena.bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/arena.bsp")));
        start_level("arena", {{"server/bots.zc", NO_BOTS}, {"game.zc", "include \"server/progs.zc\";"}});
        client = &sv_static.clients[0];
        SV_ConnectClient(*client, nullptr);
        SV_PutClientInGame(*client);
        player = client->edict();

        pool = Mem_AllocPool("movement agreement test");
        cl = {};
        cl.entities.grow_to_hold(15, pool);
        cl.num_entities = 16;
        cl.world_model = sv.worldmodel;
        cl.brushmodel_entities = pool_vector_t<int>(pool_allocator_t<int>(pool));
        cl.scores = scores;
        cl.maxclients = 1;
        cl.player_entity = 1;
        // The game's own, as the client takes it at the start of a level.
        cl.player_stand_box = cl.player_crouch_box = {player.mins(), player.maxs()};
        CL_Movement_LoadVars();
    }
    ~MovementAgreement() override
    {
        cl = {};
        Mem_FreePool(pool);
    }

    // The server runs the move; the client predicts it from where the server had the player before. Gives how far
    // apart they end.
    float run(move_command_t cmd, double length = TICK)
    {
        move_state_t state{.origin = player.origin(),
                           .velocity = player.velocity(),
                           .box = cl.player_stand_box,
                           .onground = player.has_flag(FL_ONGROUND),
                           .crouched = false};
        cmd.receive_time = sv.time;
        client->cmd = cmd;
        tick(1, length);

        state.cmd = cmd;
        state.cmd.frame_time = length;
        state.cmd.jump = cmd.buttons & BUTTON_JUMP;
        state.cmd.can_jump = can_jump;
        CL_Movement_RunMove(state);
        can_jump = state.cmd.can_jump;
        return Distance(state.origin, player.origin());
    }

    sv_client_t* client = nullptr;
    sv_edict_t player;
    std::array<scoreboard_t, 1> scores{};
    mem_pool_t* pool = nullptr;
    bool can_jump = true;
};

// Pushing into a curved corner, the server stops the player where the facets of the curve meet; a prediction that
// slid on there was put back by every update, and the view trembled.
TEST_F(MovementAgreement, PredictionEndsWhereTheServerDoesInCurvedCornersAndOnStairs)
{
    const struct {
        const char* what;
        vec3_t from;
        float yaw, side;
        bool jumps;
    } routes[] = {
        {"into the north-east curve", {500, 500, 24}, 45, 0, false},
        {"into the north-west curve", {-500, 500, 24}, 135, 0, false},
        {"jumping into the south-west curve", {-500, -500, 24}, 225, 0, true},
        {"into the gallery's curve", {500, 540, 184}, 45, 0, false},
        {"along the north-east curve", {420, 560, 24}, 30, -200, false},
        {"up the stairs and into the wall", {90, 384, 24}, 0, 0, false},
    };
    const scoped_value_t<int> restore(mod_collision_bih.integer, 1);
    for (const int hierarchy : {1, 0})
        for (const auto& route : routes) {
            mod_collision_bih.integer = hierarchy;
            player.origin() = route.from;
            player.velocity() = {};
            SV_LinkEdict(player);
            for (int i = 0; i < 60; i++)
                run({});

            int apart = 0;
            for (int i = 0; i < 150; i++) {
                const bool jump = route.jumps && i / 20 % 2 == 0;
                apart += run({.view_angles = {0, route.yaw, 0},
                              .forward_speed = 320,
                              .side_speed = route.side,
                              .buttons = jump ? BUTTON_JUMP : 0}) > 0.01f;
            }
            // A tick now and then may still part them by a little, where the server gives up on a move sooner.
            EXPECT_LE(apart, 3) << route.what << " with hierarchy " << hierarchy;
            EXPECT_GT(Distance(player.origin(), route.from), 64) << route.what << " with hierarchy " << hierarchy;
        }
}

// A run and a jump across the open floor at the move lengths of 30, 72, 144 and 250 frames a second and of the slowest
// ticks. With all of the gravity taken off before each move, the top of the jump comes lower the longer the moves, by
// the sum of the steps: with n = floor(270 / (800 t)) rising moves of t seconds, t (270 n - 800 t n (n + 1) / 2). With
// half of it taken off after the move, each move ends on the arc itself, and the top is the highest of its points at
// whole moves, 270 k t - 400 (k t)^2, short of 45.56 by at most 100 t^2. Nothing else may depend on the length of the
// moves: the run reaches full speed, the jump keeps it, and the prediction, run on by itself from the standing start,
// ends each move where the server does.
TEST_F(MovementAgreement, AJumpDependsOnTheLengthOfTheMovesOnlyByItsStepsOfGravity)
{
    const struct {
        double length;
        bool split; // half the gravity before the move, half after
        float height;
    } cases[] = {
        {1 / 30.0, false, 41.111f},
        {1 / 72.0, false, 43.704f},
        {1 / 144.0, false, 44.630f},
        {1 / 250.0, false, 45.024f},
        {0.1, false, 33},
        {1 / 30.0, true, 45.556f},
        {1 / 72.0, true, 45.556f},
        {1 / 144.0, true, 45.559f},
        {1 / 250.0, true, 45.562f},
        {0.1, true, 45},
    };
    for (const auto& c : cases) {
        set(sv_gameplayfix_gravityunaffectedbyticrate, c.split);
        cl.move_vars.flags = c.split ? MOVEFLAG_VALID | MOVEFLAG_GRAVITYUNAFFECTEDBYTICRATE : 0;
        player.origin() = {-450, -300, 24.03125f};
        player.velocity() = {};
        SV_LinkEdict(player);
        for (int i = 0; i < 10; i++)
            run({}, c.length);

        move_state_t predicted{.origin = player.origin(), .box = cl.player_stand_box, .crouched = false};
        CL_Movement_UpdateStatus(predicted);
        int apart = 0;
        const auto move = [&](bool jump) {
            const move_command_t cmd{.forward_speed = 320, .buttons = jump ? BUTTON_JUMP : 0};
            run(cmd, c.length);
            predicted.cmd = cmd;
            predicted.cmd.frame_time = c.length;
            predicted.cmd.jump = jump;
            predicted.cmd.can_jump = true;
            CL_Movement_RunMove(predicted);
            apart += Distance(predicted.origin, player.origin()) > 0.01f;
        };
        for (double run_time = 0; run_time < 0.5; run_time += c.length)
            move(false);
        ASSERT_TRUE(player.has_flag(FL_ONGROUND)) << c.length;
        const float floor = player.origin().z;
        move(true);
        float top = player.origin().z;
        for (int i = 0; i < 500 && !player.has_flag(FL_ONGROUND); i++) {
            move(false);
            top = std::max(top, player.origin().z);
        }

        EXPECT_NEAR(top - floor, c.height, 0.01f) << c.length << ' ' << c.split;
        EXPECT_TRUE(player.has_flag(FL_ONGROUND) && predicted.onground) << c.length << ' ' << c.split;
        EXPECT_NEAR(player.velocity().x, 320, 0.01f) << c.length << ' ' << c.split;
        EXPECT_NEAR(predicted.velocity.x, 320, 0.01f) << c.length << ' ' << c.split;
        EXPECT_EQ(apart, 0) << c.length << ' ' << c.split;
    }
}

} // namespace
