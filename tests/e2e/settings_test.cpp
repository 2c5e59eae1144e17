// The player's settings: the configs at start-up against the command line, and config.cfg as a quit leaves it.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/paths.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

size_t CountOf(std::string_view text, std::string_view wanted)
{
    size_t count = 0;
    for (size_t at = text.find(wanted); at != std::string_view::npos; at = text.find(wanted, at + 1))
        count++;
    return count;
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

// The client-side program is the server's, and may fail in its shutdown as it may anywhere else. It is reported, and
// the quit goes on to save the player's settings.
TEST(SettingsAtQuit, AreSavedWhenTheClientSideProgramFailsInItsShutdown)
{
    constexpr const char* program = R"(
include "defs/client.zc";
fn CSZC_Init() {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn CSZC_UpdateView(width: float, height: float)
{
    clearscene();
    addentities(MASK_ENGINE | MASK_NORMAL);
    renderscene();
}
fn CSZC_Shutdown() { error("cannot let go"); }
)";
    const zorvac::result_t compiled = zorvac::Compile({{"failing.zc", program}}, {test::SourcePath("sample/scripts")});
    ASSERT_EQ(compiled.ErrorText(), "");
    const test::temp_dir_t userdir;
    userdir.write_bytes("mod/csprogs.dat", compiled.program);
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

} // namespace
