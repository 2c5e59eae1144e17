// Buttons, weapon choice and keyboard turning, driven by the console commands that keys run.
#include "client/client.h"
#include "client/cvars.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "core/cvar.h"
#include "core/scope.h"
#include "net/protocol/stats.h"
#include "platform/input.h"
#include "render/backend/viewport.h"
#include "support/console.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

class Input : public testing::Test {
protected:
    Input()
    {
        static const bool started = [] {
            test::StartCore();
            CL_InitInput();
            return true;
        }();
        (void)started;
        in_buttons = {};
        in_impulse = 0;
        cl.stats = {};
        cl.viewangles = {};
        cl.real_frametime = 0.1;
        IN_ResetWeaponDefinitions();
    }
    // No button is left held for the tests that play after these.
    ~Input() override
    {
        in_buttons = {};
        in_impulse = 0;
    }

    static void Run(std::string_view lines)
    {
        if (!lines.empty())
            test::Console(std::string(lines) + "\n");
    }
};

TEST_F(Input, AButtonReportsHowMuchOfTheFrameItWasHeld)
{
    const struct {
        const char *before, *during;
        float first, second;
    } cases[] = {
        {"", "", 0, 0},
        {"", "+forward 10", 0.5f, 1},
        {"", "+forward 10;-forward 10", 0.25f, 0},
        {"+forward 10", "", 1, 1},
        {"+forward 10", "-forward 10", 0, 0},
        {"+forward 10", "-forward 10;+forward 10", 0.75f, 1},
    };
    for (const auto& c : cases) {
        in_buttons = {};
        Run(c.before);
        IN_ButtonFraction(in_buttons.forward);
        Run(c.during);
        EXPECT_EQ(IN_ButtonFraction(in_buttons.forward), c.first) << c.before << " | " << c.during;
        EXPECT_EQ(IN_ButtonFraction(in_buttons.forward), c.second) << c.before << " | " << c.during;
    }
}

TEST_F(Input, TwoKeysHoldAButtonUntilBothAreUpAndATypedReleaseFreesIt)
{
    Run("+forward 10;+forward 20;+forward 10;-forward 10");
    EXPECT_TRUE(in_buttons.forward.held()) << "the second key still holds it";
    Run("-forward 20");
    EXPECT_FALSE(in_buttons.forward.held());

    Run("+back 10;+back 20");
    EXPECT_EQ(test::Console("+back 30\n"), "Three keys down for a button!\n");
    Run("-back 30");
    EXPECT_TRUE(in_buttons.back.held()) << "the ignored key releases nothing";
    Run("-back");
    EXPECT_FALSE(in_buttons.back.held());
    Run("+back 10");
    EXPECT_TRUE(in_buttons.back.held()) << "both slots were freed";
}

TEST_F(Input, LettingGoOfMouseLookRecentresTheViewOnlyWithLookspringAndNoKeyLeftOnIt)
{
    const auto recentres = [](std::string_view lines, float spring) {
        Cvar_SetValueQuick(lookspring, spring);
        in_buttons.mlook = {};
        cl.pitchvel = 0;
        cl.nodrift = true;
        cl.laststop = cl.time - 1;
        Run(lines);
        return cl.pitchvel > 0;
    };
    EXPECT_TRUE(recentres("+mlook 10;-mlook 10", 1));
    EXPECT_TRUE(recentres("-mlook 20", 1)) << "a key that never held it lets go too";
    EXPECT_FALSE(recentres("+mlook 10;+mlook 20;-mlook 10", 1)) << "the second key still holds it";
    EXPECT_FALSE(recentres("+mlook 10;-mlook 10", 0));
    Cvar_SetQuick(lookspring, lookspring.default_string);
}

TEST_F(Input, BestweaponTakesTheFirstWeaponHeldWithEnoughAmmunition)
{
    const struct {
        int items, shells, nails, rockets, cells;
        const char* command;
        int impulse;
    } cases[] = {
        {64 | 32, 0, 0, 1, 0, "bestweapon 8 7 6", 7}, // no cells for 8
        {64 | 32, 0, 0, 1, 5, "bestweapon 8 7 6", 8}, // both usable: the first
        {64, 0, 0, 0, 0, "bestweapon 8 7 6", 0},      // none usable: nothing changes
        {4096, 0, 0, 0, 0, "bestweapon 1", 1},        // the axe needs no ammunition
        {1, 5, 0, 0, 0, "bestweapon x 2", 2},         // an unknown name is passed over
        {1 << 23, 0, 0, 0, 3, "bestweapon w l", 210}, // two names, one item bit
    };
    for (const auto& c : cases) {
        in_impulse = 0;
        cl.stats[STAT_ITEMS] = c.items;
        cl.stats[STAT_SHELLS] = c.shells;
        cl.stats[STAT_NAILS] = c.nails;
        cl.stats[STAT_ROCKETS] = c.rockets;
        cl.stats[STAT_CELLS] = c.cells;
        Run(c.command);
        EXPECT_EQ(in_impulse, c.impulse) << c.command << " with items " << c.items;
    }
    EXPECT_EQ(test::Console("bestweapon\n"), "bestweapon requires 1 or more parameters\n");
}

