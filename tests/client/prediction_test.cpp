// Prediction replays the moves the server has not answered, through the player physics, on a small built map.
#include "client/client.h"
#include "client/collision.h"
#include "client/input/input.h"
#include "client/movement/physics.h"
#include "client/movement/prediction.h"
#include "client/net/entity_sink.h"
#include "client/world/update.h"
#include "core/game_mode.h"
#include "core/scope.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/trace.h"
#include "models/model.h"
#include "net/entities/wire.h"
#include "net/protocol/effects.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/stats.h"
#include "parser_fixture.h"
#include "support/allocations.h"

#include <gmock/gmock.h>

#include <bit>
#include <cstring>
#include <deque>
#include <limits>
#include <span>

namespace {

// The floor is at z 0; a stair 16 high runs from x 128 to 384 across the room. Along the west wall, slopes rise 128, 96
// and 64 over 64. To the south a ledge 64 high ends at x -200, and a shelf 28 high at x 500; to the north are pools of
// water, slime and lava, 64 deep. North of the middle a sheer slope rises 16 over 1 from x -100; south of it a low
// ceiling at z 56 covers x -100 to 0.
constexpr std::string_view MAP = R"(
room -512 -512 0  512 512 256  wall bottom=floor
box 128 -512 0  384 512 16  stair
ramp -500 -500 0  -436 -400 128  steep rise=+x
ramp -500 -380 0  -436 -280 96  steep rise=+x
ramp -500 -260 0  -436 -160 64  steep rise=+x
box -300 -450 0  -200 -350 64  ledge
box 400 -450 0  500 -350 28  ledge
box -300 300 0  -200 400 64  *water
box -150 300 0  -50 400 64  *slime
box 400 300 0  500 400 64  *lava
ramp -100 150 0  -99 250 16  sheer rise=+x
box -100 -150 56  0 -50 256  ceiling
)";

constexpr float STANDING = 24;     // from the feet to the origin
constexpr uint32_t ANSWERED = 100; // the newest move the server has run

// What keeps prediction from running, and its undoing. The first three leave the server's answers as they are.
struct prediction_off_t {
    const char* what;
    void (*set)();
    void (*undo)();
};
const prediction_off_t PREDICTION_OFF[] = {
    {"cl_movement 0", [] { Cvar_SetValueQuick(cl_movement, 0); }, [] { Cvar_SetValueQuick(cl_movement, 1); }},
    {"demo", [] { cl_static.demo_playing = true; }, [] { cl_static.demo_playing = false; }},
    {"dead", [] { cl.stats[STAT_HEALTH] = 0; }, [] { cl.stats[STAT_HEALTH] = 100; }},
    {"intermission", [] { cl.intermission = INTERMISSION_SCORES; }, [] { cl.intermission = INTERMISSION_NONE; }},
    {"signing on", [] { cl_static.signon = 3; }, [] { cl_static.signon = SIGNONS; }},
    {"nothing answered", [] { cl_static.server_move_sequence = 0; }, [] { cl_static.server_move_sequence = ANSWERED; }},
    {"less delay than cl_movement_minping", [] { Cvar_Set("cl_movement_minping", "100"); },
     [] { Cvar_Set("cl_movement_minping", "0"); }},
};

class Prediction : public test::client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        static const bool registered = [] {
            CL_InitInput();
            return true;
        }();
        (void)registered;
        game->write_bytes("maps/steps.bsp", tools::BuildZ3BSP(MAP));
        cl.world_model = Mod_LoadModelByName("maps/steps.bsp", true, true);
        ASSERT_TRUE(cl.world_model && cl.world_model->exists());

        enter_level(1);
        cl.player_entity = cl.view_entity = 1;
        cl.entities[1].current_state.origin = {0, 0, STANDING};
        cl.stats[STAT_HEALTH] = 100;
        cl.received_onground = true;
        cl_static.server_move_sequence = ANSWERED;
        Cvar_SetValueQuick(cl_movement, 1);
        CL_Movement_LoadVars();
    }
    void TearDown() override
    {
        Cvar_SetQuick(cl_movement, cl_movement.default_string);
        cl.world_model = nullptr;
        client_test_t::TearDown();
    }

    // The moves, oldest first, become the unanswered front of the queue, after the answered move made at
    // `answered_time`; a move without a time of its own is made its length after the one before. The result is the
    // predicted origin.
    static vec3_t Predict(const std::vector<move_command_t>& moves, double answered_time = 1, bool jump_released = true)
    {
        cl.move_queue = {};
        double time = answered_time;
        for (size_t i = 0; i < moves.size(); i++) {
            move_command_t& queued = cl.move_queue[moves.size() - 1 - i] = moves[i];
            queued.sequence = ANSWERED + 1 + static_cast<uint32_t>(i);
            queued.frame_time = queued.duration_ms / 1000.0;
            time = queued.time = queued.time != 0 ? queued.time : time + queued.frame_time;
        }
        // Whether the jump key was up before these moves.
        if (moves.size() < cl.move_queue.size()) {
            move_command_t& answered = cl.move_queue[moves.size()];
            answered.sequence = ANSWERED;
            answered.time = answered_time;
            answered.can_jump = jump_released;
        }
        cl.prediction_replay = true;
        CL_PredictMovement();
        return cl.predicted_origin;
    }

    static move_command_t Move(int duration_ms, float forward = 0, bool jump = false)
    {
        move_command_t move;
        move.duration_ms = duration_ms;
        move.forward_speed = forward;
        move.jump = jump;
        return move;
    }
    // The move as made at `time`.
    static move_command_t At(double time, move_command_t move)
    {
        move.time = time;
        return move;
    }
};

TEST_F(Prediction, WalkingStaysOnTheFloorAndClimbsTheStair)
{
    const vec3_t standing = Predict({Move(10)});
    EXPECT_TRUE(cl.prediction_active);
    EXPECT_NEAR(standing.z, STANDING, 0.1);
    EXPECT_TRUE(cl.onground);

    // 127 moves of 16 ms at 400 forward, capped at 320: about 600 units, from the floor onto the stair top.
    const std::vector<move_command_t> walk(127, Move(16, 400));
    const vec3_t walked = Predict(walk);
    EXPECT_GT(walked.x, 384 + 16) << "past the stair";
    EXPECT_NEAR(walked.y, 0, 0.01);
    EXPECT_NEAR(walked.z, STANDING, 0.1) << "down off the stair's far side, on the floor again";

    const std::vector<move_command_t> onto(40, Move(16, 400));
    const vec3_t climbed = Predict(onto);
    EXPECT_GT(climbed.x, 150);
    EXPECT_NEAR(climbed.z, 16 + STANDING, 0.1) << "stepped up, not stopped at the riser";
}

// A step is taken when it carries the player on by 1/32 unit or more. Wishing for 10 units a second from 10, friction
// leaves 6 and the ground adds 1: a 10 ms move carries him 0.07 units, up the riser he stands before.
TEST_F(Prediction, ASlowWalkStillClimbsTheStair)
{
    cl.entities[1].current_state.origin = {128 - 16 - 0.05f, 0, STANDING + 1.0f / 32};
    cl.received_velocity[0] = {10, 0, 0};
    const vec3_t climbed = Predict(std::vector(5, Move(10, 10)));
    EXPECT_NEAR(climbed.z, 16 + STANDING, 0.1);
    EXPECT_GT(climbed.x, 128 - 16);
    cl.received_velocity[0] = {};
}

// As on the server, a slope is ground to stand and jump on where its normal rises more than 0.7: 45 degrees is, and
// 56 degrees (a normal of 0.55) or 63 (0.45) are not.
TEST_F(Prediction, ASlopeTooSteepIsNoGround)
{
    const struct {
        float y, rise; // of the slope over 64
        bool ground;
    } cases[] = {{-450, 128, false}, {-330, 96, false}, {-210, 64, true}};
    for (const auto& c : cases) {
        // Half a unit above the slope where the box's upper edge meets it.
        const float start = 40 * c.rise / 64 + 0.5f + STANDING;
        cl.entities[1].current_state.origin = {-476, c.y, start};
        Predict({Move(10, 0, !c.ground)});
        EXPECT_EQ(cl.onground, c.ground) << c.rise;
        if (!c.ground) {
            EXPECT_LT(cl.predicted_origin.z, start) << c.rise << ": no jump, and sliding down";
        }
    }
}

// The step up is tried only at a wall whose normal is level: a slope, however sheer, stops the player.
TEST_F(Prediction, ASheerSlopeIsNotSteppedUp)
{
    cl.entities[1].current_state.origin = {-140, 200, STANDING};
    const vec3_t stopped = Predict(std::vector(20, Move(16, 400)));
    EXPECT_LT(stopped.x, -100 - 15) << "at its foot";
    EXPECT_LT(stopped.z, STANDING + 8);
}

