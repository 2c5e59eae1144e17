/*
 * Drives the platform layer end to end: the window and its GL context, input events, joysticks,
 * gamma ramps, the display mode list and the audio device. The fixture starts the core and video
 * once for the suite, and a test that needs a window opens a small one through Open, on SDL's
 * offscreen driver unless the environment names another. Input tests push made-up SDL events
 * through Pump, and a key hook writes what the game would receive into one shared list of strings,
 * which is compared in order. Settings are changed through console commands and read back from the
 * variables after a frame or a reopened window has corrected them.
 */
#include "core/error.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/system.h"
#include "platform/audio_device.h"
#include "platform/gamma.h"
#include "platform/gl.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "platform/window.h"
#include "support/client.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "support/process.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <future>
#include <gmock/gmock.h>
#include <limits>
#include <unistd.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Each entry reads sign, key, colon, character: "+97:65" is key 97 pressed with the character 65.
// It lies outside the fixture so that hooks without captures can write to it. Pump empties it,
// Open does not, so what a restart releases can still be read afterwards.
std::vector<std::string> events;

class Platform : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The false lets a driver already named in the environment stand, while the sound driver
        // below is forced to the dummy one.
        SDL_setenv("SDL_VIDEODRIVER", "offscreen", false);
        SDL_setenv("SDL_AUDIODRIVER", "dummy", true);
        // Out of the driver's cache of compiled shaders, which all the user's programs share (support/client.cpp).
        SDL_setenv("MESA_SHADER_CACHE_DISABLE", "true", true);
        // Without this hint SDL drops joystick input while none of its windows has the focus, and
        // the readings set on the virtual sticks would not arrive.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        test::StartCore();
        VID_Shared_Init();
        VID_Init();
    }

    void TearDown() override
    {
        // The window goes while the hooks are still set, since closing it releases held keys
        // through them. The variables are then put back so that no setting reaches the next test.
        VID_Shutdown();
        test::Console("cvar_resettodefaults_all");
        platform_hooks = {};
    }

    // Restarts the game directory with the given command line and opens a 64 x 48 window. The
    // shutdown comes first, so it still runs with the hook of an earlier Open, which thus hears
    // the keys released by the closing window.
    void Open(const std::vector<std::string>& options = {})
    {
        VID_Shutdown();
        game.restart(options);
        ASSERT_TRUE(VID_ApplyMode({.width = 64, .height = 48, .bitsperpixel = 24, .samples = 1}));
        // Events from the opening itself are read before the hook is set, so they do not land in
        // the list.
        VID_ProcessEvents();
        platform_hooks.key_event = [](int key, int character, bool down) {
            events.push_back(COM_Format("%c%d:%d", down ? '+' : '-', key, character));
        };
    }

    // SDL copies each event into its queue, so the local vector may go afterwards. An empty list
    // still runs one round of event handling, which is how joystick readings and focus changes
    // made by hand are picked up.
    static std::vector<std::string> Pump(std::vector<SDL_Event> queued)
    {
        events.clear();
        for (SDL_Event& event : queued)
            SDL_PushEvent(&event);
        VID_ProcessEvents();
        return events;
    }

    test::game_dir_t game;
};

SDL_Event Key(uint32_t type, SDL_Keycode code)
{
    return {.key = {.type = type, .keysym = {.sym = code}}};
}

// The text is cut to the event's fixed array if it is longer, and is always terminated.
SDL_Event Text(const char* text)
{
    SDL_Event event = {.text = {.type = SDL_TEXTINPUT}};
    SDL_strlcpy(event.text.text, text, sizeof event.text.text);
    return event;
}

// The event carries the id of the window open at the time of the call, so it has to be built after
// Open and not kept across a restart.
SDL_Event Window(uint8_t what, int width = 0, int height = 0)
{
    return {.window = {SDL_WINDOWEVENT, 0, SDL_GetWindowID(vid_window), what, 0, 0, 0, width, height}};
}

