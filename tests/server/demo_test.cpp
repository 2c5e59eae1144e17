// The demos that the server records of what each client is sent.
#include "server/demo.h"

#include "core/bytes.h"
#include "net/net.h"
#include "net/protocol/opcodes.h"
#include "server/level.h"
#include "server/server.h"
#include "support/console.h"
#include "support/full_disk.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::string_literals;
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

// One client of a server with one slot, on the level start, whose demos are named by `format`.
class auto_demo_client_t {
public:
    explicit auto_demo_client_t(const char* format)
    {
        static const bool started = (NetConn_Init(), true);
        EXPECT_TRUE(started);
        SV_Init();
        SV_ClearLevel();
        SV_SetMaxClients(1);
        sv_client_t& client = this->client();
        client.connection = NetConn_Open(net_side_t::server, {}, *VQNET_StringToAddress("127.0.0.1", 26000));
        client.name = UNCONNECTED_NAME; // no record of the viewer's name yet
        sv.mapfilename = game_path_t("maps/start.bsp");
        Cvar_SetQuick(sv_autodemo_perclient_nameformat, format);
        Cvar_SetQuick(sv_autodemo_perclient, "1");
    }
    ~auto_demo_client_t()
    {
        SV_StopDemoRecording(client());
        Cvar_SetQuick(sv_autodemo_perclient, "0");
        Cvar_SetQuick(sv_autodemo_perclient_nameformat, sv_autodemo_perclient_nameformat.default_string);
        NetConn_Close(client().connection);
    }

    sv_client_t& client() const { return sv_static.clients[0]; }
};

// A level restarted, or a client that connects again, within the minute that names the demo.
TEST(ServerDemo, ASecondDemoOfTheSameNameKeepsTheFirst)
{
    test::game_dir_t game;
    auto_demo_client_t player("sv_autodemos/minute");
    sv_client_t& client = player.client();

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
}

// The records of a demo, each message with the bit that marks the client's own.
std::vector<std::string> RecordsOf(const std::string& demo)
{
    std::vector<std::string> records;
    for (size_t position = demo.find('\n') + 1; position + 16 <= demo.size();) {
        const auto length = static_cast<uint32_t>(COM_GetLittleLong(AsBytes(demo).data() + position)) & 0x7FFFFFFF;
        records.push_back(demo.substr(position + 16, length));
        position += 16 + length;
    }
    return records;
}

// What a client is told as it is dropped (the reason for a kick, the last lines printed) goes with the goodbye, and so
// into its demo before the end; one that has timed out is sent no goodbye, and its demo holds none of it.
TEST(ServerDemo, ADroppedClientsDemoEndsWithWhatItsGoodbyeCarried)
{
    const std::string told = "\x08Kicked by Console: too loud\n"s + '\0';
    const std::string disconnect(1, static_cast<char>(svc_disconnect));
    const struct {
        bool crash;
        std::vector<std::string> last_records;
    } cases[] = {
        {false, {told, disconnect}},
        {true, {disconnect}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crash ? "timed out" : "kicked");
        test::game_dir_t game;
        auto_demo_client_t player("sv_autodemos/dropped");
        sv_client_t& client = player.client();
        SV_RestartAutoDemo(client);
        SV_WriteDemoMessage(client, message);
        SV_ClientPrint(client, "Kicked by Console: too loud\n");
        SV_CloseClient(client, c.crash);

        const std::vector<std::string> records =
            RecordsOf(game.read("sv_autodemos/dropped_start_1_127-0-0-1-26000.dem"));
        if (records.size() < c.last_records.size() + 1) {
            ADD_FAILURE() << records.size() << " records";
            continue;
        }
        EXPECT_EQ(std::vector(records.end() - std::ssize(c.last_records), records.end()), c.last_records);
        EXPECT_EQ(records[records.size() - c.last_records.size() - 1],
                  std::string(std::begin(message), std::end(message)));
    }
}