// A ZW server sends no ground flag: the replay finds the ground itself, and the player standing there jumps, by 270
// less 8 of gravity in a 10 ms move.
TEST_F(Prediction, InZWTheReplayFindsTheGroundItself)
{
    cl_static.protocol = PROTOCOL_ZW;
    cl.received_onground = false;
    cl.entities[1].current_state.origin.z = STANDING + 1.0f / 32;
    EXPECT_NEAR(Predict({Move(10, 0, true)}).z, STANDING + 1.0f / 32 + 2.62f, 0.01);
    cl_static.protocol = PROTOCOL_KV7;
    cl.received_onground = true;
}

// With a crouching box lower than the standing one, as in Vaelix, one who lets go of crouch under a low ceiling goes on
// crouched, at half the wished speed, until he has room to stand. From rest, ten 10 ms moves bring a crouched player up
// to about 120 units a second, and a standing one to about 280.
TEST_F(Prediction, UnderALowCeilingThePlayerStaysCrouchedUntilThereIsRoomToStand)
{
    const box_t stand = cl.player_stand_box, crouch = cl.player_crouch_box;
    cl.player_stand_box = {{-16, -16, -24}, {16, 16, 45}};
    cl.player_crouch_box = {{-16, -16, -24}, {16, 16, 25}};
    const struct {
        const char* where;
        float y;
        float least, most; // speed
    } cases[] = {{"under the ceiling", -100, 100, 160}, {"in the open", 100, 200, 320}};
    for (const auto& c : cases) {
        cl.entities[1].current_state.origin = {-50, c.y, STANDING};
        const vec3_t walked = Predict(std::vector(10, Move(10, 400)));
        EXPECT_GT(walked.x, -50 + 0.5f) << c.where;
        EXPECT_GE(cl.movement_velocity.x, c.least) << c.where;
        EXPECT_LE(cl.movement_velocity.x, c.most) << c.where;
    }

    // Crouching, he goes in under it from the open, some 42 units in 20 moves of 16 ms; standing, its edge at x 0 stops
    // his box at x 16.
    move_command_t west = Move(16, 400);
    west.view_angles[YAW] = 180;
    west.crouch = true;
    cl.entities[1].current_state.origin = {40, -100, STANDING + 1.0f / 32};
    EXPECT_LT(Predict(std::vector(20, west)).x, 8);
    cl.player_stand_box = stand;
    cl.player_crouch_box = crouch;
}

// Without gravity on the ground, one who stands still on a slope stays where he is; with it he slides down.
TEST_F(Prediction, WithoutGravityOnTheGroundAPlayerStandsStillOnASlope)
{
    const vec3_t start{-476, -210, 40.5f + STANDING};
    const struct {
        uint32_t flags;
        float sunk_at_least, sunk_at_most;
    } cases[] = {{MOVEFLAG_VALID | MOVEFLAG_NOGRAVITYONGROUND, 0, 0}, {MOVEFLAG_VALID, 0.5f, 40}};
    for (const auto& c : cases) {
        cl.move_vars.flags = c.flags;
        cl.entities[1].current_state.origin = start;
        const float sunk = start.z - Predict(std::vector(50, Move(10))).z;
        EXPECT_TRUE(cl.onground) << c.flags;
        EXPECT_GE(sunk, c.sunk_at_least) << c.flags;
        EXPECT_LE(sunk, c.sunk_at_most) << c.flags;
    }
    cl.move_vars.flags = 0;
}

// With edge friction 2, ground friction doubles where nothing is found within 34 units below a point 16 units ahead at
// the feet: in a 10 ms move from 200, friction 4 leaves 192 and friction 8 leaves 184. A ZW server probes with the
// player's box, which still stands on the ledge.
TEST_F(Prediction, NearALedgeEdgeFrictionSlowsThePlayerOnlyWhereTheDropIsDeep)
{
    const float on_ledge = 64 + STANDING + 1.0f / 32, on_shelf = 28 + STANDING + 1.0f / 32;
    const struct {
        const char* what;
        vec3_t origin;
        float edgefriction;
        protocolversion_t protocol;
        float speed;
    } cases[] = {
        {"10 units short of the ledge's end", {-210, -400, on_ledge}, 2, PROTOCOL_KV7, 184},
        {"30 short", {-230, -400, on_ledge}, 2, PROTOCOL_KV7, 192},
        {"10 short of the shelf's end, 28 above the floor", {490, -400, on_shelf}, 2, PROTOCOL_KV7, 192},
        {"without edge friction", {-210, -400, on_ledge}, 1, PROTOCOL_KV7, 192},
        {"in ZW", {-210, -400, on_ledge}, 2, PROTOCOL_ZW, 192},
    };
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        cl.move_vars.edgefriction = c.edgefriction;
        cl.entities[1].current_state.origin = c.origin;
        cl.received_velocity[0] = {200, 0, 0};
        Predict({Move(10)});
        EXPECT_NEAR(cl.movement_velocity.x, c.speed, 1e-3) << c.what;
        EXPECT_TRUE(cl.onground) << c.what;
    }
    cl_static.protocol = PROTOCOL_KV7;
    cl.move_vars.edgefriction = 1;
    cl.received_velocity[0] = {};
}

// Half out of a pool, jump swims the player up at a speed that depends on the liquid, and in Vaelix on the game.
TEST_F(Prediction, JumpSwimsUpAtTheSpeedOfTheLiquid)
{
    const struct {
        const char* liquid;
        float x;
        gamemode_t mode;
        float speed;
    } cases[] = {
        {"water", -250, GAME_NORMAL, 100},
        {"slime", -100, GAME_NORMAL, 80},
        {"lava", 450, GAME_NORMAL, 50},
        {"water in Vaelix", -250, GAME_VAELIX, 200},
    };
    for (const auto& c : cases) {
        const scoped_value_t mode(gamemode, c.mode);
        // The pools are 64 deep: his middle is in, his eyes are out.
        cl.entities[1].current_state.origin = {c.x, 350, 54};
        Predict({Move(10, 0, true)});
        EXPECT_FLOAT_EQ(cl.movement_velocity.z, c.speed) << c.liquid;
        EXPECT_NEAR(cl.predicted_origin.z, 54 + c.speed / 100, 1e-3) << c.liquid;
    }
}

// Crouched, the player wishes for half the speed on the ground: from 160, friction leaves 153.6 and acceleration
// brings him back to 160, where he would otherwise go on to 185.6.
TEST_F(Prediction, CrouchingHalvesTheWishedSpeedOnTheGround)
{
    const struct {
        bool crouch;
        float speed;
    } cases[] = {{true, 160}, {false, 185.6f}};
    for (const auto& c : cases) {
        move_command_t move = Move(10, 400);
        move.crouch = c.crouch;
        cl.received_velocity[0] = {160, 0, 0};
        Predict({move});
        EXPECT_NEAR(cl.movement_velocity.x, c.speed, 1e-3) << c.crouch;
    }
    cl.received_velocity[0] = {};
}

TEST_F(Prediction, AJumpRisesAsHighAsItsSpeedAllowsAndLandsAgain)
{
    // 270 up against 800 down: the top is 270 * 270 / 1600 = 45.6 units up.
    float highest = 0;
    std::vector<move_command_t> moves = {Move(10, 0, true)};
    for (int n = 0; n < 80; n++) {
        highest = std::max(highest, Predict(moves).z - STANDING);
        moves.push_back(Move(10));
    }
    EXPECT_NEAR(highest, 45.6, 1.5);
    EXPECT_NEAR(Predict(moves).z, STANDING, 0.1) << "down after 0.8 s";
    EXPECT_TRUE(cl.onground);

    // Held through the landing, the button does not jump again.
    std::vector<move_command_t> held(80, Move(10, 0, true));
    Predict(held);
    float held_top = 0;
    for (size_t n = 1; n <= held.size(); n++)
        held_top = std::max(held_top, Predict(std::vector(held.begin(), held.begin() + n)).z - STANDING);
    EXPECT_NEAR(held_top, 45.6, 1.5);
    EXPECT_NEAR(Predict(held).z, STANDING, 0.1);
}

