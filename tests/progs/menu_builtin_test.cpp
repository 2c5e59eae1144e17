#include "client/client.h"
#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/text/utf8.h"
#include "fs/gamedir.h"
#include "menu_fixture.h"
#include "platform/vid.h"
#include "progs/menu/builtin/screens.h"
#include "render/cvars/screen.h"
#include "server/server.h"

using namespace testing;

namespace {

class BuiltInMenu : public test::menu_test_t {
protected:
    BuiltInMenu()
    {
        test::Console("");
        test::StandInCommands({"disconnect", "maxplayers", "startmap_sp", "load", "save", "name", "color", "rate",
                               "connect", "stopdemo", "map", "vid_restart", "r_restart"});
        Key_InitBindings();
        // The main screen would look for its picture, which needs the renderer.
        Cvar_SetValueQuick(forcezmenu, 1);
        Menu_SetRouting(true);
        M_CloseMenu();
    }

    // Presses the keys, then runs what they have queued; returns what that printed.
    static std::string press(std::initializer_list<int> keys)
    {
        for (const int key : keys)
            Menu_KeyEvent(key, key, true);
        return test::Printed([] { Cbuf_Execute(); });
    }

    static void var(const char* name, std::string_view value) { Cvar_Get(name, value, 0); }
    static float value(const char* name) { return Cvar_VariableValue(name); }
};

} // namespace

// A frame later a drop has fallen its speed times the frame's time, after 50 days as after a minute.
TEST(BrackmireOverlay, ADropFallsSmoothlyHoweverLongTheProgramHasRun)
{
    for (const double start : {60.0, 50 * 86400.0}) {
        const float before = M_BloodDropFall(start, 160, 3, 480);
        const float after = M_BloodDropFall(start + 0.02, 160, 3, 480);
        EXPECT_NEAR(std::fmod(after - before + 480, 480.0f), 3.2f, 0.01f) << start;
    }
}