TEST_F(Platform, FirstModeTakesTheCommandLineAndFallsBackAndARestartKeepsWhatWorked)
{
    // Only the height is given: the expected width of 80 is 60 x 4 / 3. The stereo buffer asked
    // for next is what the first attempt fails on, and the fallback turns it off.
    game.restart({"-window", "-height", "60"});
    test::Console("vid_stereobuffer 1");
    EXPECT_THAT(test::Printed(VID_OpenFirstMode), HasSubstr("trying fallbacks"));
    EXPECT_FALSE(vid.stereobuffer || vid.fullscreen);
    EXPECT_EQ(vid_width.integer, 80);

    // A width of 0 cannot be opened, so the reopening reports failure, yet the window is back at
    // 80 x 60 and the variable is set back to match it.
    test::Console("vid_width 0");
    EXPECT_THAT(test::Printed([] { EXPECT_FALSE(VID_ReopenWindow()); }),
                AllOf(HasSubstr("change failed"), HasSubstr("window 80x60x32")));
    EXPECT_EQ(vid_width.integer, 80);

    // The working mode used no refresh rate: going back to it keeps the one asked for with the mode that failed.
    test::Console("vid_userefreshrate 1; vid_refreshrate 75; vid_width 0");
    EXPECT_THAT(test::Printed([] { EXPECT_FALSE(VID_ReopenWindow()); }), HasSubstr("change failed"));
    EXPECT_EQ(vid_refreshrate.value, 75);
}

TEST_F(Platform, ContextDrawsHasStencilAndReportsErrors)
{
    Open();
    GLint stencil_bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencil_bits);
    EXPECT_TRUE(vid.stencil && stencil_bits == 8);

    uint8_t pixel[4] = {};
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // This is the last pixel of the 64 x 48 window, so the clear has to have reached its far
    // corner.
    glReadPixels(63, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_THAT(pixel, ElementsAre(255, 0, 255, 255));

    test::Console("gl_paranoid 1");
    // An ordinary finished frame must print nothing under the paranoid setting. Only then does the
    // error raised on purpose below show that the check reports the kind and the place.
    EXPECT_EQ(test::Printed([] { VID_Finish(0, true); }), "");
    glEnable(0);
    EXPECT_THAT(test::Printed([] { GL_CheckError(); }), HasSubstr("GL_INVALID_ENUM at platform_test.cpp:"));
}

TEST_F(Platform, SwitchesTakeFlagFunctionsAndPathTogether)
{
    Open();
    EXPECT_EQ(vid.glpath, GLPATH_20);
    EXPECT_TRUE(vid.caps.ext_texture_3d && vid.caps.separate_stencil && glTexImage3DEXT);

    // Subtraction is turned off but minimum and maximum are not, so the blend equation function
    // they need stays loaded. Without vertex shaders the path falls to GLPATH_13 and the vertex
    // attribute function is null.
    Open({"-noblendsubtract", "-novertexshader"});
    EXPECT_EQ(vid.glpath, GLPATH_13);
    EXPECT_TRUE(vid.caps.ext_blend_minmax && glBlendEquationEXT);
    EXPECT_FALSE(vid.caps.ext_blend_subtract || glVertexAttrib1fARB);

    for (const char* option : {"-nomtex", "-safe"}) {
        Open({option});
        EXPECT_EQ(vid.glpath, GLPATH_11);
        // A product of 1 stands for three counts of 1 each.
        EXPECT_EQ(vid.tex_units * vid.tex_image_units * vid.texcoord_sets, 1u);
        EXPECT_FALSE(glActiveTextureARB);
    }
    // These look at the window left by the last round of the loop, the one opened with "-safe".
    EXPECT_FALSE(vid.caps.ext_draw_range_elements || glDrawRangeElements);
    EXPECT_EQ(Cvar_VariableString("gl_info_extensions"), " 1.1 ");
}