// The replay starts from what the answered move knew of the jump key: held down since a jump the server has made, it
// jumps only once released. With cl_movement_track_canjump 0 a held key jumps whenever the player is on the ground.
// Rising at 270 against 800 down, a tenth of a second takes him 23 units up.
TEST_F(Prediction, AJumpKeyHeldSinceAJumpJumpsAgainOnlyOnceReleasedUnlessThatIsNotTracked)
{
    const std::vector<move_command_t> held(10, Move(10, 0, true));
    const struct {
        bool released, tracked;
        float risen;
    } cases[] = {{true, true, 23}, {false, true, 0}, {false, false, 23}};
    for (const auto& c : cases) {
        Cvar_SetValueQuick(cl_movement_track_canjump, c.tracked);
        EXPECT_NEAR(Predict(held, 1, c.released).z - STANDING, c.risen, 1) << c.released << c.tracked;
    }

    // Held through the landing, 0.68 s after the jump: untracked, he is off again at once.
    const std::vector<move_command_t> long_held(80, Move(10, 0, true));
    EXPECT_GT(Predict(long_held).z, STANDING + 20);
    Cvar_SetValueQuick(cl_movement_track_canjump, 1);
    EXPECT_NEAR(Predict(long_held).z, STANDING, 0.1);
}

// The view's footing fades in from the first move back on the ground, and out from the last one on it.
TEST_F(Prediction, TheLandingIsTheFirstMoveBackOnTheGround)
{
    Predict({Move(10)});
    EXPECT_DOUBLE_EQ(cl.landing_time, 1.01);
    Predict({Move(10), Move(10)});
    EXPECT_DOUBLE_EQ(cl.landing_time, 1.01) << "still standing";
    EXPECT_DOUBLE_EQ(cl.last_on_ground_time, 1.02);

    std::vector<move_command_t> jump = {Move(10), Move(10), Move(10, 0, true)};
    jump.resize(10, Move(10));
    Predict(jump);
    ASSERT_FALSE(cl.onground);
    EXPECT_DOUBLE_EQ(cl.landing_time, 1.01);
    EXPECT_DOUBLE_EQ(cl.last_on_ground_time, 1.02) << "kept from the last replay on the ground";
    jump.resize(100, Move(10));
    Predict(jump);
    ASSERT_TRUE(cl.onground);
    EXPECT_DOUBLE_EQ(cl.landing_time, 2);
}

TEST_F(Prediction, WithGravitySplitAroundTheMoveAJumpRisesAlikeAtEveryMoveLength)
{
    // Half the gravity before the move and half after follow the arc exactly at every sampled point: 270 * 270 / 1600 =
    // 45.56 at the top, which the samples miss by at most 800 * t * t / 8 (0.25 units at 50 ms).
    cl.move_vars.flags = MOVEFLAG_VALID | MOVEFLAG_GRAVITYUNAFFECTEDBYTICRATE;
    // Where the server leaves a player at rest, just above the floor.
    cl.entities[1].current_state.origin.z = STANDING + 1.0f / 32;
    for (const int ms : {8, 14, 33, 50}) {
        // Standing first: what the ground took of the speed must not wait there for the jump.
        std::vector<move_command_t> moves(4, Move(ms));
        moves.push_back(Move(ms, 0, true));
        float highest = 0;
        for (int airborne = 0; airborne < 800; airborne += ms) {
            moves.push_back(Move(ms));
            highest = std::max(highest, Predict(moves).z - STANDING);
        }
        EXPECT_NEAR(highest, 45.56, 0.3) << ms << " ms";
        EXPECT_NEAR(Predict(moves).z, STANDING, 0.1) << ms << " ms";
        EXPECT_TRUE(cl.onground) << ms << " ms";
    }
    cl.move_vars.flags = 0;
}

// In binary fractions of a second, which the server's single-precision times hold exactly: 3/32 s runs as two moves of
// 3/64 s, each short enough to run whole.
TEST_F(Prediction, LongMovesRunInHalvesAndEmptyOnesKeepTheirJumpMemory)
{
    const vec3_t whole = Predict({At(1 + 3.0 / 32, Move(94, 400))});
    const vec3_t halves = Predict({At(1 + 3.0 / 64, Move(47, 400)), At(1 + 3.0 / 32, Move(47, 400))});
    EXPECT_NEAR(whole.x, halves.x, 1e-3);
    EXPECT_GT(whole.x, 1);

    // The newest move is too short to run: its entry keeps what it knew of the jump key.
    std::vector<move_command_t> moves = {Move(10), Move(0, 0, true)};
    moves[1].can_jump = false;
    Predict(moves);
    EXPECT_TRUE(cl.move_queue[1].can_jump) << "the run move learned that jump was up";
    EXPECT_FALSE(cl.move_queue[0].can_jump);
}

// The server runs a move from the time of the move before it, as the times reach it, and in two halves when that is
// longer than 50 ms: so it runs one that counts 50 whole milliseconds but was made 50.4 ms after the one before in
// halves of 25.2 ms, as a frame three frames late at 60 a second may be. Running at 320 towards the stair's riser with
// 12 units to go, the player gets there in the second half, and the step carries him on by that half's 8.06 units, to x
// 120.06 on the stair; in one move it would carry him on by the whole move's 16.1, to 128.1.
TEST_F(Prediction, AMoveRunsInHalvesWhenItsTimesAreFurtherApartThanItsWholeMilliseconds)
{
    cl.entities[1].current_state.origin = {100, 0, STANDING};
    cl.received_velocity[0] = {320, 0, 0};
    const vec3_t stepped = Predict({At(2.0504, Move(50, 400))}, 2);
    EXPECT_NEAR(stepped.x, 120.06, 0.1);
    EXPECT_NEAR(stepped.z, 16 + STANDING, 0.1) << "up on the stair";
}

// A ZW server runs each move for its length, in halves when that is above 50 ms. Running at 320 towards the riser with
// 12 units to go, a move of 50 ms meets it after 12 units and the step carries him on by the move's 16, to x 128; a
// move of 51 ms meets it in its second half of 25.5 ms, and the step carries him on by that half's 8.16, to x 120.16.
TEST_F(Prediction, InZWAMoveOfFiftyMillisecondsRunsWhole)
{
    cl_static.protocol = PROTOCOL_ZW;
    const struct {
        int ms;
        float x;
    } cases[] = {{50, 128}, {51, 120.16f}};
    for (const auto& c : cases) {
        cl.entities[1].current_state.origin = {100, 0, STANDING + 1.0f / 32};
        cl.received_velocity[0] = {320, 0, 0};
        const vec3_t stepped = Predict({Move(c.ms, 400)});
        EXPECT_NEAR(stepped.x, c.x, 0.05) << c.ms;
        EXPECT_NEAR(stepped.z, 16 + STANDING, 0.1) << c.ms;
    }
    cl_static.protocol = PROTOCOL_KV7;
    cl.received_velocity[0] = {};
}

// A move made long after the one before, as after a hitch, runs for a tenth of a second at most, as on the server: at
// 320 units a second that is 32 units, however long the gap.
TEST_F(Prediction, AMoveAfterALongGapRunsATenthOfASecondAtMost)
{
    for (const double gap : {0.1, 0.3}) {
        cl.received_velocity[0] = {320, 0, 0};
        const vec3_t moved = Predict({At(1 + gap, Move(static_cast<int>(gap * 1000), 400))});
        EXPECT_NEAR(moved.x, 32, 0.1) << gap;
    }
}

// A move made less than half a millisecond after the one before is too short for the server to run, and leaves its
// clock at the move before: the next move runs from there. At 320 units a second on the ground, a move made 1/64 s
// after one made 1/2048 s after the answered move takes the player 320 x (1/64 + 1/2048) = 5.15625 units on, not 5.
// A jump pressed in such a move is made in the next, which leaves the ground at 270 units a second: the air takes
// 800 x 33/2048 = 12.89 off that at once, and in the 33/2048 s of the move he rises 257.11 x 33/2048 = 4.14.
TEST_F(Prediction, AMoveTooShortForTheServerToRunLeavesItsTimeAndTheJumpKeyToTheNext)
{
    const double shortly = 1 + 1.0 / 2048, next = shortly + 1.0 / 64;
    cl.received_velocity[0] = {320, 0, 0};
    const vec3_t moved = Predict({At(shortly, Move(1, 400)), At(next, Move(15, 400))});
    EXPECT_NEAR(moved.x, 5.15625, 1e-3);

    // Where a slide leaves him on the floor.
    cl.entities[1].current_state.origin = {0, 0, STANDING + 1.0f / 32};
    cl.received_velocity[0] = {};
    const vec3_t jumped = Predict({At(shortly, Move(1, 0, true)), At(next, Move(15, 0, true))});
    EXPECT_NEAR(jumped.z, STANDING + 1.0f / 32 + 4.14, 0.01);
    EXPECT_FALSE(cl.move_queue[0].can_jump) << "the jump was made";
}

