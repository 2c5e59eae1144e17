// What a client-side program can fetch with uri_get: a remote server's gets nothing from the player's machine or local
// network but the server's own pages, nor does a demo's; the player's own game fetches from anywhere. Nor can a remote
// server's program read back what its server had the client fetch with curl.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"
#include "support/http_server.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

constexpr const char* SERVER_PROGRAM = R"(include "server/progs.zc";)";

// Asks for the page that probe_uri names as soon as it starts.
constexpr const char* CLIENT_PROGRAM = R"(
include "defs/client.zc";

fn CSZC_Init()
{
    if !uri_get(cvar_string("probe_uri"), 7) {
        print("probe: not started\n");
    }
}
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
fn URI_Get_Callback(id: float, status: float, text: string)
{
    print(sprintf("probe: uri %d status=%d [%s]\n", id, status, text));
}
)";

// A client's "cmd probe_fetch" makes the server have it fetch what probe_uri names into dlcache/fetched.
constexpr const char* FETCHING_SERVER_PROGRAM = R"(
include "server/progs.zc";

fn SV_ParseClientCommand(line: string)
{
    if line == "probe_fetch" {
        stuffcmd(self, "curl --as fetched ", cvar_string("probe_uri"), "\n");
    } else {
        clientcommand(self, line);
    }
}
)";

// "probe_read" prints the first line of dlcache/fetched, or the code of the failed fopen.
constexpr const char* READING_CLIENT_PROGRAM = R"(
include "defs/client.zc";

fn CSZC_Init() { registercmd("probe_read"); }
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float
{
    var file = fopen("dlcache/fetched", 0);
    if file < 0 {
        print(sprintf("probe: read %d\n", file));
    } else {
        print(sprintf("probe: read [%s]\n", fgets(file)));
        fclose(file);
    }
    return true;
}
)";

class uri_game_t {
public:
    explicit uri_game_t(const char* server_program = SERVER_PROGRAM, const char* client_program = CLIENT_PROGRAM)
    {
        fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(dir.path()) / "ky1");
        dir.write_bytes("probe/progs.dat", Compile(server_program));
        dir.write_bytes("probe/csprogs.dat", Compile(client_program));
    }

    std::string path() const { return dir.path(); }

private:
    static std::vector<uint8_t> Compile(const char* text)
    {
        const zorvac::result_t result = zorvac::Compile({{"main.zc", text}}, {test::SourcePath("sample/scripts")});
        EXPECT_EQ(result.ErrorText(), "");
        return result.program;
    }

    test::temp_dir_t dir;
};

// Enters the level with the program asking for `url`, and returns what the program and the downloads printed.
std::string Fetch(test::client_t& client, const std::string& enter, const std::string& url,
                  std::initializer_list<test::http_server_t*> web)
{
    client.run("set probe_uri \"" + url + "\"");
    const size_t start = client.output().size();
    EXPECT_TRUE(client.play(enter));
    // The answer may have come while the level was being entered.
    for (int round = 0; round < 400 && !Contains(client.output().substr(start), "probe: "); round++) {
        for (test::http_server_t* server : web)
            server->serve();
        client.process.wait_for("probe: ", 0.05);
    }
    client.wait_frames(2);
    std::string printed = client.output().substr(start);
    client.run("disconnect");
    return printed;
}

TEST(ClientProgramUri, ARemoteServersProgramReachesNoLocalHostButTheServersOwnPages)
{
    const uri_game_t game;
    // The game server listens on 127.0.0.1; the player's own web service on 127.0.0.2.
    test::http_server_t servers_pages;
    servers_pages.body = "server's page";
    test::http_server_t players_service("127.0.0.2");
    players_service.body = "router secret";
    test::server_t server({.arguments = {"-game", "probe", "+map", "start"}, .basedir = game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path(), .environment = {"no_proxy=*"}}});
    const std::string join = "connect " + server.address();
    const auto web = {&servers_pages, &players_service};

    const std::string by_address = Fetch(client, join, players_service.url("admin"), web);
    EXPECT_THAT(by_address, HasSubstr("Refused to download " + players_service.url("admin") +
                                      " from 127.0.0.2: the address is of this machine or of its local network\n"));
    EXPECT_THAT(by_address, HasSubstr("probe: not started\n"));

    const std::string own_pages = Fetch(client, join, servers_pages.url("news"), web);
    EXPECT_THAT(own_pages, HasSubstr("probe: uri 7 status=0 [server's page]\n"));

    servers_pages.status = 302;
    servers_pages.location = players_service.url("admin");
    const std::string redirected = Fetch(client, join, servers_pages.url("away"), web);
    EXPECT_THAT(redirected, HasSubstr("Refused to download " + players_service.url("admin") + " from 127.0.0.2"));
    EXPECT_THAT(redirected, HasSubstr("probe: uri 7 status=-1 []\n"));
    EXPECT_EQ(players_service.connections, 0);

    const std::string own_game = Fetch(client, "record own start", players_service.url("admin"), web);
    EXPECT_THAT(own_game, HasSubstr("probe: uri 7 status=0 [router secret]\n"));
    EXPECT_THAT(own_game, Not(HasSubstr("Refused")));
    // A demo is no game of this process's, even one that the player recorded of his own.
    const std::string demo = Fetch(client, "playdemo own", players_service.url("admin"), web);
    EXPECT_THAT(demo, HasSubstr("probe: not started\n"));

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// The server's curl line is obeyed, from the local network too, as it is how a server hands out its packs; but the
// file it fetched stays out of its program's reach. The player's own game reads it.
TEST(ClientProgramUri, ARemoteServersProgramCannotReadWhatItsServerFetched)
{
    const uri_game_t game(FETCHING_SERVER_PROGRAM, READING_CLIENT_PROGRAM);
    test::http_server_t players_service("127.0.0.2");
    players_service.body = "router secret\n";
    test::server_t server(
        {.arguments = {"-game", "probe", "+set", "probe_uri", players_service.url("admin"), "+map", "start"},
         .basedir = game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path(), .environment = {"no_proxy=*"}}});
    ASSERT_TRUE(client.play("connect " + server.address()));

    client.run("cmd probe_fetch");
    const std::string fetched = "probe/dlcache/fetched";
    for (int round = 0; round < 400 && client.userdir.read(fetched) != players_service.body; round++) {
        players_service.serve();
        client.process.wait_for("probe: ", 0.05);
    }
    ASSERT_EQ(client.userdir.read(fetched), players_service.body);
    EXPECT_THAT(client.run("probe_read"), HasSubstr("probe: read -1\n"));

    client.run("disconnect");
    ASSERT_TRUE(client.play("map start"));
    EXPECT_THAT(client.run("probe_read"), HasSubstr("probe: read [router secret]\n"));

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