TEST_F(Platform, KeysWaitForTheirText)
{
    Open();
    // Shift is sent at once, while 'a' is held back until its text comes and takes the first
    // character, 65. The second character, the euro sign 8364, has no key of its own and is sent
    // as a press and release of key 0.
    EXPECT_THAT(Pump({Key(SDL_KEYDOWN, SDLK_LSHIFT), Key(SDL_KEYDOWN, 'a'), Text("A\u20AC"), Key(SDL_KEYUP, 'a')}),
                ElementsAre("+134:0", "+97:65", "+0:8364", "-0:8364", "-97:0"));
    // Key 233 is passed on as key 0. Its text starts with a lead byte that no continuation
    // follows: that byte alone becomes 63, a question mark, and the bracket after it survives. 'b'
    // gets no text, so the press of 'c' sends it with character 0, and the end of the round does
    // the same for 'c'.
    EXPECT_THAT(Pump({Key(SDL_KEYDOWN, 233), Text("\xC3("), Key(SDL_KEYDOWN, 'b'), Key(SDL_KEYDOWN, 'c')}),
                ElementsAre("+0:63", "+0:40", "-0:40", "+98:0", "+99:0"));
    // Past the last code point, or half of a UTF-16 pair, is no character either.
    EXPECT_THAT(Pump({Text("\xF4\x90\x80\x80\xED\xA0\x80\xED\x9F\xBF")}),
                ElementsAre("+0:63", "-0:63", "+0:63", "-0:63", "+0:55295", "-0:55295"));
    // A character written in more bytes than it needs is malformed too: C0 80 would be a 0, E0 80 AF a '/'. The
    // least of each length stands.
    EXPECT_THAT(Pump({Text("\xC0\x80\xE0\x80\xAF\xF0\x82\x82\xAC\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80")}),
                ElementsAre("+0:63", "-0:63", "+0:63", "-0:63", "+0:63", "-0:63", "+0:128", "-0:128", "+0:2048",
                            "-0:2048", "+0:65536", "-0:65536"));
    // SDL's button 3 is 513 and its button 2 is 514, the reverse of SDL's order; buttons 5 and 16
    // are 518 and 529, the number plus 513. A wheel step of -2 is still a single press and
    // release.
    EXPECT_THAT(Pump({Key(SDL_KEYDOWN, SDLK_KP_9),
                      Key(SDL_KEYDOWN, SDLK_F12),
                      Key(SDL_KEYDOWN, SDLK_DELETE),
                      {.button = {.type = SDL_MOUSEBUTTONDOWN, .button = 3}},
                      {.button = {.type = SDL_MOUSEBUTTONUP, .button = 16}},
                      {.wheel = {.type = SDL_MOUSEWHEEL, .y = -2}}}),
                ElementsAre("+166:0", "+146:0", "+148:0", "+513:0", "-529:0", "+516:0", "-516:0"));
}

// A file or a text dragged onto the window arrives in memory that the event's reader is to let go of.
TEST_F(Platform, DroppedFilesAndTextAreLetGo)
{
    Open();
    const auto dropped = [](uint32_t type, const char* what) {
        return SDL_Event{.drop = {.type = type, .file = SDL_strdup(what)}};
    };
    Pump({Key(SDL_KEYUP, 'x'), Key(SDL_KEYUP, 'y')}); // the queue keeps the room it has taken
    // Counted after a round with as many events as the one measured, so that new queue entries are
    // not taken for leaked memory. Each SDL_strdup below adds one allocation, and the count
    // returns to this value only if both are freed.
    const int allocated = SDL_GetNumAllocations();
    EXPECT_THAT(Pump({dropped(SDL_DROPFILE, "/home/player/maps/e1m1.bsp"), dropped(SDL_DROPTEXT, "connect example")}),
                ElementsAre());
    EXPECT_EQ(SDL_GetNumAllocations(), allocated);
}