// A slider's figures are a whole number only within 0.01 of one, so that a half never reads as a nought.
TEST(MenuSlider, ShowsWholeNumbersOnlyWhereTheValueIsOne)
{
    const struct {
        float value;
        const char* figures;
    } cases[] = {
        {2, "2"}, {0.5f, "0.500"}, {-0.5f, "-0.500"}, {2.005f, "2"}, {1.98f, "1.980"}, {-3, "-3"}, {0.25f, "0.250"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(M_SliderFigures(c.value).view(), std::string_view(c.figures)) << c.value;
}

// A long list scrolls to keep the selected row in the middle, and stops where its last row is on the last line.
TEST(MenuOptionList, KeepsTheSelectedRowInView)
{
    const struct {
        int selected, rows, visible, first;
    } cases[] = {
        // Row 26 would be in the middle from row 16, past the end.
        {26, 27, 20, 7},
        {15, 27, 20, 5},
        {10, 27, 20, 0},
        {9, 27, 21, 0},
        {12, 27, 21, 2},
        {0, 27, 20, 0},
        // A list that fits never scrolls.
        {5, 10, 20, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(option_lines_t::first_shown(c.selected, c.rows, c.visible), c.first)
            << c.selected << " of " << c.rows << " with " << c.visible;
}

TEST_F(BuiltInMenu, OpensAndClosesAsToldByTheToggle)
{
    const struct {
        m_state_t before;
        menu_toggle_t mode;
        m_state_t after;
    } cases[] = {
        {m_none, MENU_TOGGLE, m_main},    {m_none, MENU_CLOSE, m_none},       {m_none, MENU_OPEN, m_main},
        {m_main, MENU_TOGGLE, m_none},    {m_main, MENU_CLOSE, m_none},       {m_main, MENU_OPEN, m_main},
        {m_options, MENU_TOGGLE, m_main}, {m_options, MENU_CLOSE, m_options}, {m_options, MENU_OPEN, m_main},
    };
    for (const auto& c : cases) {
        M_CloseMenu();
        if (c.before == m_main)
            test::Console("menu_main");
        else if (c.before == m_options)
            test::Console("menu_options");
        Menu_Toggle(c.mode);
        EXPECT_EQ(m_state, c.after) << c.before << " " << c.mode;
        EXPECT_EQ(key_dest, c.after == m_none ? key_game : key_menu) << c.before << " " << c.mode;
    }
}

TEST_F(BuiltInMenu, IgnoresReleases)
{
    test::Console("menu_main");
    Menu_KeyEvent(K_ESCAPE, 0, false);
    EXPECT_EQ(m_state, m_main);
    Menu_KeyEvent(K_ESCAPE, 0, true);
    EXPECT_EQ(m_state, m_none);
}

TEST_F(BuiltInMenu, StartsANewGameAfterTheRunningOne)
{
    var("deathmatch", "1");
    var("coop", "1");
    sv.active = true;
    test::Console("menu_singleplayer");
    EXPECT_EQ(press({K_ENTER}), "disconnect\nmaxplayers [1]\nstartmap_sp\n");
    EXPECT_EQ(value("deathmatch"), 0);
    EXPECT_EQ(value("coop"), 0);
    EXPECT_EQ(key_dest, key_game);
    sv.active = false;
}

// The games that are played only with others offer no new game of one player: each key that acts goes back.
TEST_F(BuiltInMenu, SinglePlayerStartsAGameOnlyInGamesThatHaveOne)
{
    const struct {
        gamemode_t mode;
        bool single_play;
    } cases[] = {
        {GAME_NORMAL, true},
        {GAME_VAELIX, true},
        {GAME_VEXLIN, false},
        {GAME_IRONMARCH, false},
    };
    for (const auto& c : cases) {
        const scoped_value_t mode(gamemode, c.mode);
        // The arrows come back to the first row, which the next Enter chooses.
        for (const int key : {K_ENTER, K_ESCAPE, K_DOWNARROW}) {
            M_CloseMenu();
            test::Console("menu_singleplayer");
            const std::string queued = key == K_DOWNARROW ? press({key, K_UPARROW}) : press({key});
            const bool starts = c.single_play && key == K_ENTER;
            EXPECT_EQ(queued, starts ? "maxplayers [1]\nstartmap_sp\n" : "") << int(c.mode) << " " << key;
            const bool back = key == K_ESCAPE || (key == K_ENTER && !c.single_play);
            EXPECT_EQ(m_state, back ? m_main : m_singleplayer) << int(c.mode) << " " << key;
        }
    }
}

// A game of one player is not saved during its intermission; a game of several is, since the others play on.
TEST_F(BuiltInMenu, SavesOnlyWhatARunningServerHas)
{
    const struct {
        bool server;
        int players;
        intermission_t intermission;
        bool opens;
    } cases[] = {
        {false, 1, INTERMISSION_NONE, false}, {true, 1, INTERMISSION_NONE, true}, {true, 1, INTERMISSION_SCORES, false},
        {true, 4, INTERMISSION_SCORES, true}, {true, 4, INTERMISSION_NONE, true},
    };
    const scoped_value_t connected(cl_static.state, ca_connected);
    for (const auto& c : cases) {
        const scoped_value_t server(sv.active, c.server);
        const scoped_value_t players(sv_static.maxclients, c.players);
        const scoped_value_t intermission(cl.intermission, c.intermission);
        M_CloseMenu();
        test::Console("menu_save");
        EXPECT_EQ(m_state, c.opens ? m_save : m_none) << c.server << " " << c.players << " " << c.intermission;
        EXPECT_EQ(key_dest, c.opens ? key_menu : key_game) << c.server << " " << c.players << " " << c.intermission;
    }
}

TEST_F(BuiltInMenu, LoadsOnlyUsedSlots)
{
    game.write("s1.sav", "5\nHall_of_the_Tithe_with_a_comment_longer_than_the_label_can_hold\n");
    // A label is cut to 39 bytes between whole characters: the euro sign that would straddle the cut is left out.
    game.write("s2.sav", "5\n" + std::string(37, 'x') + "\xE2\x82\xAC\n");
    test::Console("utf8_enable 1");
    test::Console("menu_load");
    test::Console("utf8_enable 0");
    EXPECT_EQ(M_SaveSlotLabel(0), "--- UNUSED SLOT ---");
    EXPECT_EQ(M_SaveSlotLabel(1), "Hall of the Tithe with a comment longer");
    EXPECT_EQ(M_SaveSlotLabel(2), std::string(37, 'x'));
    EXPECT_EQ(press({K_ENTER}), "");
    EXPECT_EQ(m_state, m_load);
    EXPECT_EQ(press({K_RIGHTARROW, K_ENTER}), "load [s1]\n");
    EXPECT_EQ(m_state, m_none);
}

TEST_F(BuiltInMenu, OptionsChangeTheirVariables)
{
    var("cl_forwardspeed", "300");
    var("cl_backspeed", "300");
    var("v_contrast", "1.9375");
    var("showdate", "1");
    var("showtime", "0");
    test::Console("menu_options");
    press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW});
    press({K_RIGHTARROW});
    EXPECT_EQ(value("cl_forwardspeed"), 200);
    EXPECT_EQ(value("cl_backspeed"), 200);
    press({K_DOWNARROW, K_DOWNARROW, K_RIGHTARROW});
    EXPECT_EQ(value("showdate"), 1);
    EXPECT_EQ(value("showtime"), 1);
    press({K_LEFTARROW});
    EXPECT_EQ(value("showdate"), 0);
    EXPECT_EQ(value("showtime"), 0);
    press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW});
    for (int i = 0; i < 40; i++)
        press({K_RIGHTARROW});
    EXPECT_EQ(value("v_contrast"), 4);
}

TEST_F(BuiltInMenu, PresetsAreOneLineOfSettings)
{
    var("r_bloom", "0");
    var("gl_flashblend", "1");
    test::Console("menu_options");
    for (int i = 0; i < 24; i++)
        press({K_DOWNARROW});
    press({K_ENTER});
    EXPECT_EQ(value("r_bloom"), 1);
    EXPECT_EQ(value("gl_flashblend"), 0);
    EXPECT_EQ(m_state, m_options);
}