TEST_F(Input, RegisteredWeaponsTakeAFreeSlotOrTheOneOfTheirImpulse)
{
    cl.stats[STAT_ITEMS] = 32;
    cl.stats[STAT_ROCKETS] = 1;
    Run("register_bestweapon 7 77 32 -1 8 1;bestweapon 7");
    EXPECT_EQ(in_impulse, 7) << "the built-in 7 comes first";

    in_impulse = 0;
    Run("register_bestweapon rl 7 32 -1 8 5;bestweapon rl 7");
    EXPECT_EQ(in_impulse, 77) << "impulse 7's slot became rl, needing 5 rockets; the registered 7 answers";

    in_impulse = 0;
    Run("register_bestweapon clear;bestweapon 1");
    EXPECT_EQ(in_impulse, 0);
    cl.stats[STAT_ITEMS] = 4096;
    Run("register_bestweapon zorva;bestweapon 1");
    EXPECT_EQ(in_impulse, 1);

    EXPECT_EQ(test::Console("register_bestweapon a b\n"),
              "Usage: register_bestweapon weaponshortname impulse itemcode activeweaponcode ammostat ammomin; "
              "register_bestweapon clear; register_bestweapon zorva\n");
}

TEST_F(Input, KeysTurnTwiceAFrameAndTheAnglesStayInRange)
{
    const float step = 0.1f * 140; // frame time by cl_yawspeed
    const struct {
        const char *before, *during;
        float yaw;
    } cases[] = {
        {"+right 1", "", -2 * step},
        {"", "+right 1", -1.5f * step},
        {"", "+right 1;-right 1", -0.25f * step},
        {"+left 1;+speed 2", "", 2 * 1.5f * step},
        {"+strafe 3;+right 1", "", 0},
    };
    for (const auto& c : cases) {
        in_buttons = {};
        Run(c.before);
        CL_ApplyInput();
        cl.viewangles = {};
        Run(c.during);
        CL_ApplyInput();
        EXPECT_NEAR(cl.viewangles[YAW], c.yaw, 1e-3) << c.before << " | " << c.during;
    }
    EXPECT_GT(cl.current_move.side_speed, 0) << "strafing moves right instead";

    in_buttons = {};
    cl.viewangles = {80, 179, 0};
    Run("+left 1;+lookdown 2");
    for (int frame = 0; frame < 5; frame++)
        CL_ApplyInput();
    EXPECT_GE(cl.viewangles[YAW], -180);
    EXPECT_LT(cl.viewangles[YAW], 0) << "wrapped past 180";
    EXPECT_EQ(cl.viewangles[PITCH], 90);

    // A pitch set past 180, as a server may set it, is a look upward, not one to be held at the lowest.
    in_buttons = {};
    cl.viewangles = {350, 0, 0};
    CL_ApplyInput();
    EXPECT_NEAR(cl.viewangles[PITCH], -10, 1e-3);
}

TEST_F(Input, SettingsThatAreNotNumbersLeaveTheViewToTheOtherWaysOfTurning)
{
    const float mouse_yaw = -0.022f * 10 * 3; // m_yaw by the motion by sensitivity
    cvar_t &in_pitch_min = *Cvar_FindVar("in_pitch_min"), &in_pitch_max = *Cvar_FindVar("in_pitch_max");
    const struct {
        cvar_t& setting;
        const char *value, *held;
        float mouse_x, pitch, yaw;
    } cases[] = {
        {cl_yawspeed, "nan", "", 0, 10, 20},
        {cl_yawspeed, "nan", "+left 1", 10, 10, 20 + mouse_yaw},
        {cl_yawspeed, "inf", "", 0, 10, 20},
        {cl_pitchspeed, "nan", "", 0, 10, 20},
        {cl_anglespeedkey, "nan", "+speed 1", 10, 10, 20 + mouse_yaw},
        {sensitivity, "nan", "", 10, 10, 20},
        {m_pitch, "nan", "", 10, 10, 20 + mouse_yaw},
        {in_pitch_min, "nan", "", 0, 10, 20},
        {in_pitch_max, "nan", "", 0, 10, 20},
    };
    for (const auto& c : cases) {
        cvar_t& setting = c.setting;
        Cvar_SetQuick(setting, c.value);
        in_buttons = {};
        Run(c.held);
        CL_ApplyInput();
        cl.viewangles = {10, 20, 0};
        in_mouse_skip = 0;
        in_mouse_dx = c.mouse_x;
        in_mouse_dy = 0;
        CL_ApplyInput();
        EXPECT_NEAR(cl.viewangles[PITCH], c.pitch, 1e-3) << setting.name.c_str() << " " << c.value;
        EXPECT_NEAR(cl.viewangles[YAW], c.yaw, 1e-3) << setting.name.c_str() << " " << c.value;
        Cvar_SetQuick(setting, setting.default_string);
    }
    in_mouse_dx = 0;
}

