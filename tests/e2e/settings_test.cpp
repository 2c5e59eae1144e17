// The player's settings: the configs at start-up against the command line, and config.cfg as a quit leaves it.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/console.h"
#include "support/paths.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

using test::CountOf;

// A client-side program for the game "mod" that draws the scene, with `functions` for the rest: CSZC_Init at least.
void WriteClientProgram(const test::temp_dir_t& userdir, std::string_view functions)
{
    const std::string program = R"(
include "defs/client.zc";
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
}
)" + std::string(functions);
    const zorvac::result_t compiled = zorvac::Compile({{"mod.zc", program}}, {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    userdir.write_bytes("mod/csprogs.dat", compiled.program);
}

// The configs run once, and the command line after them, however many times they wait: "wait" in a config holds the
// start-up script back until there is nothing else to run, not until a second round of the configs.
TEST(SettingsAtStart, TheCommandLineComesAfterConfigsThatWait)
{
    std::string many_waits;
    for (int i = 0; i < 150; i++)
        many_waits += "wait\n";
    for (const std::string& autoexec :
         {std::string("echo autoexec done\n"), std::string("wait\necho autoexec done\n"),
          std::string("wait\nwait; echo autoexec done\n"), many_waits + "echo autoexec done\n"}) {
        SCOPED_TRACE(autoexec.substr(0, 40));
        const test::temp_dir_t userdir;
        userdir.write("ky1/config.cfg", "\"sensitivity\" \"7\"\n\"fov\" \"100\"\n");
        userdir.write("ky1/autoexec.cfg", autoexec);
        test::client_options_t options;
        options.userdir = &userdir;
        options.arguments = {"+set", "sensitivity", "5", "+map", "start"};
        test::client_t client(options);

        const std::string printed = client.run("sensitivity\nfov");
        EXPECT_THAT(printed, HasSubstr("\"sensitivity\" is \"5\""));
        EXPECT_THAT(printed, HasSubstr("\"fov\" is \"100\""));
        EXPECT_EQ(CountOf(client.output(), "execing config.cfg"), 1u);
        const size_t map = client.output().find("SpawnServer: start");
        EXPECT_LT(client.output().find("autoexec done"), map) << "the map comes after the configs";
        EXPECT_EQ(client.quit(), 0);
    }
}

// A dedicated server whose configs wait past the start plays the map of its command line, not the game's own start
// map after it.
TEST(SettingsAtStart, ADedicatedServerWhoseConfigsWaitLongPlaysTheMapOfItsCommandLine)
{
    std::string many_waits;
    for (int i = 0; i < 150; i++)
        many_waits += "wait\n";
    const test::temp_dir_t userdir;
    userdir.write("ky1/autoexec.cfg", many_waits + "echo autoexec done\n");
    test::server_t server({.arguments = {"+map", "start"}, .userdir = &userdir});

    EXPECT_THAT(server.run("prvm_global server mapname"), HasSubstr("start"));
    EXPECT_THAT(server.output(), HasSubstr("autoexec done"));
    EXPECT_EQ(CountOf(server.output(), "SpawnServer:"), 1u) << server.output();
    EXPECT_EQ(server.quit(), 0);
}

// A config that execs itself runs until the runaway guard drops what is pending, the start-up script's stuffcmds with
// it. The command line still runs, once, after a single such pass: the configs that the fallback would run again only
// loop again.
TEST(SettingsAtStart, AConfigThatExecsItselfStillLetsTheCommandLineRun)
{
    const struct {
        const char* script; // zorva.rc; the game's own when null
    } cases[] = {{nullptr}, {"echo script without the command line\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "the game's script");
        const test::temp_dir_t userdir;
        userdir.write("ky1/autoexec.cfg", "exec autoexec.cfg\n");
        if (c.script)
            userdir.write("ky1/zorva.rc", c.script);
        // It answers its terminal once the frames have begun, after start-up.
        test::server_t server({.arguments = {"+echo", "the command line ran"}, .userdir = &userdir});

        EXPECT_EQ(CountOf(server.output(), "the command line ran"), 1u);
        EXPECT_EQ(CountOf(server.output(), "runaway loop"), 1u);
        EXPECT_EQ(server.quit(), 0);
    }
}

// The client-side program is the server's, and may fail in its shutdown as it may anywhere else. It is reported, and
// the quit goes on to save the player's settings.
TEST(SettingsAtQuit, AreSavedWhenTheClientSideProgramFailsInItsShutdown)
{
    const test::temp_dir_t userdir;
    WriteClientProgram(userdir, R"(fn CSZC_Init() {}
fn CSZC_Shutdown() { error("cannot let go"); })");
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    ASSERT_THAT(client.output(), HasSubstr("CSZC csprogs.dat"));
    client.run("sensitivity 13");

    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), HasSubstr("cannot let go"));
    EXPECT_FALSE(Contains(client.output(), "aborted the quitting frame"));
    EXPECT_THAT(userdir.read("mod/config.cfg"), HasSubstr("\"sensitivity\" \"13\""));
}