TEST_F(BuiltInMenu, MultipliedValuesStayInTheirRange)
{
    var("r_bloom_colorexponent", "1");
    test::Console("menu_options_graphics");
    for (int i = 0; i < 15; i++)
        press({K_DOWNARROW});
    press({K_LEFTARROW});
    EXPECT_EQ(value("r_bloom_colorexponent"), 1);
    press({K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW});
    EXPECT_EQ(value("r_bloom_colorexponent"), 8);
}

// A value typed in the console, however wild, comes back into the row's range with the first change.
TEST_F(BuiltInMenu, AChangeLimitsAnyValueTypedInTheConsole)
{
    const struct {
        const char* screen;
        int row;
        int key;
        const char* name;
        const char* before;
        float after;
    } cases[] = {
        {"menu_options_graphics", 8, K_RIGHTARROW, "r_hdr_scenebrightness", "nan", 0.25f},
        {"menu_options_graphics", 8, K_LEFTARROW, "r_hdr_scenebrightness", "1e30", 4},
        {"menu_options_graphics", 15, K_RIGHTARROW, "r_bloom_colorexponent", "nan", 1},
        {"menu_options_effects", 19, K_LEFTARROW, "r_lightningbeam_thickness", "1e30", 10},
        {"menu_options_effects", 19, K_RIGHTARROW, "r_lightningbeam_thickness", "-1e30", 1},
        {"menu_options_colorcontrol", 1, K_RIGHTARROW, "v_hwgamma", "1e30", 0},
        {"menu_options_colorcontrol", 1, K_RIGHTARROW, "v_hwgamma", "nan", 1},
        {"menu_options_colorcontrol", 4, K_RIGHTARROW, "v_brightness", "nan", 0},
        {"menu_options_colorcontrol", 17, K_RIGHTARROW, "v_color_white_b", "nan", 1},
        {"menu_options_colorcontrol", 17, K_LEFTARROW, "v_color_white_b", "1e30", 5},
        // The rows that start over at the other end step from the whole part, held within an int, NaN from 0.
        {"game options", 3, K_RIGHTARROW, "teamplay", "1e10", 0},
        {"game options", 5, K_RIGHTARROW, "fraglimit", "1e10", 0},
        {"game options", 5, K_RIGHTARROW, "fraglimit", "nan", 10},
        {"game options", 6, K_LEFTARROW, "timelimit", "-1e10", 60},
        {"game options", 8, K_RIGHTARROW, "sv_maxrate", "1e10", 2147484147.0f},
        {"game options", 8, K_LEFTARROW, "sv_maxrate", "-1e10", 1000},
    };
    for (const auto& c : cases) {
        var(c.name, c.before);
        // Each case counts its rows from the top.
        M_InitOptionScreens();
        M_InitNetworkScreens();
        if (c.screen == std::string_view("game options")) {
            test::Console("menu_multiplayer");
            press({K_DOWNARROW, K_ENTER, K_ENTER});
        } else {
            test::Console(c.screen);
        }
        for (int i = 0; i < c.row; i++)
            press({K_DOWNARROW});
        press({c.key});
        EXPECT_EQ(value(c.name), c.after) << c.name << " " << c.before;
        M_CloseMenu();
    }
}

// A grey row moves its three colours together, from their mean, by its own step.
TEST_F(BuiltInMenu, GreyRowsMoveTheThreeColoursFromTheirMean)
{
    const std::pair<const char*, const char*> settings[] = {
        {"v_color_enable", "1"},    {"v_hwgamma", "1"},       {"v_color_black_r", "0.1"}, {"v_color_black_g", "0.2"},
        {"v_color_black_b", "0.3"}, {"v_color_white_r", "2"}, {"v_color_white_g", "2"},   {"v_color_white_b", "2"},
    };
    for (const auto& [name, setting] : settings)
        var(name, setting);
    test::Console("menu_options_colorcontrol");
    for (int i = 0; i < 9; i++)
        press({K_DOWNARROW});
    press({K_RIGHTARROW});
    for (const char* name : {"v_color_black_r", "v_color_black_g", "v_color_black_b"})
        EXPECT_FLOAT_EQ(value(name), 0.2125f) << name;
    for (int i = 0; i < 8; i++)
        press({K_DOWNARROW});
    press({K_LEFTARROW});
    for (const char* name : {"v_color_white_r", "v_color_white_g", "v_color_white_b"})
        EXPECT_FLOAT_EQ(value(name), 1.875f) << name;
}