TEST_F(Input, MouseMotionIsAcceleratedByItsAverageSpeedThenFilteredAndDroppedAfterAGrab)
{
    // At 0.1 s a frame the filter of 0.2 s weighs each new speed by half.
    const struct {
        const char* settings;
        float x, y;
        int skip; // in_mouse_skip before the frame
        float out_x, out_y;
    } frames[] = {
        {"m_accelerate 2; m_accelerate_minspeed 50; m_accelerate_maxspeed 150; m_accelerate_filter 0", 0, 0, 0, 0, 0},
        {"m_accelerate_filter 0.2", 6, 8, 0, 6, 8},       // average 50: no acceleration yet
        {"", 6, 8, 0, 7.5f, 10},                          // average 75: a quarter of the way to the full factor
        {"", 30, 40, 0, 60, 80},                          // average 287.5: all of it
        {"m_accelerate 1; m_filter 1", 10, 0, 0, 35, 40}, // with the last frame's 60, 80
        {"", 20, 0, 0, 15, 0},
        {"", 20, 0, 2, 0, 0},
        {"", 20, 0, 1, 0, 0},
        {"", 20, 0, 0, 10, 0}, // the dropped frames count as still
    };
    for (const auto& frame : frames) {
        Run(frame.settings);
        in_mouse_skip = frame.skip;
        in_mouse_dx = frame.x;
        in_mouse_dy = frame.y;
        CL_ApplyInput();
        EXPECT_NEAR(in_mouse_dx, frame.out_x, 1e-4) << frame.x << " " << frame.settings;
        EXPECT_NEAR(in_mouse_dy, frame.out_y, 1e-4) << frame.y << " " << frame.settings;
    }
    Run("m_filter 0; m_accelerate_filter 0.1; m_accelerate_minspeed 5000; m_accelerate_maxspeed 10000");
    in_mouse_dx = in_mouse_dy = 0;
}

TEST_F(Input, MouseSpeedsAtOrAboveTheFullSpeedAreAcceleratedWhereverTheLowerSpeedLies)
{
    // A motion of (6, 8) in 0.1 s is a speed of 100. The lower speed counts as at least 1, and the full one as at
    // least one above the lower as given.
    const struct {
        const char* speeds;
        float factor;
    } cases[] = {
        {"m_accelerate_minspeed -1; m_accelerate_maxspeed 0", 3},   // full speed 0, below the lower speed of 1
        {"m_accelerate_minspeed 0; m_accelerate_maxspeed 0", 3},    // both 1
        {"m_accelerate_minspeed 50; m_accelerate_maxspeed 20", 3},  // full speed 51
        {"m_accelerate_minspeed 100; m_accelerate_maxspeed 20", 1}, // not above the lower speed
        {"m_accelerate_minspeed 60; m_accelerate_maxspeed 140", 2}, // half way
    };
    Run("m_accelerate 3; m_accelerate_filter 0; m_filter 0");
    for (const auto& c : cases) {
        Run(c.speeds);
        in_mouse_skip = 0;
        in_mouse_dx = 6;
        in_mouse_dy = 8;
        CL_ApplyInput();
        EXPECT_NEAR(in_mouse_dx, 6 * c.factor, 1e-4) << c.speeds;
        EXPECT_NEAR(in_mouse_dy, 8 * c.factor, 1e-4) << c.speeds;
    }
    Run("m_accelerate 1; m_accelerate_filter 0.1; m_accelerate_minspeed 5000; m_accelerate_maxspeed 10000");
    in_mouse_dx = in_mouse_dy = 0;
}

// The frame's speeds, after a frame that had the keys go down, with this frame's mouse motion.
struct frame_input_t {
    const char* keys;
    float mouse_x = 0, mouse_y = 0;
};

move_command_t MoveOfFrame(const frame_input_t& input)
{
    in_buttons = {};
    test::Console(std::string(input.keys) + "\n");
    CL_ApplyInput();
    cl.viewangles = {};
    in_mouse_skip = 0;
    in_mouse_dx = input.mouse_x;
    in_mouse_dy = input.mouse_y;
    CL_ApplyInput();
    in_mouse_dx = in_mouse_dy = 0;
    return cl.current_move;
}