// The demos now in the game directory, by name from it.
std::vector<std::string> DemosIn(const test::game_dir_t& game)
{
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game / "")) {
        if (entry.is_regular_file() && entry.path().extension() == ".dem")
            written.push_back(std::filesystem::relative(entry.path(), game / "").string());
    }
    std::sort(written.begin(), written.end());
    return written;
}

// A player who connects again and again, from a new port each time, is greeted each time; past a share for his host,
// his greetings begin no demo, until the next level. Another host keeps its own share.
TEST(ServerDemo, AHostThatConnectsAgainAndAgainFillsNoMoreThanItsShareOfDemos)
{
    test::game_dir_t game;
    auto_demo_client_t player("sv_autodemos/minute");
    sv_client_t& client = player.client();
    const auto reconnect_from = [&](const char* address) {
        SV_StopDemoRecording(client);
        NetConn_Close(client.connection);
        client.connection = NetConn_Open(net_side_t::server, {}, *VQNET_StringToAddress(address, 26000));
        return test::Printed([&] { SV_RestartAutoDemo(client); });
    };

    std::string printed;
    for (int port = 40000; port < 40100; port++)
        printed += reconnect_from(COM_Format("127.0.0.1:%d", port).c_str());
    EXPECT_EQ(DemosIn(game).size(), 16u);
    EXPECT_THAT(printed, HasSubstr("No demo is recorded of # 1 (): its host has had 16 begun on this level already."));
    EXPECT_FALSE(client.demofile);

    EXPECT_THAT(reconnect_from("10.0.0.7:27000"), HasSubstr("Recording demo for # 1"));
    EXPECT_TRUE(client.demofile);
    EXPECT_EQ(DemosIn(game).size(), 17u);

    SV_ClearLevel();
    sv.mapfilename = game_path_t("maps/start.bsp");
    EXPECT_THAT(reconnect_from("127.0.0.1:40000"), HasSubstr("Recording demo for # 1")) << "on the next level";
    EXPECT_EQ(DemosIn(game).size(), 18u);
}

// A name longer than a file's name may be is cut before its ending, so that the demo can be played, and so that a
// second one of the same name finds the first and keeps it.
TEST(ServerDemo, ALongNameIsCutToKeepItsEndingAndItsFolder)
{
    const std::string folder_and_time = "sv_autodemos/" + std::string(109, 'z');
    // With the room that a copy's number takes from it.
    const std::string shorter = folder_and_time.substr(0, folder_and_time.size() - 1);
    const struct {
        std::string format;
        std::vector<std::string> names; // of the demos of three greetings in a row
    } cases[] = {
        {folder_and_time + "z", {folder_and_time + "z.dem", shorter + "_2.dem", shorter + "_3.dem"}},
        // The cut would fall between the two bytes of the last character.
        {folder_and_time + "\xC3\xA9", {folder_and_time + ".dem", shorter + "_2.dem", shorter + "_3.dem"}},
        // Too long to be expanded at all: the time would be empty, and the demo at the top of the game directory.
        {"sv_autodemos/" + std::string(130, 'y'), {}},
        // A folder so long that the cut would fall into its name: the demo would be a file beside it, there at the top.
        {std::string(123, 'x') + "/m", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        test::game_dir_t game;
        auto_demo_client_t player(c.format.c_str());
        std::string printed;
        for (int level = 0; level < 3; level++)
            printed += test::Printed([&] { SV_RestartAutoDemo(player.client()); });
        SV_StopDemoRecording(player.client());

        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(game / "")) {
            if (entry.is_regular_file() && entry.path().extension() != ".cfg")
                written.push_back(std::filesystem::relative(entry.path(), game / "").string());
        }
        std::vector<std::string> expected = c.names;
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected);
        for (const auto& name : written) {
            EXPECT_LE(name.size(), MAX_GAMEPATH - 1) << name;
        }
        if (c.names.empty()) {
            EXPECT_THAT(printed, HasSubstr("no demo is recorded of # 1"));
        }
    }
}

} // namespace