// A start-up script that waits past the start and never runs stuffcmds still gets the configs and the command line,
// once it has ended.
TEST(SettingsAtStart, AScriptThatWaitsLongAndForgetsTheCommandLineGetsItAfterwards)
{
    std::string script;
    for (int i = 0; i < 150; i++)
        script += "wait\n";
    const test::temp_dir_t userdir;
    userdir.write("ky1/zorva.rc", script + "echo script done\n");
    userdir.write("ky1/config.cfg", "\"sensitivity\" \"7\"\n");
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"+set", "sensitivity", "5"};
    test::client_t client(options);

    EXPECT_TRUE(client.run_until("sensitivity", "\"sensitivity\" is \"5\""));
    EXPECT_EQ(CountOf(client.output(), "execing config.cfg"), 1u);
    EXPECT_LT(client.output().find("script done"), client.output().find("execing config.cfg"));
    EXPECT_EQ(client.quit(), 0);
}

// What the engine puts back within its limits, in whichever part reads the setting, stays whoever's it was: the
// server's out-of-range value gives way to one that works while it plays, and config.cfg keeps the player's own.
TEST(SettingsAtQuit, ASettingTheServerSetOutOfRangeIsCorrectedButTheSavedOneStaysThePlayers)
{
    const struct {
        const char *name, *own, *servers, *corrected;
    } cases[] = {
        {"v_gamma", "1.5", "0.01", "0.100000"},
        {"v_contrast", "2", "0.5", "1"},
        {"v_color_grey_g", "0.4", "0.99", "0.950000"},
        {"gl_texture_anisotropy", "4", "0", "1"},
        {"sv_maxrate", "50000", "10", "1000"},
        {"sv_heartbeatperiod", "200", "5", "30"},
        {"snd_channels", "1", "9", "8"},
    };
    const test::temp_dir_t userdir;
    std::string config, settings, queries;
    for (const auto& c : cases) {
        config += COM_Format("\"%s\" \"%s\"\n", c.name, c.own);
        settings += COM_Format("    cvar_set(\"%s\", \"%s\");\n", c.name, c.servers);
        queries += COM_Format("%s\n", c.name);
    }
    userdir.write("mod/config.cfg", config);
    WriteClientProgram(userdir, "fn CSZC_Init()\n{\n" + settings + "}\nfn CSZC_Shutdown() {}\n");
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    // The sound output takes its format when it starts again.
    client.run("vid_restart");
    client.wait_frames(3);

    const std::string shown = client.run(queries);
    ASSERT_EQ(client.quit(), 0);
    const std::string saved = userdir.read("mod/config.cfg");
    for (const auto& c : cases) {
        EXPECT_THAT(shown, HasSubstr(COM_Format("\"%s\" is \"%s\"", c.name, c.corrected))) << c.name;
        EXPECT_THAT(saved, HasSubstr(COM_Format("\"%s\" \"%s\"\n", c.name, c.own))) << c.name;
    }
}

// The screen's virtual size and pixel shape belong to a mode: going back to the one that worked takes back its own,
// also when frames were drawn with them before the restart came, as the menu's restart waits for a listen server's
// tick.
TEST(SettingsAtQuit, AFailedModeChangeLeavesTheScreenSettingsOfTheModeThatWorked)
{
    for (const bool frames_between : {false, true}) {
        const test::temp_dir_t userdir;
        test::client_options_t options;
        options.userdir = &userdir;
        test::client_t client(options);
        client.run("vid_conwidth 800; vid_conheight 600; vid_pixelheight 1.5");
        client.wait_frames(2);
        const std::string asked = "vid_width 0; vid_conwidth 320; vid_conheight 200; vid_pixelheight 2";
        if (frames_between) {
            client.run(asked);
            client.wait_frames(2);
            EXPECT_THAT(client.run("vid_restart"), HasSubstr("Video mode change failed"));
        } else {
            EXPECT_THAT(client.run(asked + "; vid_restart"), HasSubstr("Video mode change failed"));
        }
        client.wait_frames(2);

        const std::string shown = client.run("vid_conwidth; vid_conheight; vid_pixelheight");
        ASSERT_EQ(client.quit(), 0);
        const std::string saved = userdir.read("ky1/config.cfg");
        for (const auto& [name, value] :
             {std::pair{"vid_conwidth", "800"}, {"vid_conheight", "600"}, {"vid_pixelheight", "1.5"}}) {
            EXPECT_THAT(shown, HasSubstr(COM_Format("\"%s\" is \"%s\"", name, value))) << name << frames_between;
            EXPECT_THAT(saved, HasSubstr(COM_Format("\"%s\" \"%s\"\n", name, value))) << name << frames_between;
        }
    }
}

