// What a client-side program can fetch with uri_get: a remote server's gets nothing from the player's machine or local
// network but the server's own pages, nor does a demo's; the player's own game fetches from anywhere.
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

class uri_game_t {
public:
    uri_game_t()
    {
        fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(dir.path()) / "ky1");
        dir.write_bytes("probe/progs.dat", Compile(SERVER_PROGRAM));
        dir.write_bytes("probe/csprogs.dat", Compile(CLIENT_PROGRAM));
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

} // namespace
