// The commands that tell a joining client which packs to fetch over HTTP, and from where.
#include "core/cvar.h"
#include "core/scope.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/http/downloads.h"
#include "net/net.h"
#include "net/protocol/opcodes.h"
#include "server/requirements.h"
#include "support/game_dir.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class Requirements : public testing::Test {
protected:
    void SetUp() override
    {
        static const bool started = (NetConn_Init(), Curl_Init_Commands(), true);
        ASSERT_TRUE(started);
        const tools::bytes_t content = {'x'};
        game.write_bytes("maps.pk3", tools::WritePk3({{"maps/a.bsp", content}, {"maps/b.bsp", content}}));
        game.write_bytes("odd name.pk3", tools::WritePk3({{"maps/c.bsp", content}}));
        game.write("maps/loose.bsp", "x");
        FS_Rescan();
        client.connection = NetConn_Open(net_side_t::server, {}, {});
    }

    void TearDown() override
    {
        NetConn_Close(client.connection);
        for (cvar_t* variable : {&sv_curl_defaulturl, &sv_curl_serverpackages, &sv_curl_maxspeed})
            Cvar_SetQuick(*variable, variable->default_string);
    }

    // The stuffed text that a client joining now is sent, or "" for none.
    std::string Sent(std::initializer_list<std::string_view> required)
    {
        Curl_ClearRequirements();
        for (const std::string_view name : required)
            Curl_RequireFile(name);
        SZ_Clear(client.connection->message);
        Curl_SendRequirements(client);
        const bytes_t message = client.connection->message.bytes();
        if (message.empty())
            return "";
        EXPECT_EQ(message.front(), svc_stufftext);
        const std::string_view text = AsText(message.subspan(1));
        return std::string(text.substr(0, text.find('\0')));
    }

    test::game_dir_t game;
    sv_client_t client;
};

TEST_F(Requirements, EachRequiredFileNamesItsPackAndWhereToGetIt)
{
    // Without a place to get packs from, nothing is offered.
    EXPECT_EQ(Sent({"maps/a.bsp"}), "");

    Cvar_SetQuick(sv_curl_defaulturl, "http://packs.example/");
    Cvar_SetQuick(sv_curl_maxspeed, "50");
    EXPECT_EQ(Sent({"maps/a.bsp", "maps/b.bsp", "maps/loose.bsp", "maps/missing.bsp"}),
              "curl --clear_autodownload\n"
              "curl --pak --forthismap --as maps.pk3 --maxspeed=50.0 --for maps/b.bsp http://packs.example/maps.pk3\n"
              "curl --pak --forthismap --as maps.pk3 --maxspeed=50.0 --for maps/a.bsp http://packs.example/maps.pk3\n"
              "curl --finish_autodownload\n");

    // The server's own list comes first, and a name that would split the command line is left out.
    Cvar_SetQuick(sv_curl_maxspeed, "0");
    Cvar_SetQuick(sv_curl_serverpackages, "maps/b.bsp");
    EXPECT_EQ(Sent({"maps/c.bsp"}),
              "curl --clear_autodownload\n"
              "curl --pak --forthismap --as maps.pk3 --for maps/b.bsp http://packs.example/maps.pk3\n"
              "curl --finish_autodownload\n");
}

TEST_F(Requirements, RulesChooseTheURLByPackName)
{
    Cvar_SetQuick(sv_curl_defaulturl, "http://default.example/");
    const struct {
        const char* rules;
        const char* url; // empty: the pack is not offered
    } cases[] = {
        {"*.pk3 -\n", ""},
        {"other.pk3 http://other.example/\r\nmaps.* http://maps.example/ trailing words\n", "http://maps.example/"},
        {"  \tmaps.pk3\thttp://tabs.example/", "http://tabs.example/"},
        {"maps.pk3\nother.pk3 http://other.example/\n", "http://default.example/"},
    };
    for (const auto& c : cases) {
        game.write("curl_urls.txt", c.rules);
        const std::string expected =
            *c.url ? std::string("curl --clear_autodownload\ncurl --pak --forthismap --as maps.pk3 --for maps/a.bsp ") +
                         c.url + "maps.pk3\ncurl --finish_autodownload\n"
                   : "";
        EXPECT_EQ(Sent({"maps/a.bsp"}), expected) << c.rules;
    }
}

// The pack appended to the program goes with every copy of it: it is never offered, least of all under an empty name.
TEST_F(Requirements, TheProgramsOwnPackIsNotOffered)
{
    tools::bytes_t program(4096, 0x7F); // the program itself, in front of its pack
    const tools::bytes_t pack = tools::WritePk3({{"maps/own.bsp", {'x'}}});
    program.insert(program.end(), pack.begin(), pack.end());
    game.base.write_bytes("program", program);
    const scoped_value_t self(com_selffd, open((game.base / "program").c_str(), O_RDONLY));
    game.restart();
    close(com_selffd);
    FS_Rescan();
    ASSERT_EQ(FS_WhichPack("maps/own.bsp"), "grimhollow");

    Cvar_SetQuick(sv_curl_defaulturl, "http://packs.example/");
    EXPECT_EQ(Sent({"maps/own.bsp", "maps/a.bsp"}),
              "curl --clear_autodownload\n"
              "curl --pak --forthismap --as maps.pk3 --for maps/a.bsp http://packs.example/maps.pk3\n"
              "curl --finish_autodownload\n");
    EXPECT_EQ(Sent({"maps/own.bsp"}), "");
}

} // namespace
