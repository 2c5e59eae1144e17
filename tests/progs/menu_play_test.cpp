// The real program with its window, played through the built-in menu with real key presses.
#include "core/text/string.h"
#include "menu_fixture.h"
#include "net/protocol/limits.h"
#include "support/client.h"
#include "support/engine.h"

#include <gmock/gmock.h>

using testing::HasSubstr;
using testing::Not;

namespace {

class MenuPlay : public testing::Test {
protected:
    explicit MenuPlay(std::vector<std::string> arguments = {})
        : client([&] {
              test::client_options_t options;
              options.x_server = true;
              options.arguments = std::move(arguments);
              return options;
          }())
    {
    }

    // Presses the keys one by one, each seen by a frame of its own; returns what they printed.
    std::string press(std::initializer_list<const char*> keys)
    {
        std::string printed;
        for (const char* key : keys) {
            client.xdotool(COM_Format("key %s", key));
            printed += client.wait_frames(2);
        }
        return printed;
    }

    // A cvar's value, as the console prints it.
    std::string value(const char* name)
    {
        const std::string printed = client.run(name);
        const size_t start = printed.find(" is \"");
        return start == std::string::npos ? "" : printed.substr(start + 5, printed.find('"', start + 5) - start - 5);
    }

    bool in_level(const std::string& printed)
    {
        constexpr const char* SIGNED_ON = "CL_SignonReply: 4\n";
        return printed.find(SIGNED_ON) != std::string::npos || client.wait_for(SIGNED_ON);
    }

    // What the program printed tells why a key did not do what it should.
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "The program printed:\n%s\n", client.output().c_str());
    }

    test::client_t client;
};

} // namespace

