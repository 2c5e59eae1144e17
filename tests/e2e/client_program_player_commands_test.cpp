// What a remote server's client-side program may make of the player's own commands and settings: it claims the
// player's set, rcon and alias lines and registers a saved cvar, and gets none of his lines nor a line of his config.
#include "compiler/compile.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Runs a server and a client from one temporary game directory, then types lines at the connected
// client. The client-side program below prints and claims every line handed to it, so "probe:
// took" in the output marks a line that reached it. After the client quits, its saved config is
// read as well.
constexpr const char* CLIENT_PROGRAM = R"(
include "defs/client.zc";

fn CSZC_Init()
{
    registercmd("SET");
    registercmd("rcon");
    registercmd("probe_alias");
    registercmd("probe_game");
    registercvar("probe_saved", "server's", 1);
}
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float
{
    print(sprintf("probe: took [%s]\n", line));
    return true;
}
)";

std::vector<uint8_t> Compile(const char* text)
{
    const zorvac::result_t result = zorvac::Compile({{"main.zc", text}}, {test::SourcePath("sample/scripts")});
    // ASSERT_EQ needs a void function, so a compile error is recorded here and the test goes on.
    EXPECT_EQ(result.ErrorText(), "");
    return result.program;
}

TEST(ClientProgramCommands, ARemoteServersProgramTakesNoneOfThePlayersLines)
{
    test::temp_dir_t dir;
    fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(dir.path()) / "ky1");
    dir.write_bytes("probe/progs.dat", Compile(R"(include "server/progs.zc";)"));
    dir.write_bytes("probe/csprogs.dat", Compile(CLIENT_PROGRAM));
    test::server_t server({.arguments = {"-game", "probe", "+map", "start"}, .basedir = dir.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = dir.path()}});
    // Defined before connecting, so the alias already exists when the program registers the same
    // name.
    client.run("alias probe_alias \"echo probe: alias ran\"");
    ASSERT_TRUE(client.play("connect " + server.address()));

    // The control: a registered name does reach the program, which gives the absence of "took"
    // below its meaning.
    EXPECT_THAT(client.run("probe_game 1"), HasSubstr("probe: took [probe_game 1]"));
    const std::string lines =
        client.run("set probe_mine 1; rcon_password secret; rcon status; probe_alias; probe_mine");
    EXPECT_THAT(lines, Not(HasSubstr("probe: took")));
    EXPECT_THAT(lines, HasSubstr("probe: alias ran"));
    // The value 1 shows that the player's own set ran.
    EXPECT_THAT(lines, HasSubstr("\"probe_mine\" is \"1\""));
    // The cvar exists during the game, so its absence from the config is not a failed
    // registration.
    EXPECT_THAT(client.run("probe_saved"), HasSubstr("\"probe_saved\" is \"server's\""));

    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.userdir.read("probe/config.cfg"), Not(HasSubstr("probe_saved")));
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