TEST_F(Platform, KeysAndButtonsHeldWhenTheWindowLosesTheFocusOrClosesAreReleased)
{
    const auto button = [](uint32_t type, uint8_t number) {
        return SDL_Event{.button = {.type = type, .button = number}};
    };
    Open();
    // Button 5 was already let go, so losing the focus releases only 1 and 3.
    EXPECT_THAT(Pump({button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONDOWN, 5), button(SDL_MOUSEBUTTONUP, 5),
                      button(SDL_MOUSEBUTTONDOWN, 3), Window(SDL_WINDOWEVENT_FOCUS_LOST)}),
                ElementsAre("+512:0", "+518:0", "-518:0", "+513:0", "-512:0", "-513:0"));
    EXPECT_THAT(Pump({Window(SDL_WINDOWEVENT_FOCUS_GAINED), button(SDL_MOUSEBUTTONUP, 1), button(SDL_MOUSEBUTTONUP, 3),
                      button(SDL_MOUSEBUTTONDOWN, 1), button(SDL_MOUSEBUTTONUP, 1)}),
                ElementsAre("+512:0", "-512:0"))
        << "the buttons let go back over the window were released once already";

    // Alt and W held as the player turns to another window, and A let go first.
    EXPECT_THAT(Pump({Key(SDL_KEYDOWN, SDLK_LALT), Key(SDL_KEYDOWN, 'w'), Text("w"), Key(SDL_KEYDOWN, 'a'), Text("a"),
                      Key(SDL_KEYUP, 'a'), Window(SDL_WINDOWEVENT_FOCUS_LOST)}),
                ElementsAre("+132:0", "+119:119", "+97:97", "-97:0", "-119:0", "-132:0"));
    // Losing the focus first sends the waiting press, with character 0, and then its release. The
    // real key-up that follows finds nothing held and is dropped.
    EXPECT_THAT(Pump({Key(SDL_KEYDOWN, 'd'), Window(SDL_WINDOWEVENT_FOCUS_LOST), Key(SDL_KEYUP, 'd')}),
                ElementsAre("+100:0", "-100:0"))
        << "a key whose text had not come yet";

    // Leaves a button and a key held. Releases come by rising key number and not by order of
    // pressing, so Shift, 134, is let go before the button, 514, that went down first.
    Pump({button(SDL_MOUSEBUTTONDOWN, 2), Key(SDL_KEYDOWN, SDLK_LSHIFT)});
    // Drops the presses, so that what remains after Open is what its shutdown sent.
    events.clear();
    Open();
    EXPECT_THAT(events, ElementsAre("-134:0", "-514:0")) << "held on the window that a restart closed";
}

// Keys typed on a real X server while a restart replaces the window: the server sends them to the old window, and
// only what is read before that one goes reaches the game.
TEST_F(Platform, KeysTypedAsARestartTakesTheWindowDownStillArrive)
{
    test::x_server_t x_server(true);
    // Copied into a string, since the pointer from SDL_getenv need not outlive the change of the
    // variable below.
    const std::string old_driver = SDL_getenv("SDL_VIDEODRIVER");
    const char* display = SDL_getenv("DISPLAY");
    // An unset DISPLAY is kept apart from an empty one, so that it can be unset again rather than
    // set to nothing.
    const std::optional<std::string> old_display = display ? std::optional<std::string>(display) : std::nullopt;
    // Runs on every way out, a failed ASSERT included. Being declared after the server, it runs
    // before the server is destroyed, so the X11 window closes while its display still exists.
    const scope_exit_t restore([&] {
        VID_Shutdown();
        SDL_setenv("SDL_VIDEODRIVER", old_driver.c_str(), true);
        old_display ? void(SDL_setenv("DISPLAY", old_display->c_str(), true)) : void(unsetenv("DISPLAY"));
    });
    SDL_setenv("SDL_VIDEODRIVER", "x11", true);
    SDL_setenv("DISPLAY", x_server.display.c_str(), true);
    Open();
    // The focus is granted by the server in its own time, so frames go by for up to 500 waits of
    // 10 ms, about five seconds, until it arrives. Keys typed earlier could miss the window.
    for (int frame = 0; frame < 500 && !vid_window_focused; frame++) {
        VID_ProcessEvents();
        VID_Finish(0, false);
        SDL_Delay(10);
    }
    ASSERT_TRUE(vid_window_focused);

    events.clear();
    test::Shell("DISPLAY=" + x_server.display + " xdotool key k");
    // No events are read between the typing and this call, so the press and release of 'k', 107,
    // can only arrive if the reopening itself reads the queue before the old window goes.
    VID_ReopenWindow();
    VID_ProcessEvents();
    EXPECT_THAT(events, ElementsAre("+107:107", "-107:0"));
}

