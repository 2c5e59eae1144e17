// A gamepad in the player's hands against a real server: its sticks, read through the window's event pump and the
// client's input, turn and walk the player there, its buttons run their bindings, and pulling it out lets go of all.
#include "client/client.h"
#include "client/connection.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "client/world/update.h"
#include "core/cmd.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "mapbuilder/mapbuilder.h"
#include "net/protocol/stats.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "platform/window.h"
#include "sample_client.h"
#include "support/console.h"
#include "support/engine.h"

#include <SDL.h>
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <thread>

namespace {

// A floor to walk on for seconds, the player facing along +x.
constexpr std::string_view FIELD = R"(
room -2048 -1024 0  2048 1024 256  wall bottom=floor
entity info_player_start -1500 0 24 angle=0
)";

class Gamepad : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SDL_setenv("SDL_VIDEODRIVER", "offscreen", true);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", true);
        SDL_setenv("MESA_SHADER_CACHE_DISABLE", "true", true);
        // The offscreen window never has the focus, without which SDL keeps a pad's presses from the program.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    }

    void SetUp() override
    {
        userdir.write_bytes("ky1/maps/field.bsp", tools::BuildZ3BSP(FIELD));
        test::StartSampleClient(userdir);
        static const bool started = [] {
            Key_InitBindings();
            VID_Shared_Init();
            VID_Init();
            return true;
        }();
        ASSERT_TRUE(started);
        in_buttons = {};
        platform_hooks.key_event = Key_Event;
        // A stick is most of a pad, four axes and two buttons.
        pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0);
        ASSERT_GE(pad, 0) << SDL_GetError();
        printed = test::Printed([] { ASSERT_TRUE(VID_ApplyMode({.width = 64, .height = 48, .bitsperpixel = 24})); });
        stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad));
        ASSERT_TRUE(stick);
    }

    void TearDown() override
    {
        CL_Disconnect();
        VID_Shutdown();
        if (stick)
            SDL_JoystickDetachVirtual(pad);
        platform_hooks = {};
        in_buttons = {};
    }

    // A pass of the client's share of a host frame, as the host runs it.
    void frame()
    {
        host_framecount++;
        const double now = Sys_DoubleTime();
        host_realtime = now;
        cl.real_frametime = now - std::exchange(last_frame, now);
        played += cl.real_frametime;
        cl.oldtime = cl.time;
        cl.time += cl.real_frametime;
        try {
            VID_ProcessEvents();
            Cbuf_Execute();
            CL_ApplyInput();
            NetConn_ClientFrame();
            CL_SendMove();
            CL_UpdateWorld();
        } catch (const frame_abort_t& error) {
            errors += error.message;
        }
        in_mouse_dx = in_mouse_dy = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void play(double seconds)
    {
        for (const double end = Sys_DoubleTime() + seconds; Sys_DoubleTime() < end;)
            frame();
    }

    bool frames_until(const std::function<bool()>& done)
    {
        for (const double end = Sys_DoubleTime() + 60; Sys_DoubleTime() < end && !done();)
            frame();
        return done();
    }

    bool join(const test::server_t& server)
    {
        last_frame = Sys_DoubleTime();
        CL_ConnectToServer(server.address());
        return frames_until([] { return CL_InGame() && cl.player_entity > 0 && cl.stats[STAT_HEALTH] > 0; });
    }

    // One for the whole program: the file system starts once, on the first.
    static const test::temp_dir_t& SharedUserDir()
    {
        static const test::temp_dir_t dir;
        return dir;
    }

    const test::temp_dir_t& userdir = SharedUserDir();
    int pad = -1;
    SDL_Joystick* stick = nullptr;
    std::string printed, errors;
    double last_frame = 0;
    double played = 0; // by the client's frame times
};

// The stick's right (axis 2) turns the player right at cl_yawspeed times its share of the way, its back (axis 1) walks
// him forward, and the button bound to +jump jumps him. Pulled out with all held, the pad lets go of them: the player
// stops, and stands. Plugged in again, it is opened with the next window.
TEST_F(Gamepad, TheSticksTurnAndWalkThePlayerOnTheServerItsButtonJumpsAndUnpluggingLetsGo)
{
    EXPECT_THAT(printed,
                testing::HasSubstr("1 SDL joystick(s) found:\n"
                                   "joystick #0: opened \"Virtual Joystick\" with 4 axes, 2 buttons, 0 balls\n"));
    test::server_t server{{.arguments = {"+map", "field"}, .userdir = &userdir}};
    ASSERT_TRUE(join(server)) << errors;
    test::Console("bind joy1 +jump");
    play(0.5);
    const vec3_t start = test::ServerOrigin(server, 1);
    const float yaw_before = cl.viewangles[YAW];

    // Half way to the right turns at half cl_yawspeed; all the way back walks at cl_forwardspeed.
    SDL_JoystickSetVirtualAxis(stick, 2, 16384);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    played = 0;
    play(1);
    const double turned_for = played;
    SDL_JoystickSetVirtualAxis(stick, 2, 0);
    play(0.2);
    EXPECT_NEAR(yaw_before - cl.viewangles[YAW], 140 * 16384 / 32767.0 * turned_for, 0.1) << "to the right, in degrees";

    SDL_JoystickSetVirtualButton(stick, 0, true);
    play(0.2);
    const vec3_t walking = test::ServerOrigin(server, 1);
    const vec3_t walked = walking - start;
    EXPECT_GT(std::hypot(walked.x, walked.y), 150) << "walked on the server";
    EXPECT_LT(walked.y, -20) << "turned right of +x, toward -y";
    EXPECT_GT(walking.z, start.z + 8) << "jumped";

    SDL_JoystickDetachVirtual(std::exchange(pad, -1));
    stick = nullptr;
    play(1.5);
    EXPECT_FALSE(in_buttons.jump.held());
    const vec3_t stopped = test::ServerOrigin(server, 1);
    play(0.3);
    EXPECT_EQ(test::ServerOrigin(server, 1), stopped) << "stopped once the pad was gone";
    EXPECT_NEAR(stopped.z, start.z, 1) << "back on the floor";

    // Plugged in again, it is found when the window is made again.
    pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0);
    ASSERT_GE(pad, 0) << SDL_GetError();
    EXPECT_THAT(test::Printed([] { VID_ReopenWindow(); }), testing::HasSubstr("1 SDL joystick(s) found:\n"));
    stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(pad));
    ASSERT_TRUE(stick);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    play(0.5);
    EXPECT_GT(Distance(test::ServerOrigin(server, 1), stopped), 50) << "walks again";
    EXPECT_EQ(errors, "");
}

} // namespace