// The server moves a player who stands by the ground's rules, and only then lets the game program's think make him
// jump: so the move that leaves the ground has the ground's friction and acceleration, not the air's. Worked out for a
// 10 ms move at 400 forward (320 wished), friction 4 and acceleration 10: from 200, friction leaves 192 and the ground
// adds 32 (in the air, nothing: he is past the 30 that the air allows); from 400, friction leaves 384 and nothing is
// added. The nine airborne moves that follow keep that speed, so he is a tenth of a second of it along.
TEST_F(Prediction, TheMoveThatJumpsOffTheGroundHasTheGroundsFrictionAndAcceleration)
{
    const struct {
        float speed_before, speed_after;
    } cases[] = {{200, 224}, {400, 384}};
    for (const auto& c : cases) {
        cl.received_velocity[0] = {c.speed_before, 0, 0};
        std::vector<move_command_t> moves = {Move(10, 400, true)};
        moves.resize(10, Move(10, 400));
        const vec3_t jumped = Predict(moves);
        EXPECT_NEAR(jumped.x, c.speed_after * 0.1f, 0.01) << c.speed_before;
        EXPECT_GT(jumped.z, STANDING + 20) << c.speed_before;
        EXPECT_FALSE(cl.onground) << c.speed_before;
    }
    cl.received_velocity[0] = {};
}

// Running at 320 off the stair's far edge (x 384): a 16 ms move ends at x 400.1, the box just past the edge, but on
// its way gravity brought it onto the stair top, as the server's move does too. The server keeps the player on the
// ground for the next move, and so lets him jump there: so must prediction, or the server's jump comes later as a
// leap of 40 units upward.
TEST_F(Prediction, APlayerWhoMetTheFloorInAMoveOverAnEdgeMayJumpInTheNext)
{
    cl.entities[1].current_state.origin = {395, 0, 16 + STANDING + 1.0f / 32};
    cl.received_velocity[0] = {320, 0, 0};
    const vec3_t over = Predict({Move(16, 400)});
    EXPECT_GT(over.x, 400) << "past the edge";

    const vec3_t jumped = Predict({Move(16, 400), Move(16, 400, true)});
    EXPECT_GT(jumped.z, over.z + 3) << "270 up less 13 of gravity, for 16 ms";
    EXPECT_FALSE(cl.onground);

    const vec3_t walked = Predict({Move(16, 400), Move(16, 400)});
    EXPECT_LT(walked.z, over.z) << "without the jump he falls";
}

// Running and jumping, the player is within a unit above the floor for a move after he leaves it and a move before
// he lands, where the server has him in the air. A replay that starts from such a place, with the server's answer to
// one of those moves, must run on as the replay through it did: not give him the ground's friction (2.3 units short
// here), nor let him jump again while the key is still down (39 units too high).
TEST_F(Prediction, AReplayFromJustAboveTheFloorStartsInTheAirWhereTheServerHadHim)
{
    // A short move takes him off the ground, as one that the server's clock leaves 2 ms of does.
    std::vector<move_command_t> moves = {Move(2, 400, true), Move(14, 400, true)};
    cl.received_velocity[0] = {320, 0, 0};
    moves.resize(12, Move(14, 400));
    const auto replay = [&](size_t from) {
        return Predict(std::vector(moves.begin() + static_cast<std::ptrdiff_t>(from), moves.end()));
    };

    // From the ground, through every move.
    const vec3_t through = replay(0);
    ASSERT_GT(through.z, STANDING + 20);

    // The server's answer after the first, the take-off: just above the floor and rising.
    cl.move_queue = {};
    cl.prediction_replay = true;
    Predict({moves[0]});
    const vec3_t off_ground = cl.predicted_origin, rising = cl.movement_velocity;
    ASSERT_GT(off_ground.z, STANDING);
    ASSERT_LT(off_ground.z, STANDING + 1) << "within the unit in which a floor is found";

    const struct {
        const char* key;
        bool held;
    } keys[] = {{"released", false}, {"still down", true}};
    for (const auto& key : keys) {
        moves[1].jump = key.held;
        const vec3_t expected = replay(0);
        cl.entities[1].current_state.origin = off_ground;
        cl.received_velocity[0] = rising;
        cl.received_onground = false;
        const vec3_t predicted = replay(1);
        EXPECT_NEAR(predicted.x, expected.x, 0.01) << key.key;
        EXPECT_NEAR(predicted.z, expected.z, 0.01) << key.key;

        cl.entities[1].current_state.origin = {0, 0, STANDING};
        cl.received_velocity[0] = {320, 0, 0};
        cl.received_onground = true;
    }
}

// Frame 1 places the player at x 0, standing, after the newest move the server ran then. The server runs two more
// moves and moves him in frame 2; the frames after that report the newer moves but carry him no more, as he has not
// changed since frame 2. When frame 2 is lost, the client still has x 0, and the moves since frame 1 must run from
// there, and from his speed there, not from the speed that the newest frame reports.
TEST_F(Prediction, AfterALostFrameTheMovesSinceThePlayersLastPlaceRunFromItAtHisSpeedThere)
{
    entity_sink_t& sink = CL_EntitySink();
    const std::vector<move_command_t> six(6, Move(16, 400));
    const vec3_t standing{}, running{320, 0, 0};
    struct frame_t {
        int number;
        uint32_t moves_run; // beyond ANSWERED
        bool with_player;
    };
    const auto receive = [&](int number, const frame_t& frame) {
        cl.received_velocity[0] = frame.moves_run == 0 ? standing : running;
        sink.frame_received(number);
        sink.moves_processed(ANSWERED + frame.moves_run);
        if (frame.with_player) {
            entity_state_t player = cl.entities[1].current_state;
            player.number = 1;
            player.active = ACTIVE_NETWORK;
            player.origin = {0, 0, STANDING};
            cl.entities[1].current_state.origin = {-64, 0, STANDING};
            sink.store(player);
        }
    };
    const struct {
        const char* frames;
        std::vector<frame_t> received;
        int moves_from_x0;
        vec3_t velocity_at_x0;
    } cases[] = {
        {"frame 2 lost", {{1, 0, true}, {3, 2, false}}, 6, standing},
        {"frame 3 carries nothing new, and 2 did not move him",
         {{1, 0, true}, {2, 2, false}, {3, 2, false}},
         4,
         running},
    };
    for (const auto& c : cases) {
        cl_static.server_move_sequence = ANSWERED;
        cl_static.player_move_sequence = 0;
        cl.received_velocity[0] = c.velocity_at_x0;
        const vec3_t expected = Predict(std::vector(six.end() - c.moves_from_x0, six.end()));
        for (const frame_t& frame : c.received)
            receive(1000 * static_cast<int>(&c - cases) + frame.number, frame);
        const vec3_t predicted = Predict(six);
        EXPECT_FLOAT_EQ(predicted.x, expected.x) << c.frames;
    }
}

// As above, frame 2 is lost, and the player was running at his last place. When no replay may run, nothing starts from
// that place: the view bobs and rolls, and the client program reads, by the speed of the newest frame.
TEST_F(Prediction, WithoutAReplayTheSpeedIsTheNewestThatTheServerSent)
{
    entity_sink_t& sink = CL_EntitySink();
    const vec3_t running{320, 0, 0}, standing{};
    cl.received_velocity[0] = running;
    sink.frame_received(5001);
    sink.moves_processed(ANSWERED);
    entity_state_t player = cl.entities[1].current_state;
    player.number = 1;
    player.active = ACTIVE_NETWORK;
    cl.entities[1].current_state.origin = {-64, 0, STANDING};
    sink.store(player);
    cl.received_velocity[0] = standing;
    sink.frame_received(5003);
    sink.moves_processed(ANSWERED + 2);

    for (const prediction_off_t& c : std::span(PREDICTION_OFF).first(3)) {
        c.set();
        Predict(std::vector(6, Move(16, 400)));
        EXPECT_FALSE(cl.prediction_active) << c.what;
        EXPECT_EQ(cl.movement_velocity, standing) << c.what;
        c.undo();
    }
    cl_static.player_move_sequence = 0;
}

