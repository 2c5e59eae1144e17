// The demos that the server records of what each client is sent.
#include "server/demo.h"

#include "net/net.h"
#include "server/server.h"
#include "support/console.h"
#include "support/full_disk.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr uint8_t message[4] = {1, 2, 3, 4};
constexpr size_t RECORD_SIZE = 16 + sizeof message; // the length, three angles and the message

// Writing on after a record that did not fit would leave a torn record in the middle, which hides all later ones.
TEST(ServerDemo, RecordingStopsAtTheFirstWriteThatFailsAndSaysSo)
{
    test::game_dir_t game;
    SV_Init();
    SV_SetMaxClients(1);
    sv_client_t& client = sv_static.clients[0];

    const struct {
        const char* name;
        size_t room;
        void (*failing)(sv_client_t&);
    } cases[] = {
        {"track.dem", 2, [](sv_client_t&) {}},
        {"message.dem", 3 + RECORD_SIZE + 5, [](sv_client_t& c) { SV_WriteDemoMessage(c, message); }},
        {"closing.dem", 3 + RECORD_SIZE + 5, SV_StopDemoRecording},
    };
    for (const auto& row : cases) {
        const auto& [name, room, failing] = row;
        SCOPED_TRACE(name);
        std::string printed;
        {
            const test::full_disk_t disk(room);
            printed = test::Printed([&] {
                SV_StartDemoRecording(client, row.name, -1);
                if (client.demofile)
                    SV_WriteDemoMessage(client, message);
                row.failing(client);
            });
        }
        EXPECT_THAT(printed, HasSubstr("ERROR: couldn't write the demo of # 1"));
        EXPECT_THAT(printed, Not(HasSubstr("Stopped recording")));
        EXPECT_FALSE(client.demofile);
        SV_WriteDemoMessage(client, message);
        EXPECT_EQ(game.read(name).size(), room);
    }
}

// A level restarted, or a client that connects again, within the minute that names the demo.
TEST(ServerDemo, ASecondDemoOfTheSameNameKeepsTheFirst)
{
    static const bool started = (NetConn_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    SV_Init();
    SV_SetMaxClients(1);
    sv_client_t& client = sv_static.clients[0];
    client.connection = NetConn_Open(net_side_t::server, {}, *VQNET_StringToAddress("127.0.0.1", 26000));
    client.name = UNCONNECTED_NAME; // no record of the viewer's name yet
    sv.mapfilename = game_path_t("maps/start.bsp");
    Cvar_SetQuick(sv_autodemo_perclient_nameformat, "sv_autodemos/minute");
    Cvar_SetQuick(sv_autodemo_perclient, "1");

    const char* const names[] = {"sv_autodemos/minute_start_1_127-0-0-1-26000.dem",
                                 "sv_autodemos/minute_start_1_127-0-0-1-26000_2.dem",
                                 "sv_autodemos/minute_start_1_127-0-0-1-26000_3.dem"};
    for (size_t i = 0; i < std::size(names); i++) {
        SV_RestartAutoDemo(client);
        for (size_t records = 0; records <= i; records++)
            SV_WriteDemoMessage(client, message);
    }
    SV_StopDemoRecording(client);
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(game.read(names[i]).size(), 3 + (i + 1) * RECORD_SIZE + 16 + 1) << names[i];

    Cvar_SetQuick(sv_autodemo_perclient, "0");
    Cvar_SetQuick(sv_autodemo_perclient_nameformat, sv_autodemo_perclient_nameformat.default_string);
    NetConn_Close(client.connection);
}

} // namespace