TEST_F(BuiltInMenu, ColourResetLeavesTheGreysNeutral)
{
    for (const char* name : {"v_color_grey_r", "v_color_grey_g", "v_color_grey_b", "v_color_white_r", "v_gamma"})
        var(name, "0.2");
    test::Console("menu_options_colorcontrol");
    press({K_ENTER});
    for (const char* name : {"v_color_grey_r", "v_color_grey_g", "v_color_grey_b"})
        EXPECT_EQ(value(name), 0.5f) << name;
    EXPECT_EQ(value("v_color_white_r"), 1);
    EXPECT_EQ(value("v_gamma"), 1);
}

TEST_F(BuiltInMenu, RebindsAKey)
{
    for (const int key : {'a', 'b', 'c', 'd', 'e'})
        Key_SetBinding(key, 0, "+jump");
    test::Console("menu_keys");
    EXPECT_EQ(key_dest, key_menu_grabbed);
    press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER});
    for (const int key : {'a', 'b', 'c', 'd', 'e'})
        EXPECT_EQ(Key_GetBindingInMap(key, 0), "") << key;
    press({K_ESCAPE});
    EXPECT_EQ(M_FindKeysForCommand("+jump")[0], -1);
    EXPECT_EQ(m_state, m_keys);
    press({K_ENTER, 'q'});
    EXPECT_EQ(Key_GetBindingInMap('q', 0), "+jump");
    // Fewer than five keys are kept when another is added.
    press({K_ENTER, 'r'});
    EXPECT_EQ(Key_GetBindingInMap('q', 0), "+jump");
    EXPECT_EQ(Key_GetBindingInMap('r', 0), "+jump");
    press({K_BACKSPACE});
    EXPECT_EQ(Key_GetBindingInMap('q', 0), "");
    EXPECT_EQ(Key_GetBindingInMap('r', 0), "");
}

// A screen left while it waited for a key, by a command or a connection, opens again waiting for nothing: the first key
// pressed there moves the cursor rather than taking the command of the row that was chosen before.
TEST_F(BuiltInMenu, TheKeyScreenOpensWithoutAWaitLeftOver)
{
    test::Console("menu_keys");
    press({K_ENTER, 'x', K_ENTER});
    test::Console("menu_main");
    test::Console("menu_keys");
    press({K_DOWNARROW});
    EXPECT_EQ(Key_GetBindingInMap(K_DOWNARROW, 0), "");
    press({K_ENTER, 'q'});
    EXPECT_NE(Key_GetBindingInMap('q', 0), "");
    EXPECT_NE(Key_GetBindingInMap('q', 0), Key_GetBindingInMap('x', 0));
}

TEST_F(BuiltInMenu, ClearsEveryKeyOfACommandNotOnlyTheFiveShown)
{
    constexpr int keys[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    for (const int key : keys)
        Key_SetBinding(key, 0, "+jump");
    Key_SetBinding('h', 0, "+jump;+attack");
    test::Console("menu_keys");
    press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_BACKSPACE});
    for (const int key : keys)
        EXPECT_EQ(Key_GetBindingInMap(key, 0), "") << key;
    EXPECT_EQ(Key_GetBindingInMap('h', 0), "+jump;+attack");
}

TEST_F(BuiltInMenu, SetupSendsTheNameQuoted)
{
    var("_cl_name", "player");
    var("_cl_color", "0");
    var("_cl_rate", "1200");
    test::Console("menu_setup");
    EXPECT_EQ(press({K_ENTER}), "rate [1200]\n");
    test::Console("menu_setup");
    press({K_UPARROW, K_RIGHTARROW});
    EXPECT_EQ(press({K_DOWNARROW, K_ENTER}), "rate [1500]\n");
    test::Console("menu_setup");
    press({K_UPARROW, K_LEFTARROW, K_UPARROW, K_LEFTARROW, K_UPARROW, K_UPARROW, K_BACKSPACE});
    for (const char c : std::string_view("\";quit $x"))
        Menu_KeyEvent(c, c, true);
    EXPECT_EQ(press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER}),
              "name [playe\";quit $x]\ncolor [0] [15]\nrate [25000]\n");
    var("_cl_rate", "1e10"); // typed in the console
    test::Console("menu_setup");
    EXPECT_EQ(press({K_ENTER}), "rate [2147483647]\n");
    // A rate of a row steps from that row, and the shirt goes round its sixteen colours as the pants do.
    var("_cl_rate", "2000");
    test::Console("menu_setup");
    press({K_UPARROW, K_RIGHTARROW, K_UPARROW, K_UPARROW, K_LEFTARROW});
    EXPECT_EQ(press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER}), "color [15] [0]\nrate [2500]\n");
}