// A speed from the server of which a part is no finite number counts that part as 0, as the server's own check of
// speeds does; run as it is, it left the replay, and the player's speed, none.
TEST_F(Prediction, ASpeedFromTheServerThatIsNoFiniteNumberCountsAs0)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<move_command_t> walk(10, Move(16, 400));
    cl.received_velocity[0] = {0, 100, 0};
    const vec3_t expected = Predict(walk);
    const vec3_t expected_velocity = cl.movement_velocity;
    for (const vec3_t received : {vec3_t{nan, 100, 0}, vec3_t{-inf, 100, nan}}) {
        cl.received_velocity[0] = received;
        EXPECT_EQ(Predict(walk), expected) << received.x << " " << received.z;
        EXPECT_EQ(cl.movement_velocity, expected_velocity) << received.x << " " << received.z;

        Cvar_SetValueQuick(cl_movement, 0);
        Predict(walk);
        EXPECT_EQ(cl.movement_velocity, (vec3_t{0, 100, 0})) << "without a replay";
        Cvar_SetValueQuick(cl_movement, 1);
    }
    cl.received_velocity[0] = {};
}

// A late server message steps the clock back by 10 ms: the move made then is empty, and the next one, 16 ms after it,
// ends only 6 ms past the move before the step. The server runs a move only past the latest time it has run, so the
// walk must go as far as in moves of 16 and 6 ms; a ZW server runs every move for its length.
TEST_F(Prediction, TimeThatTheClockGoesOverAgainRunsOnceAsOnTheServer)
{
    std::vector<move_command_t> stepped = {Move(16, 400), Move(0, 400), Move(16, 400)};
    const double times[] = {10.0005, 9.9905, 10.0065};
    constexpr double ANSWERED_AT = 10.0005 - 0.016;
    for (size_t i = 0; i < stepped.size(); i++)
        stepped[i].time = times[i];

    const struct {
        protocolversion_t protocol;
        std::vector<move_command_t> alike;
    } cases[] = {
        {PROTOCOL_KV7, {Move(16, 400), Move(6, 400)}},
        {PROTOCOL_ZW, {Move(16, 400), Move(16, 400)}},
    };
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        const float expected = Predict(c.alike, ANSWERED_AT).x;
        EXPECT_FLOAT_EQ(Predict(stepped, ANSWERED_AT).x, expected) << static_cast<int>(c.protocol);
    }
    cl_static.protocol = PROTOCOL_KV7;
}

TEST_F(Prediction, ThePlayerIsDrawnWhereTheServerSaysUnlessPredictionMayRun)
{
    const vec3_t server = cl.entities[1].current_state.origin;
    for (const prediction_off_t& c : PREDICTION_OFF) {
        c.set();
        const vec3_t predicted = Predict(std::vector(8, Move(10, 400)));
        EXPECT_FALSE(cl.prediction_active) << c.what;
        if (!cl_static.demo_playing) {
            EXPECT_EQ(predicted, server) << c.what;
        }
        c.undo();
    }
    EXPECT_NE(Predict(std::vector(8, Move(10, 400))), server) << "with none of them";
    Cvar_Set("cl_movement_minping", "80");
    EXPECT_NE(Predict(std::vector(8, Move(10, 400))), server) << "with as much delay as cl_movement_minping";
    Cvar_Set("cl_movement_minping", "0");
}

// A model that is solid wherever its unrotated box is, for doors and lifts.
trace_t TraceBoxThroughBox(const model_t& model, const model_pose_t&, vec3_t start, const box_t& box, vec3_t end,
                           int mask)
{
    return Mod_TraceBoxObstacle(model.normal_bounds(), {SUPERCONTENTS_SOLID}, start, box, end, mask);
}

// A server's movement values, as its status messages carry them; the rest stay as they were.
std::string MoveStats(std::initializer_list<std::pair<stat_t, float>> values)
{
    std::string message;
    for (const auto& [stat, value] : values)
        message += test::Byte(svc_updatestat) + test::Byte(stat) + test::Long(std::bit_cast<int32_t>(value));
    return message;
}

// What a server of the usual settings sends.
std::string UsualMoveStats()
{
    return MoveStats({{STAT_MOVEVARS_TICRATE, 1.0f / 72},
                      {STAT_MOVEVARS_TIMESCALE, 1},
                      {STAT_MOVEVARS_GRAVITY, 800},
                      {STAT_MOVEVARS_ENTGRAVITY, 1},
                      {STAT_MOVEVARS_STOPSPEED, 100},
                      {STAT_MOVEVARS_MAXSPEED, 320},
                      {STAT_MOVEVARS_SPECTATORMAXSPEED, 500},
                      {STAT_MOVEVARS_ACCELERATE, 10},
                      {STAT_MOVEVARS_AIRACCELERATE, 10},
                      {STAT_MOVEVARS_WATERACCELERATE, 10},
                      {STAT_MOVEVARS_FRICTION, 4},
                      {STAT_MOVEVARS_WATERFRICTION, 4},
                      {STAT_MOVEVARS_EDGEFRICTION, 1},
                      {STAT_MOVEVARS_JUMPVELOCITY, 270},
                      {STAT_MOVEVARS_MAXAIRSPEED, 30},
                      {STAT_MOVEVARS_STEPHEIGHT, 18},
                      {STAT_MOVEVARS_AIRACCEL_ZW, 1}});
}

// A value from the server that is no finite number would leave the predicted place none either, for as long as the
// server sends it: it counts as the client's own, the one used with a server that sends none.
TEST_F(Prediction, AMovementValueThatIsNoFiniteNumberCountsAsTheClientsOwn)
{
    ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
    const move_vars_t own = cl.move_vars;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        stat_t stat;
        float move_vars_t::*field;
        float value;
    } cases[] = {
        {STAT_MOVEVARS_GRAVITY, &move_vars_t::gravity, nan},
        {STAT_MOVEVARS_ENTGRAVITY, &move_vars_t::entgravity, -inf},
        {STAT_MOVEVARS_MAXSPEED, &move_vars_t::maxspeed, inf},
        {STAT_MOVEVARS_ACCELERATE, &move_vars_t::accelerate, nan},
        {STAT_MOVEVARS_AIRACCELERATE, &move_vars_t::airaccelerate, inf},
        {STAT_MOVEVARS_FRICTION, &move_vars_t::friction, nan},
        {STAT_MOVEVARS_STOPSPEED, &move_vars_t::stopspeed, inf},
        {STAT_MOVEVARS_JUMPVELOCITY, &move_vars_t::jumpvelocity, -inf},
        {STAT_MOVEVARS_STEPHEIGHT, &move_vars_t::stepheight, nan},
        {STAT_MOVEVARS_MAXAIRSPEED, &move_vars_t::maxairspeed, nan},
        {STAT_MOVEVARS_AIRACCEL_ZW, &move_vars_t::airaccel_zw, nan},
        {STAT_MOVEVARS_KESTROBUNNY_TURNACCEL, &move_vars_t::kestrobunny_turnaccel, nan},
        {STAT_MOVEVARS_AIRCONTROL, &move_vars_t::aircontrol, inf},
        {STAT_MOVEVARS_TICRATE, &move_vars_t::ticrate, nan},
    };
    // Walking onto the stair, then jumping and steering in the air.
    std::vector<move_command_t> moves(20, Move(16, 400));
    moves.push_back(Move(16, 400, true));
    moves.resize(40, Move(16, 400));
    for (const auto& c : cases) {
        ASSERT_EQ(parse(UsualMoveStats() + MoveStats({{c.stat, c.value}})), "") << c.stat;
        EXPECT_EQ(cl.move_vars.*c.field, own.*c.field) << c.stat;
        cl.received_velocity[0] = {};
        const vec3_t predicted = Predict(moves);
        EXPECT_TRUE(IsFinite(predicted) && IsFinite(cl.movement_velocity)) << c.stat;
        EXPECT_GT(predicted.x, 150) << c.stat;
    }
}

// With a server that sends none of its values, a setting of the client's own that is no finite number, as a server's
// line may set one, counts as its default.
TEST_F(Prediction, AClientsOwnMovementSettingThatIsNoFiniteNumberCountsAsItsDefault)
{
    ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
    const move_vars_t defaults = cl.move_vars;
    const struct {
        const char* name;
        float move_vars_t::*field;
    } cases[] = {
        {"cl_movement_accelerate", &move_vars_t::accelerate},
        {"cl_movement_airaccelerate", &move_vars_t::airaccelerate},
        {"cl_movement_friction", &move_vars_t::friction},
        {"cl_movement_jumpvelocity", &move_vars_t::jumpvelocity},
        {"cl_movement_maxspeed", &move_vars_t::maxspeed},
        {"cl_movement_stepheight", &move_vars_t::stepheight},
    };
    std::vector<move_command_t> moves(20, Move(16, 400));
    moves.push_back(Move(16, 400, true));
    moves.resize(40, Move(16, 400));
    for (const auto& c : cases) {
        ASSERT_TRUE(Cvar_FindVar(c.name)) << c.name;
        cvar_t& setting = *Cvar_FindVar(c.name);
        for (const char* value : {"nan", "inf"}) {
            Cvar_SetQuick(setting, value);
            ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
            EXPECT_EQ(cl.move_vars.*c.field, defaults.*c.field) << c.name << " " << value;
            cl.received_velocity[0] = {};
            cl.entities[1].current_state.origin = {0, 0, STANDING};
            const vec3_t predicted = Predict(moves);
            EXPECT_TRUE(IsFinite(predicted) && IsFinite(cl.movement_velocity)) << c.name << " " << value;
            EXPECT_GT(predicted.x, 150) << c.name << " " << value;
        }
        Cvar_SetQuick(setting, setting.default_string);
    }
    ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
}