TEST_F(Platform, WindowEventsResizeAndMute)
{
    Open();
    // The order matters: with "2" the event leaves the width at the 64 it was opened with, and
    // only then does "1" let it become 100.
    for (const auto& [resizable, width] : {std::pair("2", 64), std::pair("1", 100)}) {
        Cvar_SetQuick(vid_resizable, resizable);
        Pump({Window(SDL_WINDOWEVENT_SIZE_CHANGED, 100, 90)});
        EXPECT_EQ(vid.width, width);
    }

    platform_hooks.mute_when_idle = [] { return true; };
    platform_hooks.block_sound = [] { events.push_back("block"); };
    platform_hooks.unblock_sound = [] { events.push_back("unblock"); };
    // Set by hand, so that minimizing has a focus to take away and the sound is blocked.
    vid_window_focused = true;
    EXPECT_THAT(Pump({Window(SDL_WINDOWEVENT_MINIMIZED)}), ElementsAre("block"));
    EXPECT_FALSE(vid_window_focused);
    // Being restored does not bring the focus back, so the sound stays blocked until the flag is
    // set and the next round of events, even an empty one, notices it.
    EXPECT_THAT(Pump({Window(SDL_WINDOWEVENT_RESTORED)}), ElementsAre());
    vid_window_focused = true;
    EXPECT_THAT(Pump({}), ElementsAre("unblock"));
}

TEST_F(Platform, JoystickAxesAreBoundedAndScaledAndReleasesAlwaysArrive)
{
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 2, 0);
    ASSERT_GE(index, 0);
    // Detaches the stick even when a later check ends the test early, so the next test does not
    // find it.
    const scope_exit_t detach([&] { SDL_JoystickDetachVirtual(index); });
    Open();
    test::Console(COM_Format("joy_index %d; joy_deadzoneside 0.1", index));
    // SDL finds a joystick by its instance id only once it has been opened, so this has to follow
    // Open and the choice of index.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    // 3000 of 32767 is about 0.09, inside the dead zone of 0.1, so the side move is 0. The -32768
    // on the next axis lies just past -1 when divided by 32767, and must come out as exactly 1
    // forward.
    SDL_JoystickSetVirtualAxis(joystick, 0, 3000);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualButton(joystick, 1, true);
    EXPECT_THAT(Pump({}), ElementsAre("+769:0"));
    const joystick_move_t move = IN_Move();
    EXPECT_THAT((std::array{move.forward, move.side, move.up, move.pitch}), ElementsAre(1, 0, 0, 0));

    // With the joystick turned off, the new press of button 0 is not sent, but the release of
    // button 1, key 769, still is: otherwise that key would stay down. The axis still stands at
    // its end, yet steers nothing.
    test::Console("joy_enable 0");
    SDL_JoystickSetVirtualButton(joystick, 0, true);
    SDL_JoystickSetVirtualButton(joystick, 1, false);
    EXPECT_THAT(Pump({}), ElementsAre("-769:0"));
    EXPECT_EQ(IN_Move().forward, 0);
}

// Away from the window, SDL keeps the reading that a stick had as the player turned away, if it was not let go right
// back to its centre: the sticks steer nothing until the window has the focus again, and then read as they stand.
TEST_F(Platform, TheSticksSteerNothingWhileTheWindowIsWithoutTheFocus)
{
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 0, 0);
    ASSERT_GE(index, 0);
    const scope_exit_t detach([&] { SDL_JoystickDetachVirtual(index); });
    Open();
    test::Console(COM_Format("joy_index %d", index));
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 2, 32767);
    Pump({});
    const auto forward_and_yaw = [] {
        const joystick_move_t move = IN_Move();
        return std::array{move.forward, move.yaw};
    };
    EXPECT_THAT(forward_and_yaw(), ElementsAre(1, -1));

    // A pushed event changes only what its reader keeps, not SDL's own idea of the focus, so the
    // sticks' readings go on changing underneath.
    Pump({Window(SDL_WINDOWEVENT_FOCUS_LOST)});
    EXPECT_THAT(forward_and_yaw(), ElementsAre(0, 0)) << "held as the player turned away";
    SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
    Pump({});
    EXPECT_THAT(forward_and_yaw(), ElementsAre(0, 0)) << "moved while away";

    Pump({Window(SDL_WINDOWEVENT_FOCUS_GAINED)});
    // Forward is now the reading set while away, and yaw the one held from before, with no need to
    // move either stick again.
    EXPECT_THAT(forward_and_yaw(), ElementsAre(-1, -1)) << "back at the window";
}