TEST_F(Input, MovesSnapToTheKeyboardsSpeedsOrOnlyToItsDirections)
{
    // Without freelook the mouse's y moves forward by three times the motion (the sensitivity), and with +strafe its x
    // moves sideways by 2.4 times (m_side as well); unlike the keys, it is not sped up by +speed.
    const struct {
        const char* mode;
        frame_input_t input;
        float forward, side;
    } cases[] = {
        {"1", {"+speed 1", 0, -500.0f / 3}, 800, 0},
        {"1", {"", 0, -300.0f / 3}, 400, 0},
        {"1", {"", 0, 150.0f / 3}, 0, 0},
        {"1", {"+back 1", 0, 0}, -400, 0},
        {"1", {"+moveleft 1;+strafe 2", 100 / 2.4f, 0}, 0, -350}, // -350 + 100, past half of it
        {"1", {"+strafe 1", 100 / 2.4f, 0}, 0, 0},
        {"2", {"+forward 1;+moveright 2"}, 375.8f, 375.8f},
        {"2", {"+forward 1;+strafe 2", 100 / 2.4f, 0}, 412.3f, 0},
        {"2", {"+moveright 1", 0, -140.0f / 3}, 0, 377}, // more than twice as much across
        {"2", {"+back 1;+strafe 2", -100 / 2.4f, 0}, -412.3f, 0},
        {"2", {"+back 1;+strafe 2", -300 / 2.4f, 0}, -353.6f, -353.6f},
        {"2", {"+forward 1;+moveleft 2;+speed 3"}, 751.7f, -751.7f},
        {"0", {"+forward 1;+strafe 2", 100 / 2.4f, 0}, 400, 100},
    };
    Cvar_SetQuick(freelook, "0");
    for (const auto& c : cases) {
        Run(std::string("cl_movecliptokeyboard ") + c.mode);
        const move_command_t move = MoveOfFrame(c.input);
        EXPECT_NEAR(move.forward_speed, c.forward, 0.1) << c.mode << " " << c.input.keys << " " << c.input.mouse_y;
        EXPECT_NEAR(move.side_speed, c.side, 0.1) << c.mode << " " << c.input.keys << " " << c.input.mouse_x;
    }
    Cvar_SetQuick(freelook, freelook.default_string);
    Run("cl_movecliptokeyboard 0");
}

// Zoomed in, the mouse turns the narrower view by as much less.
TEST_F(Input, TheMouseTurnsAZoomedViewInProportion)
{
    const float mouse_yaw = -0.022f * 10 * 3,
                mouse_pitch = 0.022f * 10 * 3; // m_yaw and m_pitch by the motion by sensitivity
    const scoped_value_t zoom(cl.viewzoom, 0.25f);
    MoveOfFrame({"+mlook", 10, 10});
    EXPECT_NEAR(cl.viewangles[YAW], 0.25f * mouse_yaw, 1e-4);
    EXPECT_NEAR(cl.viewangles[PITCH], 0.25f * mouse_pitch, 1e-4);
}

TEST_F(Input, AMirroredScreenMirrorsTheMouseTurnAndAllSidewaysMotionButNotTheTurningKeys)
{
    const float mouse_yaw = -0.022f * 10 * 3, key_yaw = 2 * 0.1f * 140, mouse_side = 0.8f * 10 * 3;
    const struct {
        frame_input_t input;
        float yaw, side, flipped_yaw, flipped_side;
    } cases[] = {
        {{"", 10, 0}, mouse_yaw, 0, -mouse_yaw, 0},            // the mouse turns the other way
        {{"+left 1"}, key_yaw, 0, key_yaw, 0},                 // the keys do not
        {{"+moveright 1"}, 0, 350, 0, -350},                   // every sideways move is mirrored:
        {{"+strafe 1", 10, 0}, 0, mouse_side, 0, -mouse_side}, // by the mouse
        {{"+strafe 1;+right 2"}, 0, 350, 0, -350},             // and by the turning keys while strafing
    };
    for (const bool flipped : {false, true}) {
        Cvar_SetValueQuick(v_flipped, flipped);
        for (const auto& c : cases) {
            const move_command_t move = MoveOfFrame(c.input);
            EXPECT_NEAR(cl.viewangles[YAW], flipped ? c.flipped_yaw : c.yaw, 1e-3) << flipped << " " << c.input.keys;
            EXPECT_NEAR(move.side_speed, flipped ? c.flipped_side : c.side, 1e-3) << flipped << " " << c.input.keys;
        }
    }
    Cvar_SetQuick(v_flipped, v_flipped.default_string);
}

} // namespace