// A speed or an angle that is no number reaches the server as 0, and an endless speed as the most that 16 bits hold:
// the replay runs the move as the server will. Speeds of no number come from settings such as cl_forwardspeed nan,
// which a server's line may set, and make every move's speed none, whatever keys are held.
TEST_F(Prediction, AMoveOfSpeedsOrAnglesThatAreNoNumbersRunsAsTheServerReadsIt)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto jump_and_fall = [](move_command_t move) {
        std::vector<move_command_t> moves(1, move);
        moves.front().jump = true;
        moves.resize(20, move);
        return moves;
    };
    const auto with = [](float forward, float side, float up, float yaw) {
        move_command_t move = Move(16, forward);
        move.side_speed = side;
        move.up_speed = up;
        move.view_angles[YAW] = yaw;
        return move;
    };
    const struct {
        const char* what;
        move_command_t move, as_read;
    } cases[] = {
        {"speeds of no number", with(nan, nan, nan, 0), with(0, 0, 0, 0)},
        {"an angle of no number", with(400, 0, 0, nan), with(400, 0, 0, 0)},
        {"endless speeds", with(inf, -inf, 0, 90), with(32767, -32768, 0, 90)},
    };
    for (const auto& c : cases) {
        cl.entities[1].current_state.origin = {0, 0, STANDING};
        cl.received_velocity[0] = {};
        const vec3_t expected = Predict(jump_and_fall(c.as_read));
        const vec3_t expected_velocity = cl.movement_velocity;
        const vec3_t predicted = Predict(jump_and_fall(c.move));
        EXPECT_TRUE(IsFinite(cl.movement_velocity)) << c.what;
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_NEAR(predicted[axis], expected[axis], 0.01) << c.what << " " << axis;
            EXPECT_NEAR(cl.movement_velocity[axis], expected_velocity[axis], 0.01) << c.what << " " << axis;
        }
    }
}

// With a server that sends none of its values, the client's own count from the next message on; a negative water
// friction or acceleration stands for the ground's, a negative air acceleration too, but 0 is no air control at all.
// Once the server sends its values, they count.
TEST_F(Prediction, WithoutTheServersValuesTheClientsOwnCountFromTheNextMessage)
{
    ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
    const struct {
        const char *name, *value;
    } own[] = {{"cl_movement_friction", "6"},         {"cl_movement_waterfriction", "-1"},
               {"cl_movement_accelerate", "12"},      {"cl_movement_airaccelerate", "0"},
               {"cl_movement_wateraccelerate", "-1"}, {"cl_netfps", "5000"}};
    for (const auto& c : own)
        Cvar_Set(c.name, c.value);
    EXPECT_EQ(cl.move_vars.friction, 4) << "until the next message";

    ASSERT_EQ(parse(MoveStats({{STAT_MOVEVARS_TICRATE, 0}})), "");
    EXPECT_EQ(cl.move_vars.friction, 6);
    EXPECT_EQ(cl.move_vars.waterfriction, 6);
    EXPECT_EQ(cl.move_vars.accelerate, 12);
    EXPECT_EQ(cl.move_vars.airaccelerate, 0);
    EXPECT_EQ(cl.move_vars.wateraccelerate, 12);
    EXPECT_EQ(cl.move_vars.entgravity, 1);
    EXPECT_FLOAT_EQ(cl.move_vars.ticrate, 1.0f / 1000) << "a thousand packets a second at most";

    ASSERT_EQ(parse(UsualMoveStats() + MoveStats({{STAT_MOVEVARS_FRICTION, 8}, {STAT_MOVEVARS_MAXSPEED, 400}})), "");
    EXPECT_EQ(cl.move_vars.friction, 8);
    EXPECT_EQ(cl.move_vars.maxspeed, 400);
    EXPECT_EQ(cl.move_vars.airaccelerate, 10);
    EXPECT_FLOAT_EQ(cl.move_vars.ticrate, 1.0f / 72);
    for (const auto& c : own)
        Cvar_SetQuick(*Cvar_FindVar(c.name), Cvar_FindVar(c.name)->default_string);
}

// A server that does not say which movement flags it has, in that game, limits the air's acceleration by the wished
// speed in the air.
TEST_F(Prediction, InVaelixAServerThatSetsNoMovementFlagsHasTheLimitedAirAcceleration)
{
    const struct {
        gamemode_t mode;
        uint32_t sent, taken;
    } cases[] = {
        {GAME_VAELIX, 0, MOVEFLAG_Z2AIRACCELERATE},
        {GAME_VAELIX, MOVEFLAG_NOGRAVITYONGROUND, MOVEFLAG_Z2AIRACCELERATE},
        {GAME_VAELIX, MOVEFLAG_VALID | MOVEFLAG_NOGRAVITYONGROUND, MOVEFLAG_VALID | MOVEFLAG_NOGRAVITYONGROUND},
        {GAME_NORMAL, 0, 0},
    };
    for (const auto& c : cases) {
        const scoped_value_t mode(gamemode, c.mode);
        const std::string flags =
            test::Byte(svc_updatestat) + test::Byte(STAT_MOVEFLAGS) + test::Long(static_cast<int32_t>(c.sent));
        ASSERT_EQ(parse(UsualMoveStats() + flags), "");
        EXPECT_EQ(cl.move_vars.flags, c.taken) << c.sent;
    }
}

// The air's rules, worked out by hand for one 10 ms move in the air, with acceleration 10 and an air speed of 30. A
// wish of 400 gives a step of 10 x 0.01 x 400 = 40, of which ZW-style acceleration (share 1) takes only what brings the
// speed along the wish up to 30.
TEST_F(Prediction, TheAirsRulesSteerAsTheServerSends)
{
    const float diagonal = std::sqrt(0.5f);
    const struct {
        const char* what;
        void (*set)(move_vars_t&);
        vec3_t before;
        float yaw, forward, side;
        vec2_t after;
    } cases[] = {
        {"from rest", [](move_vars_t&) {}, {}, 0, 400, 0, {30, 0}},
        {"with the step limited by the air speed: 10 x 0.01 x 30",
         [](move_vars_t& v) { v.flags = MOVEFLAG_VALID | MOVEFLAG_Z2AIRACCELERATE; },
         {},
         0,
         400,
         0,
         {3, 0}},
        {"braking: -100 + 40", [](move_vars_t&) {}, {100, 0, 0}, 0, -400, 0, {60, 0}},
        {"braking harder by the air's stop acceleration: -100 + 80",
         [](move_vars_t& v) { v.airstopaccelerate = 20; },
         {100, 0, 0},
         0,
         -400,
         0,
         {20, 0}},
        {"plain acceleration takes the whole step", [](move_vars_t& v) { v.airaccel_zw = 0; }, {}, 0, 400, 0, {40, 0}},
        {"strafing at most 10, the ZW way, as it is below the air speed",
         [](move_vars_t& v) {
             v.airaccel_zw = 0;
             v.maxairstrafespeed = 10;
         },
         {},
         0,
         0,
         400,
         {0, -10}},
        {"but not while also going forward: all of 10 x 0.01 x 565.7 along the diagonal",
         [](move_vars_t& v) {
             v.airaccel_zw = 0;
             v.maxairstrafespeed = 10;
         },
         {},
         0,
         400,
         400,
         {40, -40}},
        {"strafing by 20 x 0.01 x 400 the ZW way, as it is above the air acceleration",
         [](move_vars_t& v) {
             v.airaccel_zw = 0;
             v.airstrafeaccelerate = 20;
         },
         {},
         0,
         0,
         400,
         {0, -30}},
        {"sideways friction of 0.3 per 30: the side keeps 1 - 0.01 x 30 x 0.01",
         [](move_vars_t& v) { v.airaccel_sideways_friction = 0.3f; },
         {0, 100, 0},
         0,
         400,
         0,
         {30, 99.7f}},
        {"clamped to the speed it had, 100, when the share is negative",
         [](move_vars_t& v) { v.airaccel_zw = -1; },
         {100, 0, 0},
         90,
         400,
         0,
         {100 * 100 / std::sqrt(100 * 100 + 30 * 30.0f), 30 * 100 / std::sqrt(100 * 100 + 30 * 30.0f)}},
        // At 45 degrees the wish agrees by 0.7071: 32 x 100 x 0.5 x 0.01 = 16 of the wish, and the speed kept.
        {"air control turns toward a wish straight ahead",
         [](move_vars_t& v) { v.aircontrol = 100; },
         {100, 0, 0},
         45,
         400,
         0,
         {100 * (100 + 16 * diagonal) / std::sqrt(std::pow(100 + 16 * diagonal, 2.0f) + std::pow(16 * diagonal, 2.0f)),
          100 * 16 * diagonal / std::sqrt(std::pow(100 + 16 * diagonal, 2.0f) + std::pow(16 * diagonal, 2.0f))}},
        {"and not toward one 22.5 degrees off ahead",
         [](move_vars_t& v) { v.aircontrol = 100; },
         {100, 0, 0},
         67.5f,
         400,
         400 * std::tan(22.5f * static_cast<float>(PI) / 180),
         {100, 0}},
    };
    const move_vars_t usual = cl.move_vars;
    for (const auto& c : cases) {
        cl.move_vars = usual;
        c.set(cl.move_vars);
        cl.entities[1].current_state.origin = {0, 0, 128};
        cl.received_velocity[0] = c.before;
        cl.received_onground = false;
        move_command_t move = Move(10, c.forward);
        move.side_speed = c.side;
        move.view_angles[YAW] = c.yaw;
        Predict({move});
        EXPECT_NEAR(cl.movement_velocity.x, c.after.x, 0.01) << c.what;
        EXPECT_NEAR(cl.movement_velocity.y, c.after.y, 0.01) << c.what;
    }
    cl.move_vars = usual;
    cl.received_velocity[0] = {};
    cl.received_onground = true;
}