TEST_F(Platform, GammaFollowsTheBoundedSettings)
{
    // Tells whether one gamma frame after the commands raised the change count. Comparing for
    // difference, not for greater, holds even if the count wraps.
    const auto changes_after = [](const char* commands) {
        const unsigned before = gamma_change_count;
        test::Console(commands);
        VID_GammaFrame(0.01);
        return gamma_change_count != before;
    };
    // The result is dropped: this call takes in whatever change an earlier test left behind.
    changes_after("");
    EXPECT_FALSE(changes_after("v_hwgamma 1; v_contrast 0.5"));
    EXPECT_TRUE(gamma_is_identity);
    EXPECT_EQ(v_contrast.value, 1);
    // An untouched ramp is the index times 257, which spreads 0 to 255 over 0 to 65535 exactly.
    EXPECT_EQ(VID_BuildGammaTables()[2][100], 100 * 257);

    EXPECT_TRUE(changes_after("v_gamma 2"));
    EXPECT_FALSE(gamma_is_identity);
    EXPECT_NEAR(VID_BuildGammaTables()[0][64], 32832, 1); // sqrt(64 / 255)

    EXPECT_TRUE(changes_after("v_color_enable 1; v_color_grey_r 0.75; v_color_grey_b 0"));
    const gamma_ramps_t ramps = VID_BuildGammaTables();
    // With the colour settings on, v_gamma is still 2 but no longer counts: green, at its default
    // grey of 0.5, is back to the plain 64 x 257. Red at 0.75 meets the earlier 32832 at this
    // entry, and blue is black.
    EXPECT_THAT((std::array{ramps[0][64], ramps[1][64], ramps[2][64]}), ElementsAre(32832, 64 * 257, 0));
    // The second call changes no setting, and must count a change all the same: this mode alters
    // the ramps from frame to frame.
    EXPECT_TRUE(changes_after("v_psycho 1") && changes_after(""));
}

// A setting that is not a number lies on neither side of its range: it takes its default, not the darkest end.
TEST_F(Platform, GammaSettingsThatAreNotNumbersTakeTheirDefaults)
{
    const struct {
        const char* settings;
        cvar_t& corrected;
        float value;
    } cases[] = {
        {"v_gamma nan", v_gamma, 1},
        {"v_contrast nan", v_contrast, 1},
        {"v_brightness nan", v_brightness, 0},
        {"v_color_enable 1; v_color_grey_g nan", v_color_grey_g, 0.5f},
        {"v_color_enable 1; v_color_white_b nan", v_color_white_b, 1},
        {"v_color_enable 1; v_color_black_r nan", v_color_black_r, 0},
        {"v_gamma -nan", v_gamma, 1},
        {"v_contrastboost nan", v_contrastboost, 1},
        {"v_color_enable 1; v_contrastboost nan", v_contrastboost, 1},
    };
    for (const auto& c : cases) {
        // Each case starts from the defaults, or a setting left by the one before could spoil the
        // identity checked below.
        test::Console("cvar_resettodefaults_all");
        test::Console(c.settings);
        VID_GammaFrame(0.01);
        EXPECT_EQ(c.corrected.value, c.value) << c.settings;
        EXPECT_TRUE(gamma_is_identity) << c.settings;
        EXPECT_EQ(VID_BuildGammaTables()[1][100], 100 * 257) << c.settings;
    }
}

// A boost beyond any number is the largest one: all but black is white, where it made every ramp black.
TEST_F(Platform, AnInfiniteContrastBoostIsTheLargestOne)
{
    for (const char* boost : {"inf", "-inf", "1e39"}) {
        test::Console("cvar_resettodefaults_all");
        test::Console(COM_Format("v_contrastboost %s", boost));
        VID_GammaFrame(0.01);
        // The sign is kept, so "-inf" becomes the lowest float. "1e39" is finite as written but
        // beyond the largest float, about 3.4e38.
        EXPECT_EQ(std::abs(v_contrastboost.value), std::numeric_limits<float>::max()) << boost;
        const gamma_ramps_t ramps = VID_BuildGammaTables();
        EXPECT_THAT((std::array{ramps[0][0], ramps[1][1], ramps[2][255]}), ElementsAre(0, 65535, 65535)) << boost;
        // The corrected value must be stable: a second frame finds nothing left to correct and
        // counts no change.
        const unsigned changes = gamma_change_count;
        VID_GammaFrame(0.01);
        EXPECT_EQ(gamma_change_count, changes) << boost;
    }
}