TEST_F(MenuPlay, StartsSavesAndLoadsAGame)
{
    ASSERT_TRUE(in_level(press({"Return", "Return"}))) << "New Game starts the first level";
    client.screenshot("", "menu_play_level");

    const std::string saved = press({"Escape", "Return", "Down", "Down", "Return", "Return"});
    EXPECT_THAT(saved + client.wait_frames(2), HasSubstr("Saving game to"));

    const std::string loaded = press({"Escape", "Return", "Up", "Return", "Return"});
    EXPECT_THAT(loaded, HasSubstr("Loading game from"));
    EXPECT_TRUE(in_level(loaded));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

TEST_F(MenuPlay, ChangesAnOptionAKeyAndTheVideoMode)
{
    const std::string crosshair = value("crosshair");
    press({"Down", "Down", "Return"});
    client.screenshot("", "menu_play_options");
    press({"Down", "Down", "Down", "Down", "Right"});
    EXPECT_NE(value("crosshair"), crosshair);

    press({"Up", "Up", "Up", "Up", "Return", "Return", "k"});
    EXPECT_THAT(client.run("bind k"), HasSubstr("+attack"));

    press({"Escape", "Down", "Down", "Down", "Return", "Right"});
    client.screenshot("", "menu_play_video");
    press({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    const std::string width = value("vid_width");
    press({"Return"});
    // A busy machine may take many frames to deliver the key and restart the video.
    for (int frames = 0; frames < 200 && value("vid_width") == width; frames += 4)
        client.wait_frames(4);
    EXPECT_EQ(value("vid_width"), "800") << "from " << width;
    EXPECT_EQ(client.screenshot("", "menu_play_new_mode").width, 800);
    EXPECT_EQ(client.quit(), 0);
}

// Each row of the effects and lighting lists changes the setting it is named for, in the running program: a row
// whose variable was misnamed, or that nobody registered, would change nothing. What the player chose there is in
// config.cfg once the game ends, to be found at the next start.
TEST_F(MenuPlay, EveryRowOfTheEffectsAndLightingListsChangesItsSettingForGood)
{
    const std::vector<std::string> effects = {"cl_particles",
                                              "cl_particles_zorva",
                                              "cl_particles_quality",
                                              "cl_particles_explosions_shell",
                                              "r_explosionclip",
                                              "cl_stainmaps",
                                              "cl_stainmaps_clearonload",
                                              "cl_decals",
                                              "cl_particles_bulletimpacts",
                                              "cl_particles_smoke",
                                              "cl_particles_sparks",
                                              "cl_particles_bubbles",
                                              "cl_particles_blood",
                                              "cl_particles_blood_alpha",
                                              "cl_particles_blood_bloodhack",
                                              "cl_beams_polygons",
                                              "cl_beams_instantaimhack",
                                              "cl_beams_zorvapositionhack",
                                              "cl_beams_lightatend",
                                              "r_lightningbeam_thickness",
                                              "r_lightningbeam_scroll",
                                              "r_lightningbeam_repeatdistance",
                                              "r_lightningbeam_color_red",
                                              "r_lightningbeam_color_green",
                                              "r_lightningbeam_color_blue",
                                              "r_lightningbeam_vxmtexture",
                                              "r_lerpmodels",
                                              "r_lerpsprites",
                                              "r_lerplightstyles",
                                              "gl_polyblend",
                                              "r_skyscroll1",
                                              "r_skyscroll2",
                                              "r_waterwarp",
                                              "r_wateralpha",
                                              "r_waterscroll"};
    const std::vector<std::string> lighting = {"r_coronas",
                                               "gl_flashblend",
                                               "r_shadow_gloss",
                                               "r_shadow_realtime_dlight",
                                               "r_shadow_realtime_dlight_shadows",
                                               "r_shadow_realtime_world",
                                               "r_shadow_realtime_world_lightmaps",
                                               "r_shadow_realtime_world_shadows",
                                               "r_hdr_scenebrightness",
                                               "r_bloom",
                                               "r_hdr",
                                               "r_hdr_range",
                                               "r_hdr_glowintensity",
                                               "r_bloom_colorscale",
                                               "r_bloom_colorsubtract",
                                               "r_bloom_colorexponent",
                                               "r_bloom_brighten",
                                               "r_bloom_blur",
                                               "r_bloom_resolution"};
    // Right, or Left where the value already stands at the top of its range; then on to the next row.
    std::vector<std::pair<std::string, std::string>> chosen;
    const auto change_each = [&](const std::vector<std::string>& rows) {
        for (const std::string& name : rows) {
            const std::string before = value(name.c_str());
            press({"Right"});
            if (value(name.c_str()) == before)
                press({"Left", "Left"});
            EXPECT_NE(value(name.c_str()), before) << name;
            chosen.emplace_back(name, value(name.c_str()));
            press({"Down"});
        }
    };
    // Options, then its row "Customize Effects", ten rows up from the first.
    press({"Down", "Down", "Return", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Up", "Return"});
    change_each(effects);
    press({"Escape", "Down", "Down", "Down", "Down", "Return"});
    change_each(lighting);
    EXPECT_EQ(client.quit(), 0);

    const std::string saved = client.userdir.read("ky1/config.cfg");
    for (const auto& [name, chosen_value] : chosen)
        EXPECT_THAT(saved, HasSubstr(COM_Format("\"%s\" \"%s\"\n", name.c_str(), chosen_value.c_str())));
}

TEST_F(MenuPlay, HostsAGameAndQuits)
{
    press({"Down", "Return", "Down", "Return", "Return"});
    client.screenshot("", "menu_play_game_options");
    EXPECT_TRUE(in_level(press({"Return"})));
    EXPECT_EQ(value("maxplayers"), "8");
    EXPECT_EQ(value("deathmatch"), "1");

    // The main screen opens on Multiplayer, the row below the first; Quit is the last.
    press({"Escape", "Up", "Up", "Return"});
    client.screenshot("", "menu_play_quit");
    client.xdotool("key y");
    EXPECT_EQ(client.process.wait_for_exit(), 0);
}

TEST_F(MenuPlay, SwitchesToTheScriptedMod)
{
    press({"Down", "Down", "Return", "Up", "Return"});
    client.screenshot("", "menu_play_mods");
    press({"Right", "Escape"});
    EXPECT_EQ(value("fs_gamedir"), "scripted");

    // The mod's menu program takes the menu's place.
    EXPECT_THAT(client.run("menu_restart"), HasSubstr("scripted: menu program started"));
    client.screenshot("togglemenu 1", "menu_play_mod_menu");
    EXPECT_EQ(client.quit(), 0);
}

// Watching a recording is no game, so the mods may change during one; the recording ends first, and takes the
// sounds of the game before along.
TEST_F(MenuPlay, SwitchingModsDuringADemoEndsItFirst)
{
    press({"Escape"});
    ASSERT_TRUE(in_level(client.run("record look start")));
    // A demo long enough to be still playing when the mod changes. A busy machine draws a few frames a second, so the
    // frames are waited for a hundred at a time, each hundred within the harness's time.
    for (int hundreds = 0; hundreds < 3; hundreds++)
        client.wait_frames(100);
    client.run("stop\ndisconnect");
    ASSERT_TRUE(in_level(client.run("playdemo look")));
    client.run("menu_mods");
    const std::string printed = press({"Right", "Escape"});
    EXPECT_THAT(printed, Not(HasSubstr("would wreak havoc")));
    EXPECT_EQ(value("fs_gamedir"), "scripted");
    EXPECT_THAT(client.run("soundlist"), Not(HasSubstr("ambience/")));
    EXPECT_EQ(client.quit(), 0);
}

namespace {

// The mod's menu program from the start.
class ScriptedMenuPlay : public MenuPlay {
protected:
    ScriptedMenuPlay() : MenuPlay({"-game", "scripted"}) {}
};

} // namespace

// The pointer reads nothing while the console is down; the row chosen by key stays chosen when the console goes up
// again, though the pointer rests on another row.
TEST_F(ScriptedMenuPlay, KeepsTheRowChosenByKeyOverTheConsole)
{
    client.xdotool("search --name Grimhollow mousemove --window %1 320 230");
    client.wait_frames(10);
    press({"Down", "Up", "Down", "Down", "Return"}); // "Console", with the pointer over "Descend"
    press({"grave"});
    const std::string printed = press({"Return"}) + client.wait_frames(30);
    EXPECT_THAT(printed, Not(HasSubstr("SpawnServer")));
    EXPECT_EQ(client.quit(), 0);
}

namespace {

// A dedicated server on loopback, which the client knows as a favourite. The search of the local network finds any
// other program's server on this machine's default port too (a game someone is playing), and the list runs down from
// the highest address: from a port above the default one, ours stands in the first row whatever else answers.
class MenuServerList : public MenuPlay {
protected:
    MenuServerList() : MenuPlay({"+net_slist_favorites", ServerAddress()}) {}

    static std::string ServerAddress()
    {
        server.emplace(test::engine_options_t{.port = test::FreePort(DEFAULT_SERVER_PORT)});
        server->run("map start");
        return server->address();
    }

    void TearDown() override
    {
        MenuPlay::TearDown();
        if (HasFailure())
            std::fprintf(stderr, "The server printed:\n%s\n", server->output().c_str());
    }

    ~MenuServerList() override
    {
        EXPECT_EQ(server->quit(), 0);
        server.reset();
    }

    static inline std::optional<test::server_t> server;
};

} // namespace

TEST_F(MenuServerList, FindsAServerAndJoinsIt)
{
    press({"Down", "Return", "Return", "Return"});
    client.wait_frames(10);
    client.screenshot("", "menu_play_server_list");
    // Enter does nothing until the server has answered and is listed.
    std::string joined;
    for (int tries = 0; tries < 100 && !Contains(joined, "CL_SignonReply"); tries++)
        joined += press({"Return"});
    EXPECT_TRUE(in_level(joined));
    EXPECT_THAT(server->run("status"), HasSubstr("1 active"));
    EXPECT_EQ(client.quit(), 0);
}

// A mod's menu program that fails in its own shutdown gives way to the built-in menu; the program still ends as it
// should, with the player's settings saved.
TEST(MenuProgramQuit, SavesTheSettingsThoughTheProgramFailsToShutDown)
{
    const test::temp_dir_t userdir;
    userdir.write_bytes("ky1/menu.dat", test::CompileMenuProgram(R"(
        fn m_init() {}
        fn m_keydown(key: float, ascii: float) {}
        fn m_draw() {}
        fn m_toggle(mode: float) {}
        fn m_shutdown() { error("no way out"); }
    )"));
    test::client_options_t options;
    options.userdir = &userdir;
    test::client_t client(options);
    client.run("sensitivity 7.25");
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), HasSubstr("no way out"));
    EXPECT_THAT(userdir.read("ky1/config.cfg"), HasSubstr("\"sensitivity\" \"7.25\"")) << client.output();
}

// A menu program may run a command as a player of the local server: it acts on that player in the server's game.
TEST(MenuProgramClientCommand, ActsOnThePlayerInTheServersGame)
{
    const test::temp_dir_t userdir;
    userdir.write_bytes("ky1/menu.dat", test::CompileMenuProgram(std::string(test::empty_menu_functions) + R"(
        fn m_init() {}
        fn m_keydown(key: float, ascii: float) {}
        fn GameCommand(line: string) { clientcommand(0, line); }
    )"));
    test::client_options_t options;
    options.userdir = &userdir;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.run("menu_cmd kill");
    EXPECT_TRUE(client.wait_for("player gave up the ghost"));
    client.run("menu_cmd kill");
    EXPECT_TRUE(client.wait_for("Can't suicide -- already dead!"));
    EXPECT_EQ(client.quit(), 0) << client.output();
}

// -usezmenu keeps the engine's menu for the start only; -forcezmenu also through `menu_restart`, after a reset to
// defaults too.
TEST(MenuProgramChoice, TheCommandLineKeepsTheBuiltInMenu)
{
    const struct {
        const char* option;
        bool program_after_restart;
    } cases[] = {{"-usezmenu", true}, {"-forcezmenu", false}};
    for (const auto& c : cases) {
        const test::temp_dir_t userdir;
        userdir.write_bytes("ky1/menu.dat", test::CompileMenuProgram(std::string(test::empty_menu_functions) + R"(
            fn m_init() { print("menu program started\n"); }
            fn m_keydown(key: float, ascii: float) {}
        )"));
        test::client_options_t options;
        options.userdir = &userdir;
        options.arguments = {c.option};
        test::client_t client(options);
        EXPECT_THAT(client.output(), Not(HasSubstr("menu program started"))) << c.option;
        EXPECT_EQ(Contains(client.run("menu_restart"), "menu program started"), c.program_after_restart) << c.option;
        // As the menu's "Reset to defaults" does.
        EXPECT_EQ(Contains(client.run("cvar_resettodefaults_all; menu_restart"), "menu program started"),
                  c.program_after_restart)
            << c.option;
        EXPECT_EQ(client.quit(), 0) << c.option;
    }
}