// A server's setting that leaves the glow unusable switches the effects off while it plays, but the effects the
// player chose are still the player's in config.cfg.
TEST(SettingsAtQuit, EffectsThatAServersSettingSwitchesOffStayOnInThePlayersConfig)
{
    const test::temp_dir_t userdir;
    userdir.write("mod/config.cfg", "\"r_bloom\" \"1\"\n\"r_motionblur\" \"0.5\"\n");
    WriteClientProgram(userdir, "fn CSZC_Init() { cvar_set(\"r_bloom_blur\", \"0\"); }\nfn CSZC_Shutdown() {}\n");
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.wait_frames(3);

    const std::string shown = client.run("r_bloom\nr_motionblur\n");
    ASSERT_EQ(client.quit(), 0);
    EXPECT_THAT(shown, HasSubstr("\"r_bloom\" is \"0\""));
    EXPECT_THAT(shown, HasSubstr("\"r_motionblur\" is \"0\""));
    const std::string saved = userdir.read("mod/config.cfg");
    EXPECT_THAT(saved, HasSubstr("\"r_bloom\" \"1\"\n"));
    EXPECT_THAT(saved, HasSubstr("\"r_motionblur\" \"0.5\"\n"));
    EXPECT_FALSE(Contains(saved, "r_bloom_blur"));
}

} // namespace

// A server program that changes settings in every tick, with the server on its own thread in the player's own game:
// it reads each change back at once, through the builtins and its autocvar global, while the main thread, which draws
// by them without the lock, takes them at its next frame. The race checker's run fails on any race between the two.
// A switch of mods runs the configs of the new one after setting everything back: what the mod before set goes, but
// what the player started the program with stays, as his client's port.
TEST(SettingsInPlay, AModSwitchKeepsWhatTheCommandLineSetAndNotWhatTheModBeforeSet)
{
    const test::temp_dir_t userdir;
    userdir.write("first/autoexec.cfg", "fov 100\n");
    userdir.write("other/modinfo.txt", "Other\n");
    const std::string port = std::to_string(test::FreePort());
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "first", "+cl_port", port, "+set", "sensitivity", "5"};
    test::client_t client(options);
    ASSERT_THAT(client.run("fov"), HasSubstr("\"fov\" is \"100\""));

    const std::string switched = client.run("gamedir other");
    const std::string printed = client.run("cl_port\nsensitivity\nfov\ngamedir");
    EXPECT_THAT(switched + printed, testing::Not(HasSubstr("Client using"))) << "the client's socket stays as it was";
    EXPECT_THAT(printed, HasSubstr("\"cl_port\" is \"" + port + "\""));
    EXPECT_THAT(printed, HasSubstr("\"sensitivity\" is \"5\""));
    EXPECT_THAT(printed, HasSubstr("\"fov\" is \"90\""));
    EXPECT_THAT(printed, HasSubstr("gamedirs active: other"));
    EXPECT_EQ(client.quit(), 0);
}

TEST(SettingsInPlay, AServerProgramOnItsOwnThreadChangesSettingsEveryTick)
{
    const zorvac::result_t compiled = zorvac::Compile({{"mod.zc", R"(
include "defs/server.zc";
var autocvar_tick_auto: float;
var ticks: float;
fn Check(what: string, good: float)
{
    if !good {
        print("tick ", ftos(ticks), ": ", what, " read back wrong\n");
    }
}
fn StartFrame()
{
    ticks = ticks + 1;
    var count = ftos(ticks);
    cvar_set("tick_count", count);
    Check("cvar", cvar("tick_count") == ticks);
    Check("cvar_string", cvar_string("tick_count") == count);
    cvar_set("tick_auto", count);
    Check("autocvar", autocvar_tick_auto == ticks);
    cvar_set("fov", ftos(90 + (ticks & 1)));
    var made = strcat("tick_made", count);
    Check("registercvar", registercvar(made, count) == 1 && cvar(made) == ticks);
    localcmd("set tick_command ", count, "\n");
}
fn worldspawn() { registercvar("tick_count", "0"); }
fn PlayerPreThink() {}
fn PlayerPostThink() {}
fn ClientKill() {}
fn ClientConnect() {}
fn PutClientInServer() {}
fn ClientDisconnect() {}
fn SetNewParms() {}
fn SetChangeParms() {}
)"}},
                                                      {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    const test::temp_dir_t userdir;
    userdir.write_bytes("mod/progs.dat", compiled.program);
    test::client_options_t options;
    options.userdir = &userdir;
    options.arguments = {"-game", "mod", "+sv_threaded", "1"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));

    const auto count = [&client](const char* name) {
        const std::string printed = client.run(name);
        const size_t at = printed.find("\" is \"");
        return at == std::string::npos ? -1 : std::atoi(printed.c_str() + at + 6);
    };
    const int first = count("tick_count");
    EXPECT_GT(first, 0);
    EXPECT_TRUE(test::KeepTrying([&] { return count("tick_count") > first + 20; }));
    EXPECT_GT(count("tick_command"), first);
    EXPECT_THAT(client.run("fov"), testing::ContainsRegex("\"fov\" is \"9[01]\""));
    EXPECT_THAT(client.run("cvarlist tick_made"), testing::ContainsRegex("\n[0-9]+ cvars beginning with"));
    EXPECT_FALSE(Contains(client.output(), "read back wrong")) << client.output();
    EXPECT_EQ(client.quit(), 0);
}