TEST_F(Platform, ModesAreSortedAndThinned)
{
    const std::vector<display_mode_t> listed = {
        {800, 600, 32, 60, 1, 1}, {640, 480, 32, 75, 1, 1}, {0, 0, 32, 60, 1, 1}, {640, 480, 32, 60, 2, 2}};
    std::vector<display_mode_t> modes = listed;
    VID_SortModes(modes, false, true, true);
    // The mode without a width is dropped. Both 640 x 480 entries stay, as they differ in refresh
    // rate, with 60 before 75.
    EXPECT_THAT(modes, ElementsAre(listed[3], listed[1], listed[0]));
    // With the third argument false the rate no longer tells modes apart, so the 75 entry goes as
    // a duplicate, although one ends in 1, 1 and the other in 2, 2.
    VID_SortModes(modes, false, false, true);
    EXPECT_THAT(modes, ElementsAre(listed[3], listed[0]));
}

TEST_F(Platform, AudioCallbackAlwaysGetsASilentBuffer)
{
    static std::promise<std::vector<uint8_t>> fifth_buffer;
    const audio_fill_t fill = [](std::span<uint8_t> buffer) {
        static int calls;
        const audio_device_lock_t lock;
        // The promise takes a value only once, so exactly one call may set it. Waiting for the
        // fifth gives the device time to hand back buffers that earlier calls filled with 1.
        if (++calls == 5)
            fifth_buffer.set_value({buffer.begin(), buffer.end()});
        std::fill(buffer.begin(), buffer.end(), 1);
    };
    ASSERT_TRUE(AudioDevice_Open({22050, 1, 2}, fill).opened);
    AudioDevice_Start();
    // Blocks until the audio thread has made five calls. The buffer is 1024 frames of two one-byte
    // channels, and silence in unsigned 8-bit sound is 0x80, not 0.
    EXPECT_EQ(fifth_buffer.get_future().get(), std::vector<uint8_t>(1024 * 2, 0x80));
    AudioDevice_Close();
}

// As when the main thread runs out of memory as it mixes or starts a sound: the shutdown closes the device, which waits
// for the callback, and the callback waits for the lock that the failing code never lets go of.
TEST_F(Platform, AFatalErrorUnderTheDeviceLockLetsTheShutdownCloseTheDevice)
{
    // The block runs in a child process, so the redirected output, the alarm and the shutdown hook
    // do not touch the other tests. The pattern requires the error message first and the closed
    // device after it, with exit code 1.
    EXPECT_EXIT(
        {
            sys_nostdout = false; // the message goes to the terminal, which the test reads on standard error
            dup2(STDERR_FILENO, STDOUT_FILENO);
            alarm(10); // a shutdown that waits for ever ends here, and fails the test
            core_hooks.shutdown = [] {
                AudioDevice_Close();
                // Reached only once the closing has returned, so this line in the output proves
                // that the shutdown did not hang.
                std::fprintf(stderr, "the device closed\n");
            };
            static std::promise<void> called;
            const audio_fill_t fill = [](std::span<uint8_t>) {
                // The callback is called again and again, and a second set_value would throw on
                // the audio thread.
                static bool once;
                const audio_device_lock_t lock;
                if (!std::exchange(once, true))
                    called.set_value();
            };
            if (!AudioDevice_Open({22050, 1, 2}, fill).opened)
                std::exit(2);
            AudioDevice_Start();
            called.get_future().wait();
            const audio_device_lock_t lock;
            SDL_Delay(100); // the callback is due every 46 ms, and waits
            Sys_Error("out of memory under the device lock");
        },
        testing::ExitedWithCode(1), "Zorva Error: out of memory under the device lock\n.*the device closed\n$");
}

} // namespace
