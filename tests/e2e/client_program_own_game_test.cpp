// The player's own game after a remote server's game. The remote server names programs on the player's machine and
// sends them in a pack, and the player's own game still runs the player's programs, with the trust of his own game;
// nor do its settings have the player's own game write files onto his disk.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/http_server.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Says whose it is, and whether it may read the pack that its server had the client fetch into the download cache,
// which only the player's own game may.
std::string ClientProgram(const std::string& whose)
{
    return R"(
include "defs/client.zc";

fn CSZC_Init()
{
    var file = fopen("dlcache/remote.pk3", 0);
    if file < 0 {
        print("probe: )" +
           whose + R"( program, cache withheld\n");
    } else {
        print("probe: )" +
           whose + R"( program, cache read\n");
        fclose(file);
    }
}
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
)";
}

// A client's "cmd probe_whose" has it say whose it is; "cmd probe_stuff" sends the client the line in probe_line.
std::string ServerProgram(const std::string& whose)
{
    return R"(
include "server/progs.zc";

fn SV_ParseClientCommand(line: string)
{
    if line == "probe_whose" {
        print("probe: )" +
           whose + R"( server program\n");
    } else if line == "probe_stuff" {
        stuffcmd(self, cvar_string("probe_line"), "\n");
    } else {
        clientcommand(self, line);
    }
}
)";
}

tools::bytes_t Compile(const std::string& text)
{
    const zorvac::result_t result = zorvac::Compile({{"main.zc", text}}, {test::SourcePath("sample/scripts")});
    EXPECT_EQ(result.ErrorText(), "");
    return result.program;
}

// The sample's game data under the game directory "probe", with a server program that says whose it is.
class probe_game_t {
public:
    explicit probe_game_t(const std::string& whose)
    {
        fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(dir.path()) / "ky1");
        dir.write_bytes("probe/progs.dat", Compile(ServerProgram(whose)));
    }

    std::string path() const { return dir.path(); }

    test::temp_dir_t dir;
};

// A remote server whose programs are in the pack that it hands out, under names that no game has, and a player with
// programs of his own who has joined it.
class RemoteThenOwnGame : public testing::Test {
protected:
    void SetUp() override
    {
        const tools::bytes_t pack = tools::WritePk3({{"remote.bin", Compile(ClientProgram("remote"))},
                                                     {"remote_server.bin", Compile(ServerProgram("remote"))}});
        remote.dir.write_bytes("probe/remote.pk3", pack);
        players.dir.write_bytes("probe/csprogs.dat", Compile(ClientProgram("player's")));
        http.body = AsText(pack);
        server = std::make_unique<test::server_t>(test::engine_options_t{
            .arguments = {"-game", "probe", "+cszc_progname", "remote.bin", "+sv_curl_defaulturl", http.url(""),
                          "+sv_curl_serverpackages", "remote.bin", "+set", "probe_line", "sv_progs remote_server.bin",
                          "+map", "start"},
            .basedir = remote.path()});
        client = std::make_unique<test::client_t>(test::client_options_t{
            {.arguments = {"-game", "probe"}, .basedir = players.path(), .environment = {"no_proxy=*"}}});

        client->run("connect " + server->address());
        bool started = false;
        for (int round = 0; round < 2000 && !started; round++) {
            http.serve();
            started = client->process.wait_for("probe: ", 0.05).has_value();
        }
        ASSERT_TRUE(started);
        EXPECT_THAT(http.last_request, HasSubstr("GET /remote.pk3 "));
        client->wait_frames(2);
        EXPECT_THAT(client->output(), HasSubstr("probe: remote program, cache withheld\n"));
    }

    void TearDown() override
    {
        EXPECT_EQ(client->quit(), 0);
        EXPECT_EQ(server->quit(), 0);
    }

    // Leaves the remote server for a game of the player's own, and returns what was printed on the way in.
    std::string StartOwnGame()
    {
        client->run("disconnect");
        const size_t start = client->output().size();
        EXPECT_TRUE(client->play("map start"));
        client->wait_frames(2);
        return client->output().substr(start);
    }

    probe_game_t remote{"remote"};
    probe_game_t players{"player's"};
    test::http_server_t http;
    std::unique_ptr<test::server_t> server;
    std::unique_ptr<test::client_t> client;
};

TEST_F(RemoteThenOwnGame, RunsThePlayersClientProgram)
{
    const std::string own_game = StartOwnGame();
    EXPECT_THAT(own_game, HasSubstr("probe: player's program, cache read\n"));
    EXPECT_THAT(own_game, Not(HasSubstr("remote program")));
    EXPECT_THAT(client->run("cszc_progname"), HasSubstr("\"csprogs.dat\""));

    // Back on the remote server, its program is the one that runs again.
    client->run("disconnect");
    const size_t back_start = client->output().size();
    ASSERT_TRUE(client->play("connect " + server->address()));
    client->wait_frames(2);
    EXPECT_THAT(client->output().substr(back_start), HasSubstr("probe: remote program, cache withheld\n"));
}

TEST_F(RemoteThenOwnGame, RunsThePlayersServerProgram)
{
    client->run("cmd probe_stuff");
    ASSERT_TRUE(client->run_until("sv_progs", "\"remote_server.bin\""));

    const auto whose_server_program = [this] {
        const size_t start = client->output().size();
        EXPECT_TRUE(client->run_until("cmd probe_whose", " server program\n"));
        return client->output().substr(start);
    };
    StartOwnGame();
    EXPECT_THAT(whose_server_program(), HasSubstr("probe: player's server program\n"));
    // The player's own choice is his to make.
    client->run("sv_progs remote_server.bin");
    StartOwnGame();
    EXPECT_THAT(whose_server_program(), HasSubstr("probe: remote server program\n"));
}

// Settings that the remote server could otherwise have left to the player's own game, which would record a demo of each
// of its players and log each texture cache file that it lacks, at every level and renderer restart.
TEST_F(RemoteThenOwnGame, WritesNoFilesThatTheRemoteServerAskedFor)
{
    server->run("set probe_line \"sv_autodemo_perclient 1; r_texture_dds_load 1; r_restart\"");
    const size_t start = client->output().size();
    client->run("cmd probe_stuff");
    ASSERT_TRUE(client->process.wait_for("restarting renderer\n").has_value());
    const std::string stuffed = client->output().substr(start);
    EXPECT_THAT(stuffed, HasSubstr("sv_autodemo_perclient is not for the server to set"));
    EXPECT_THAT(stuffed, HasSubstr("r_texture_dds_load is not for the server to set"));

    EXPECT_THAT(StartOwnGame(), Not(HasSubstr("Recording demo")));
    EXPECT_FALSE(client->userdir.exists("probe/sv_autodemos"));
    EXPECT_FALSE(client->userdir.exists("probe/ddstexturefailures.log"));
}

} // namespace