// Typed text is made of whole characters: UTF-8 ones with utf8_enable on, bytes with it off.
TEST_F(BuiltInMenu, NamesAreEditedByWholeCharacters)
{
    const auto type = [](std::u32string_view text) {
        for (const char32_t c : text)
            Menu_KeyEvent(0, static_cast<int>(c), true);
    };
    const struct {
        bool utf8;
        const char* before;
        std::u32string_view typed; // after one Backspace
        const char *name, *hostname;
    } cases[] = {
        {true, "J\xC3\xB6rg\xC3\x9C", U"\u00E9", "J\xC3\xB6rg\xC3\xA9", "J\xC3\xB6rg\xC3\xA9"},
        {true, "\xE2\x82\xAC", U"x\U0001F600", "x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
        // The name takes 15 characters, the server's name 37.
        {true,
         "\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6"
         "abcdefg",
         U"\u00E4xy",
         "\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6"
         "abcdef\xC3\xA4x",
         "\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6"
         "abcdef\xC3\xA4xy"},
        {false, "ab\xE9", U"\u00E4\u20AC", "ab\xE4", "ab\xE4"},
        // One Backspace cuts a server's name set longer from the console to the field's 37 characters; a player's loses
        // one.
        {true, "abcdefghijklmnopqrstuvwxyz0123456789ABCDEF", U"", "abcdefghijklmnopqrstuvwxyz0123456789ABCDE",
         "abcdefghijklmnopqrstuvwxyz0123456789A"},
        // Bytes kept from a name set while UTF-8 was off begin no character; a long run of them stops no key.
        {true,
         "abc"
         "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"
         "def",
         U"",
         "abc"
         "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"
         "de",
         "abc"
         "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"
         "de"},
    };
    var("_cl_color", "0");
    var("_cl_rate", "0");
    for (const auto& c : cases) {
        Cvar_SetValueQuick(utf8_enable, c.utf8);
        var("_cl_name", "someone");
        Cvar_Set("_cl_name", c.before);
        test::Console("menu_setup");
        press({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW});
        press({K_BACKSPACE});
        type(c.typed);
        EXPECT_EQ(press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_ENTER}),
                  COM_Format("name [%s]\n", c.name))
            << c.before;

        var("hostname", "server");
        Cvar_Set("hostname", c.before);
        M_Menu_GameOptions_f();
        for (int i = 0; i < 9; i++)
            press({K_DOWNARROW});
        press({K_BACKSPACE});
        type(c.typed);
        EXPECT_EQ(std::string(Cvar_VariableString("hostname")), c.hostname) << c.before;
        for (int i = 0; i < 9; i++)
            press({K_UPARROW});
        M_CloseMenu();
    }
}

TEST_F(BuiltInMenu, JoinsTheTypedAddressAsItStands)
{
    test::Console("menu_multiplayer");
    press({K_ENTER});
    EXPECT_EQ(m_state, m_lanconfig);
    press({K_DOWNARROW, K_DOWNARROW});
    for (const char c : std::string_view("host\";quit"))
        Menu_KeyEvent(c, c, true);
    EXPECT_EQ(press({K_ENTER}), "stopdemo\nconnect [host\";quit]\n");
}

// Space starts the search afresh, and the list says so for as long as it would after opening.
TEST_F(BuiltInMenu, TheServerListSaysItIsQueryingAgainAfterARefresh)
{
    test::Console("menu_multiplayer");
    press({K_ENTER, K_ENTER});
    ASSERT_EQ(m_state, m_slist);
    EXPECT_EQ(M_EmptyServerListText(), "Querying master servers");
    host_realtime += 11;
    EXPECT_EQ(M_EmptyServerListText(), "No master servers found (network problem?)");
    press({K_SPACE});
    EXPECT_EQ(M_EmptyServerListText(), "Querying master servers");
    host_realtime += 11;
    EXPECT_EQ(M_EmptyServerListText(), "No master servers found (network problem?)");
    M_CloseMenu();
}