// The bunny gain fades out between the air speed and its top speed. With the two alike there is nothing to fade it
// over: at 29.8 units a second and 30 for both, he is brought up to the air speed and no further.
TEST_F(Prediction, ABunnyTopSpeedAtTheAirSpeedGivesNoGainBeyondIt)
{
    ASSERT_EQ(parse(UsualMoveStats() + MoveStats({{STAT_MOVEVARS_KESTROBUNNY_TURNACCEL, 1},
                                                  {STAT_MOVEVARS_KESTROBUNNY_TOPSPEED, 30},
                                                  {STAT_MOVEVARS_KESTROBUNNY_ACCEL, 0}})),
              "");
    cl.entities[1].current_state.origin = {0, 0, 128};
    cl.received_velocity[0] = {29.8f, 0, 0};
    cl.received_onground = false;
    Predict(std::vector<move_command_t>(10, Move(16, 400)));
    EXPECT_FALSE(cl.onground);
    EXPECT_FLOAT_EQ(cl.movement_velocity.x, 30);
    EXPECT_FLOAT_EQ(cl.movement_velocity.y, 0);
    cl.received_onground = true;
}

class MovingBrushes : public Prediction {
protected:
    static constexpr double NOW = 10; // the newest message's time; the one before came 50 ms earlier
    static constexpr double BEFORE = NOW - 0.05;

    void SetUp() override
    {
        Prediction::SetUp();
        cl.mtime = {NOW, BEFORE};
        slab.ops.trace_box = TraceBoxThroughBox;
    }
    void TearDown() override
    {
        cl.brushmodel_entities.clear();
        Prediction::TearDown();
    }

    // A brush entity of `box` about its origin, which the last two messages put at `before` and `now`; it is drawn
    // between them, where the view's interpolation has it, at `drawn` of the way.
    client_entity_t& Place(int number, const box_t& box, vec3_t before, vec3_t now, float drawn_at = 0.4f)
    {
        model_t& model = models.emplace_back(slab);
        model.normal_mins = box.mins;
        model.normal_maxs = box.maxs;
        CL_ExpandEntities(number);
        cl.num_entities = std::max(cl.num_entities, number + 1);
        client_entity_t& entity = cl.entities[number];
        cl.entities_in_use[number] = true;
        entity.previous_state.active = entity.current_state.active = ACTIVE_NETWORK;
        entity.previous_state.origin = before;
        entity.previous_state.time = BEFORE;
        entity.current_state.origin = now;
        entity.current_state.time = NOW;
        const vec3_t drawn = Lerp(before, now, drawn_at);
        entity.render.model = &model;
        entity.render.matrix = Matrix4x4_CreateTranslate(drawn);
        entity.render.inverse_matrix = Matrix4x4_CreateTranslate(-drawn);
        entity.render.mins = drawn + box.mins;
        entity.render.maxs = drawn + box.maxs;
        cl.brushmodel_entities.push_back(number);
        return entity;
    }

    model_t slab;
    std::deque<model_t> models;
};

// A deck 128 wide whose top is at z 40 about its origin.
const box_t DECK{{-64, -64, -16}, {64, 64, 40}};
constexpr int LIFT = 20;

TEST_F(MovingBrushes, ARiderIsCarriedUpDownAndAlongButNotIntoTheWall)
{
    // 50 ms between the messages: 5 units is 100 a second. Half a second of standing still on the deck.
    const struct {
        const char* what;
        vec3_t start, before, now, carried;
    } cases[] = {
        {"up", {0, 0, 64}, {0, 0, -5}, {0, 0, 0}, {0, 0, 114}},
        {"down", {0, 0, 164}, {0, 0, 105}, {0, 0, 100}, {0, 0, 114}},
        {"along", {0, 0, 64}, {-5, 0, 0}, {0, 0, 0}, {50, 0, 64}},
        // The room's wall is at x 512: the server's push stops him there and the deck slides on beneath him.
        {"against the wall", {480, 0, 64}, {395, 0, 0}, {400, 0, 0}, {512 - 16, 0, 64}},
    };
    for (const auto& c : cases) {
        Place(LIFT, DECK, c.before, c.now);
        cl.entities[1].current_state.origin = c.start + vec3_t{0, 0, 1.0f / 32};
        const vec3_t carried = Predict(std::vector(50, Move(10)));
        EXPECT_NEAR(carried.x, c.carried.x, 0.5) << c.what;
        EXPECT_NEAR(carried.y, c.carried.y, 0.5) << c.what;
        EXPECT_NEAR(carried.z, c.carried.z, 0.5) << c.what;
        EXPECT_FALSE(CL_TraceBox(carried, cl.player_stand_box, carried, SUPERCONTENTS_SOLID, 0).startsolid)
            << c.what << ": in the wall";
        cl.brushmodel_entities.clear();
    }
}

TEST_F(MovingBrushes, OneRisingIntoAPlayerInTheAirLiftsHim)
{
    // He hangs 4 units over a deck that rises 300 a second: it meets him within the first move.
    Place(LIFT, DECK, {0, 0, -15}, {0, 0, 0});
    cl.entities[1].current_state.origin = {0, 0, 64 + 4};
    const vec3_t lifted = Predict(std::vector(30, Move(10)));
    EXPECT_NEAR(lifted.z, 64 + 90, 2) << "on the deck, 90 up after 0.3 s";
}

// The server runs a move against a door as its last tick left it, and the door goes on in the ticks after. A door
// rising 100 a second whose bottom the last message put 2.5 units below the top of his head is still in his way in his
// first three moves of 10 ms, and he walks under it from the fourth: just as far as if he had stood for three moves
// and then walked in the open. Met where it would stand at the end of each move, it let him through a move early: at
// the sample's hall door, a tenth of a second away each way, the prediction ran 5 to 30 units ahead of the server.
TEST_F(MovingBrushes, ARisingDoorLetsThePlayerWalkingIntoItThroughInTheMoveTheServerDoes)
{
    const float head = STANDING + cl.player_stand_box.maxs.z;
    const vec3_t door{cl.player_stand_box.maxs.x + 1.0f / 32, 0, head - 2.5f};
    const std::vector walk(13, Move(10, 320));
    std::vector stand_then_walk(3, Move(10));
    stand_then_walk.insert(stand_then_walk.end(), 10, Move(10, 320));

    const vec3_t in_the_open = Predict(stand_then_walk);
    ASSERT_GT(in_the_open.x, 10) << "he walked on a good way";
    Place(LIFT, {{0, -64, 0}, {8, 64, 96}}, door - vec3_t{0, 0, 5}, door);
    const vec3_t under_the_door = Predict(walk);
    EXPECT_NEAR(under_the_door.x, in_the_open.x, 0.25);
    EXPECT_NEAR(under_the_door.z, STANDING, 0.1);
}

TEST_F(MovingBrushes, OneThatCameBackIntoViewOrWasPutElsewhereIsNotThoughtToMove)
{
    // A lift at rest at its top: the message before had it out of view, or it has been put there, or it is another.
    // So the drawing shows it there, with no motion to blend.
    const vec3_t top{0, 0, 220}, standing{0, 0, 220 + 64 + 1.0f / 32};
    const struct {
        const char* what;
        void (*change)(entity_state_t& before);
    } cases[] = {
        {"out of view", [](entity_state_t& before) { before = EntityState_Inactive(LIFT); }},
        {"teleported", [](entity_state_t& before) { before.effects ^= EF_TELEPORT_BIT; }},
        {"another model", [](entity_state_t& before) { before.modelindex++; }},
    };
    for (const auto& c : cases) {
        client_entity_t& lift = Place(LIFT, DECK, top - vec3_t{0, 0, 20}, top, 1);
        c.change(lift.previous_state);
        lift.previous_state.time = BEFORE;
        cl.entities[1].current_state.origin = standing;
        EXPECT_NEAR(Predict(std::vector(20, Move(10))).z, standing.z, 0.1) << c.what;
        cl.brushmodel_entities.clear();
    }
}

TEST_F(MovingBrushes, OneThatWentLessFarInTheLastIntervalThanBeforeIsThoughtToHaveStopped)
{
    // The message before those two had the deck at `earlier`, 50 ms before them. Half a second on the deck.
    const struct {
        const char* what;
        float earlier, before, now, carried; // heights of the deck, and how far he is carried
    } cases[] = {
        {"rising steadily", 90, 95, 100, 50},
        {"a little slower, as the rounding of the origins may show it", 90, 95, 99.9f, 49},
        {"from rest", 95, 95, 100, 50},
        {"stopped in the last interval", 90, 95, 98, 0},
        {"turned back in the last interval", 90, 95, 94, 0},
        {"turned back where the messages met, as fast", 90, 95, 90, -50},
    };
    for (const auto& c : cases) {
        client_entity_t& lift = Place(LIFT, DECK, {0, 0, c.before}, {0, 0, c.now});
        lift.earlier_state = lift.previous_state;
        lift.earlier_state.origin.z = c.earlier;
        lift.earlier_state.time = BEFORE - 0.05;
        const float standing = c.now + 64 + 1.0f / 32;
        cl.entities[1].current_state.origin = {0, 0, standing};
        EXPECT_NEAR(Predict(std::vector(50, Move(10))).z, standing + c.carried, 0.5) << c.what;
        cl.brushmodel_entities.clear();
    }
}

TEST_F(MovingBrushes, OneThatAWallKeepsFromPushingThePlayerStopsAsTheServersDoes)
{
    // A deck rising 100 a second with him 18 units under the ceiling at z 256, where his head is 24 over his origin;
    // and a door 8 thick sliding east at 100 a second, 2 units short of him where he stands against the east wall, who
    // then walks west into it: it stands in his way, as it does on the server, not round him to let him out through it.
    const box_t door{{-4, -32, 0}, {4, 32, 96}};
    move_command_t west = Move(10, 320);
    west.view_angles[YAW] = 180;
    std::vector<move_command_t> stay_and_go(20, Move(10));
    stay_and_go.insert(stay_and_go.end(), 30, west);
    const struct {
        const char* what;
        box_t box;
        vec3_t before, now, start, pressed;
        std::vector<move_command_t> moves;
    } cases[] = {
        {"under the ceiling",
         DECK,
         {0, 0, 145},
         {0, 0, 150},
         {0, 0, 150 + 64 + 1.0f / 32},
         {0, 0, 256 - 24},
         std::vector(50, Move(10))},
        {"against the wall",
         door,
         {469, 0, 0},
         {474, 0, 0},
         {512 - 16, 0, STANDING},
         {512 - 16, 0, STANDING},
         stay_and_go},
    };
    for (const auto& c : cases) {
        Place(LIFT, c.box, c.before, c.now);
        cl.entities[1].current_state.origin = c.start;
        const vec3_t pressed = Predict(c.moves);
        // The server stops the mover before he touches the wall; one move's step, a unit, is the most it leaves.
        EXPECT_NEAR(pressed.x, c.pressed.x, 1.1) << c.what;
        EXPECT_NEAR(pressed.z, c.pressed.z, 1.1) << c.what;
        EXPECT_TRUE(cl.onground) << c.what << ": standing, not caught inside the mover";
        cl.brushmodel_entities.clear();
    }
}

// The replay carries a rider as far ahead of the messages as his unanswered moves go, and the deck he stands on is
// drawn there with him. Drawn where the messages have it, a tenth of a second away each way, it was 30 units below his
// feet on the sample's lift, and he dropped onto it when it stopped. The deck stays where the messages put it for the
// prediction's own traces, and one that nobody rides is drawn where the interpolation has it.
TEST_F(MovingBrushes, TheDeckARiderStandsOnIsDrawnWhereTheReplayCarriedIt)
{
    const struct {
        const char* what;
        vec3_t start;
        float drawn; // the height of the deck's origin
    } cases[] = {
        {"riding", {0, 0, 64 + 1.0f / 32}, 50},
        {"beside it", {200, 0, STANDING}, -1},
    };
    cl.time = NOW - 0.01;
    for (const auto& c : cases) {
        client_entity_t& lift = Place(LIFT, DECK, {0, 0, -5}, {0, 0, 0});
        lift.oldorigin = lift.previous_state.origin;
        lift.new_origin = lift.current_state.origin;
        lift.lerp_start_time = BEFORE;
        lift.lerp_interval = NOW - BEFORE;
        cl.entities[1].current_state.origin = c.start;
        const vec3_t rider = Predict(std::vector(50, Move(10)));

        CL_UpdateNetworkEntity(lift, 32, true);
        EXPECT_NEAR(Matrix4x4_OriginFromMatrix(lift.render.matrix).z, c.drawn, 0.5) << c.what;
        if (c.drawn > 0) {
            EXPECT_NEAR(rider.z - (64 + 1.0f / 32), c.drawn, 0.5) << "under his feet";
        }
        CL_UpdateNetworkEntity(lift, 32, false);
        EXPECT_EQ(Matrix4x4_OriginFromMatrix(lift.render.matrix), lift.current_state.origin) << c.what;
        cl.brushmodel_entities.clear();
    }
}

TEST_F(MovingBrushes, AfterTheReplayEveryBrushEntityIsAsItWasAndASteadyReplayAllocatesNothing)
{
    // Hundreds of movers, some still, some turned, some with the rider on one.
    for (int n = 0; n < 300; n++) {
        const float x = static_cast<float>(n % 20) * 40 - 400, y = static_cast<float>(n / 20) * 40 - 300;
        const vec3_t at{x, y, 0};
        client_entity_t& entity = Place(30 + n, box_t::around({}, 8), at - vec3_t{0, 0, n % 3 ? 1.0f : 0}, at);
        if (n % 7 == 0)
            entity.render.matrix = Matrix4x4_CreateFromOriginAnglesScale(at, {10, 20, 30});
    }
    Place(LIFT, DECK, {0, 0, -5}, {0, 0, 0});
    cl.entities[1].current_state.origin = {0, 0, 64 + 1.0f / 32};

    struct kept_t {
        matrix4x4_t matrix, inverse;
        vec3_t mins, maxs;
    };
    std::vector<kept_t> before;
    for (const int number : cl.brushmodel_entities) {
        const render_entity_t& r = cl.entities[number].render;
        before.push_back({r.matrix, r.inverse_matrix, r.mins, r.maxs});
    }
    const std::vector moves(100, Move(10));
    EXPECT_NEAR(Predict(moves).z, 164, 0.5) << "carried a second at 100 a second";
    for (size_t i = 0; i < before.size(); i++) {
        const render_entity_t& r = cl.entities[cl.brushmodel_entities[i]].render;
        EXPECT_EQ(std::memcmp(&r.matrix, &before[i].matrix, sizeof r.matrix), 0) << i;
        EXPECT_EQ(std::memcmp(&r.inverse_matrix, &before[i].inverse, sizeof r.inverse_matrix), 0) << i;
        EXPECT_EQ(r.mins, before[i].mins) << i;
        EXPECT_EQ(r.maxs, before[i].maxs) << i;
    }
    EXPECT_EQ(test::CountAllocations([&] { Predict(moves); }), 0);
}

} // namespace