// The port takes digits and nothing else: a typed letter beyond ASCII is no digit, though its low byte is one, as
// the low byte of the dotless i (U+0131) is that of '1'.
TEST_F(BuiltInMenu, ThePortTakesOnlyDigits)
{
    var("port", "0");
    test::Console("menu_multiplayer");
    press({K_DOWNARROW, K_ENTER});
    press({K_UPARROW, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE});
    for (const int character : {int{'2'}, 0x131, int{'x'}, int{'7'}})
        Menu_KeyEvent(0, character, true);
    press({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(m_state, m_gameoptions);
    EXPECT_EQ(value("port"), 27);
}

// A digit that would take the port past 65535 is not taken, and the next one may still be.
TEST_F(BuiltInMenu, ThePortStaysBelow65536)
{
    var("port", "0");
    test::Console("menu_multiplayer");
    press({K_DOWNARROW, K_ENTER});
    press({K_UPARROW, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE, K_BACKSPACE});
    for (const int character : {'6', '5', '5', '3', '6', '5'})
        Menu_KeyEvent(0, character, true);
    press({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(m_state, m_gameoptions);
    EXPECT_EQ(value("port"), 65535);
}

TEST_F(BuiltInMenu, HostsAGame)
{
    var("deathmatch", "0");
    var("coop", "0");
    var("fraglimit", "100");
    var("timelimit", "0");
    test::Console("menu_multiplayer");
    press({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(m_state, m_lanconfig);
    press({K_ENTER});
    EXPECT_EQ(m_state, m_gameoptions);
    press({K_DOWNARROW, K_DOWNARROW, K_RIGHTARROW});
    EXPECT_EQ(value("deathmatch"), 1);
    press({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_RIGHTARROW, K_DOWNARROW, K_LEFTARROW});
    EXPECT_EQ(value("fraglimit"), 0);
    EXPECT_EQ(value("timelimit"), 60);
    press({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW});
    for (int i = 0; i < 260; i++)
        press({K_RIGHTARROW});
    press({K_UPARROW});
    EXPECT_EQ(press({K_ENTER}), "maxplayers [255]\nmap [start]\n");
}

// The rows of a new game reach both ends of their ranges before they start over.
TEST_F(BuiltInMenu, GameOptionsReachTheEndsOfTheirRanges)
{
    const struct {
        int row;
        int key;
        const char* name;
        const char* before;
        float after;
    } cases[] = {
        // The skill row is left out: another test stands in a command for "skill", which a cvar of it would hide.
        {5, K_RIGHTARROW, "fraglimit", "90", 100},
        {6, K_RIGHTARROW, "timelimit", "55", 60},
        {8, K_LEFTARROW, "sv_maxrate", "1499", 1000},
        {8, K_LEFTARROW, "sv_maxrate", "1500", 1000},
    };
    for (const auto& c : cases) {
        var(c.name, c.before);
        M_InitNetworkScreens();
        test::Console("menu_multiplayer");
        press({K_DOWNARROW, K_ENTER, K_ENTER});
        for (int i = 0; i < c.row; i++)
            press({K_DOWNARROW});
        press({c.key});
        EXPECT_EQ(value(c.name), c.after) << c.name << " " << c.before;
        M_CloseMenu();
    }
}

// The level row goes round the levels of the chosen episode, and a new episode starts at its first level.
TEST_F(BuiltInMenu, HostsALevelOfTheChosenEpisode)
{
    M_InitNetworkScreens();
    test::Console("menu_multiplayer");
    press({K_DOWNARROW, K_ENTER, K_ENTER});
    // From Begin game up to the episode row, the last but one; then one episode on and back round its levels.
    press({K_UPARROW, K_UPARROW, K_RIGHTARROW, K_DOWNARROW, K_LEFTARROW});
    // The fewest players there can be in a game on the network.
    press({K_DOWNARROW, K_DOWNARROW});
    for (int i = 0; i < 10; i++)
        press({K_LEFTARROW});
    press({K_UPARROW});
    EXPECT_EQ(press({K_ENTER}), "maxplayers [2]\nmap [e1m8]\n");
    M_Menu_GameOptions_f();
    press({K_UPARROW, K_UPARROW, K_RIGHTARROW, K_DOWNARROW, K_DOWNARROW});
    EXPECT_EQ(press({K_ENTER}), "maxplayers [2]\nmap [e2m1]\n");
}

// The network screen of a new game has the port and OK, which rows 1 and 2 both stand for; it opens on row 1.
TEST_F(BuiltInMenu, NewGameNetworkScreenMovesBetweenPortAndOk)
{
    const struct {
        const char* name;
        std::initializer_list<int> keys;
        bool on_port;
    } cases[] = {
        {"", {}, false},
        {"up", {K_UPARROW}, true},
        {"down", {K_DOWNARROW}, false},
        {"up up", {K_UPARROW, K_UPARROW}, false},
        {"up down", {K_UPARROW, K_DOWNARROW}, false},
        {"down down", {K_DOWNARROW, K_DOWNARROW}, true},
        {"down down down", {K_DOWNARROW, K_DOWNARROW, K_DOWNARROW}, false},
    };
    test::Console("menu_multiplayer");
    press({K_DOWNARROW});
    for (const auto& c : cases) {
        test::Console("menu_multiplayer");
        press({K_ENTER});
        ASSERT_EQ(m_state, m_lanconfig);
        press(c.keys);
        // Enter on the port does nothing; on OK it goes on to the options of the game.
        press({K_ENTER});
        EXPECT_EQ(m_state, c.on_port ? m_lanconfig : m_gameoptions) << c.name;
        M_CloseMenu();
    }
}

TEST_F(BuiltInMenu, ARestartClosesItButKeepsTheRowsLastChosen)
{
    test::Console("menu_main");
    press({K_DOWNARROW, K_ENTER});
    EXPECT_EQ(m_state, m_multiplayer);

    test::Console("menu_restart");
    EXPECT_EQ(key_dest, key_game);
    test::Console("menu_main");
    press({K_ENTER});
    EXPECT_EQ(m_state, m_multiplayer);
}

TEST_F(BuiltInMenu, QuitReturnsWhereItCameFrom)
{
    test::Console("menu_quit");
    EXPECT_EQ(m_state, m_quit);
    press({'n'});
    EXPECT_EQ(m_state, m_none);
    EXPECT_EQ(key_dest, key_game);
    test::Console("menu_options");
    test::Console("menu_quit");
    test::Console("menu_quit");
    press({K_ESCAPE});
    EXPECT_EQ(m_state, m_options);
    EXPECT_EQ(key_dest, key_menu);
}

TEST_F(BuiltInMenu, ResetAsksFirst)
{
    game.write("default.cfg", "echo defaults ran\n");
    test::Console("menu_reset");
    EXPECT_EQ(press({'x'}), "");
    EXPECT_EQ(m_state, m_reset);
    EXPECT_THAT(press({'y'}), HasSubstr("defaults ran"));
    EXPECT_EQ(m_state, m_options);
}

TEST_F(BuiltInMenu, AppliesTheChosenVideoMode)
{
    Cvar_SetValueQuick(vid_fullscreen, 0);
    vid.width = 640;
    vid.height = 480;
    test::Console("menu_video");
    press({K_RIGHTARROW});
    for (int row = 0; row < 10; row++)
        press({K_DOWNARROW});
    EXPECT_EQ(press({K_ENTER}), "vid_restart\n");
    EXPECT_EQ(vid_width.integer, 800);
    EXPECT_EQ(vid_height.integer, 600);
    EXPECT_EQ(vid_conwidth.integer, 640);
    EXPECT_EQ(vid_conheight.integer, 480);
    EXPECT_EQ(m_state, m_options);

    // Leaving with Escape puts back what the window has.
    vid.mode.bitsperpixel = 32;
    test::Console("menu_video");
    press({K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW, K_UPARROW});
    press({K_RIGHTARROW});
    EXPECT_EQ(vid_bitsperpixel.integer, 16);
    press({K_ESCAPE});
    EXPECT_EQ(vid_bitsperpixel.integer, 32);
    vid = {};
}

TEST_F(BuiltInMenu, TheVideoScreenBringsAnyValueTypedInTheConsoleBackIntoItsRange)
{
    // The first two belong to the video module, which sets them by their variables.
    const struct {
        int row;
        const char* name;
        cvar_t* variable;
        const char* before;
        float after;
    } cases[] = {
        {2, "vid_samples", &vid_samples, "nan", 1},
        {4, "vid_refreshrate", &vid_refreshrate, "nan", 50},
        {8, "gl_picmip", nullptr, "nan", 0},
        {8, "gl_picmip", nullptr, "1e30", 3},
        {9, "gl_texturecompression", nullptr, "1e30", 0},
    };
    Cvar_SetValueQuick(vid_userefreshrate, 1);
    for (const auto& c : cases) {
        c.variable ? Cvar_SetQuick(*c.variable, c.before) : var(c.name, c.before);
        M_InitVideoScreen(); // each case counts its rows from the top
        test::Console("menu_video");
        for (int i = 0; i < c.row; i++)
            press({K_DOWNARROW});
        press({K_RIGHTARROW});
        EXPECT_EQ(c.variable ? c.variable->value : value(c.name), c.after) << c.name << " " << c.before;
        M_CloseMenu();
    }
    Cvar_SetValueQuick(vid_userefreshrate, 0);
    vid = {};
}

TEST_F(BuiltInMenu, LeavingTheVideoScreenKeepsTheRefreshRateUnlessTheModeUsesOne)
{
    const struct {
        bool mode_uses_rate;
        float mode_rate;
        int after;
    } cases[] = {{false, 0, 60}, {true, 75, 75}};
    for (const auto& c : cases) {
        Cvar_SetValueQuick(vid_refreshrate, 60);
        vid.mode.userefreshrate = c.mode_uses_rate;
        vid.mode.refreshrate = c.mode_rate;
        test::Console("menu_video");
        press({K_ESCAPE});
        EXPECT_EQ(vid_refreshrate.integer, c.after) << c.mode_uses_rate;
        EXPECT_EQ(vid_userefreshrate.integer, c.mode_uses_rate);
    }
    vid = {};
}

namespace {

class BrackmireMenu : public test::menu_test_t {
protected:
    BrackmireMenu()
    {
        gamemode = GAME_BRACKMIRE;
        test::Console("");
        Key_InitBindings();
        Cvar_SetValueQuick(forcezmenu, 1);
        Menu_SetRouting(true);
    }
    ~BrackmireMenu() override { gamemode = GAME_NORMAL; }

    static void bind_selected_to(int key)
    {
        Menu_KeyEvent(K_ENTER, 0, true);
        Menu_KeyEvent(key, key, true);
        test::Printed([] { Cbuf_Execute(); });
    }
};

} // namespace

TEST_F(BrackmireMenu, KeysPassOverTheTitlesOfSections)
{
    test::Console("menu_keys");
    bind_selected_to('x');
    EXPECT_EQ(Key_GetBindingInMap('x', 0), "+forward");
    Menu_KeyEvent(K_UPARROW, 0, true);
    bind_selected_to('y');
    EXPECT_EQ(Key_GetBindingInMap('y', 0), "impulse 46");
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    for (int row = 1; row < 15; row++)
        Menu_KeyEvent(K_DOWNARROW, 0, true);
    bind_selected_to('z');
    EXPECT_EQ(Key_GetBindingInMap('z', 0), "+attack");
}

namespace {

class MorvenaMenu : public test::menu_test_t {};

} // namespace

TEST_F(MorvenaMenu, OffersTheFilmsThatItFinds)
{
    game.write("maps/mor1m4.bsp", "x");
    game.write("hearing.dem", "x");
    gamemode = GAME_MORVENA;
    test::StandInCommands({"playdemo"});
    Cvar_SetValueQuick(forcezmenu, 1);
    EXPECT_EQ(test::Printed([] { Menu_SetRouting(true); }), "Morvena movie and game detected.\n");
    test::Console("menu_main");
    for (int row = 0; row < 3; row++)
        Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_demo);
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_none);
    EXPECT_EQ(test::Printed([] { Cbuf_Execute(); }), "playdemo [mor1m1]\n");

    // The main screen opens on the row of the films again; the next one closes the menu and plays the closing film.
    test::Console("menu_main");
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(test::Printed([] { Cbuf_Execute(); }), "playdemo [endcred]\n");
    gamemode = GAME_NORMAL;
}

TEST_F(BrackmireMenu, StartsAGameOnAChosenRoadAndSkill)
{
    test::StandInCommands({"maxplayers", "map", "skill"});
    test::Console("menu_singleplayer");
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_brackmire_episode);
    EXPECT_EQ(key_dest, key_menu);
    EXPECT_EQ(test::Printed([] { Cbuf_Execute(); }), "maxplayers [1]\n");
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_brackmire_skill);
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(test::Printed([] { Cbuf_Execute(); }), "skill [4]\nmaxplayers [1]\nmap [bm2a1]\n");
}

TEST_F(BuiltInMenu, EnablesAtMostSixteenModsInTheirOrder)
{
    for (int i = 0; i < 17; i++)
        game.base.write(COM_Format("mod%02d/readme.txt", i), "x");
    test::Console("menu_mods");
    for (int i = 0; i < 17; i++)
        press({K_RIGHTARROW, K_DOWNARROW});
    press({K_ENTER});
    ASSERT_EQ(fs_gamedirs.size(), 16u);
    EXPECT_EQ(fs_gamedirs.back(), "mod15");

    test::Console("menu_mods");
    press({K_LEFTARROW, K_ESCAPE});
    EXPECT_EQ(m_state, m_options);
    ASSERT_EQ(fs_gamedirs.size(), 15u);
    EXPECT_EQ(fs_gamedirs[0], "mod01");
    EXPECT_EQ(fs_gamedirs[1], "mod02");
}

// The console stays open over the menu: a game directory chosen there is kept by a mods screen left as it was, and
// the screen still applies what is chosen on it, also a return to the directories it was opened with.
TEST_F(BuiltInMenu, LeavesAGameDirectoryChosenMeanwhileUnlessTheModsAreChanged)
{
    using dirs = std::vector<std::string>;
    game.base.write("moda/readme.txt", "x");
    game.base.write("modb/readme.txt", "x");
    test::Console("menu_mods");
    test::Console("gamedir modb");
    ASSERT_EQ(fs_gamedirs, dirs{"modb"});
    press({K_ESCAPE});
    EXPECT_EQ(m_state, m_options);
    EXPECT_EQ(fs_gamedirs, dirs{"modb"});

    test::Console("menu_mods");
    press({K_RIGHTARROW, K_ENTER});
    ASSERT_EQ(fs_gamedirs, (dirs{"modb", "moda"}));
    press({K_LEFTARROW, K_ESCAPE});
    EXPECT_EQ(fs_gamedirs, dirs{"modb"});
}

TEST_F(BrackmireMenu, OffersToSaveOnlyWhileAGameOfOneRuns)
{
    // The main screen reopens on the row last chosen: the fifth.
    const auto choose = [](std::initializer_list<int> keys) {
        test::Console("menu_main");
        for (const int key : keys)
            Menu_KeyEvent(key, 0, true);
        Menu_KeyEvent(K_ENTER, 0, true);
        return m_state;
    };
    EXPECT_EQ(choose({K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW}), m_help);
    sv.active = true;
    sv_static.maxclients = 1;
    EXPECT_EQ(choose({}), m_save);
    EXPECT_EQ(choose({K_DOWNARROW}), m_help);
    // Without the game the row of Save is gone, and the rows wrap over seven.
    sv.active = false;
    EXPECT_EQ(choose({K_DOWNARROW, K_DOWNARROW}), m_brackmire_episode);
    EXPECT_EQ(choose({K_UPARROW, K_UPARROW}), m_credits);
    // A cursor on the last row stays on Quit when the row of Save goes, whether the game ends behind the open menu
    // or before it opens.
    sv.active = true;
    EXPECT_EQ(choose({K_DOWNARROW, K_DOWNARROW}), m_quit);
    sv.active = false;
    EXPECT_EQ(choose({}), m_quit);
    sv.active = true;
    test::Console("menu_main");
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    sv.active = false;
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_quit);
}
