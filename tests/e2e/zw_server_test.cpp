// The client on a server of the ZW family. Our own server does not speak ZW, so the test plays one: it answers the
// challenge and the connect, walks the client through the sound and model lists, sends it a model it lacks, the
// sign-on data and the frames of a game, and ends it.
#include "core/system.h"
#include "core/text/string.h"
#include "datagrams.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/stats.h"
#include "net/transport/connection.h"
#include "support/client.h"
#include "support/console.h"
#include "support/pictures.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr int RATE = 1000000;
constexpr int SERVER_COUNT = 7;
constexpr int CHUNK = 1000; // of a download, as such servers send them
constexpr int ARMOUR_ENTITY = 40;
constexpr const char* DOWNLOADED = "progs/zwarmor.mdl";
// The models by index from 1: the map, the player, and one that the client must fetch.
constexpr const char* MODELS[] = {"maps/start.bsp", "progs/player.mdl", DOWNLOADED};
constexpr int ARMOUR_MODEL = 3;
const vec3_t PLAYER_ORIGIN = {-520, -40, 24};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class zw_server_t {
public:
    zw_server_t()
    {
        test::StartCore();
        // A port the system chooses: one that the harness found free could be taken by another test's server before
        // this bind.
        socket = VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress("127.0.0.1", 0));
    }
    ~zw_server_t()
    {
        NetConn_Close(connection);
        VQNET_CloseSocket(socket);
    }

    std::string address() const { return VQNET_AddressToString(VQNET_SocketGetAddress(socket)).c_str(); }

    // Takes what came, and answers every packet of the client with one of its own, as such servers do.
    void pump()
    {
        test::ServeDatagrams(
            socket, 10000, connection,
            [this](const net_packet_t& packet, std::string_view text) { connectionless(packet, text); },
            [this](net_packet_t& packet) { received(packet); });
    }

    // Pumps until the client prints `text`.
    bool pump_until(test::client_t& client, std::string_view text)
    {
        for (const double deadline = Sys_DoubleTime() + 60; Sys_DoubleTime() < deadline;) {
            pump();
            if (client.process.wait_for(text, 0.01))
                return true;
        }
        return false;
    }

    // Pumps until the latest command of the client is `text`.
    bool pump_until_command(std::string_view text)
    {
        for (const double deadline = Sys_DoubleTime() + 60; Sys_DoubleTime() < deadline;) {
            pump();
            if (!commands.empty() && commands.back() == text)
                return true;
        }
        return false;
    }

    // Pumps until the client has acknowledged a frame sent from now on: what it draws after that is of that frame, or a
    // later one. A count of pumps is not enough, since a busy client answers few of them.
    bool pump_until_acknowledged()
    {
        const uint32_t first = connection->outgoing_sequence;
        for (const double deadline = Sys_DoubleTime() + 60; Sys_DoubleTime() < deadline;) {
            pump();
            if (connection->zw.incoming_acknowledged >= first)
                return true;
        }
        return false;
    }

    void reliable(const std::function<void(sz_buffer_t&)>& write) { write(connection->message); }

    std::string download_data;
    std::string skin_data; // of the skin of every player; none when empty
    std::vector<std::string> commands;
    bool show_armour = true;
    // A download stops coming after this many bytes: the "nextdl" that asks for more is not answered.
    size_t hold_download_at = SIZE_MAX;
    std::string next_unreliable; // sent once, in place of the frame

private:
    void connectionless(const net_packet_t& packet, std::string_view text)
    {
        if (text.starts_with("getchallenge")) {
            NetConn_WriteConnectionless(socket, "c4242", packet.from);
        } else if (text.starts_with("connect ")) {
            commands.emplace_back(text.substr(0, text.find(' ', 11)));
            NetConn_Close(connection);
            connection = NetConn_Open(net_side_t::server, socket, packet.from);
            NetConn_WriteConnectionless(socket, "j", packet.from);
        }
    }

    void received(net_packet_t& packet)
    {
        const std::optional<msg_reader_t> message =
            NetConn_ReceivedMessage(*connection, packet, PROTOCOL_ZW, 30).message;
        if (!message)
            return;
        msg_reader_t in = *message;
        while (!in.at_end() && !in.badread) {
            const int opcode = MSG_ReadByte(in);
            if (opcode == zw_clc_move) {
                MSG_ReadByte(in);
                MSG_ReadByte(in);
                for (int move = 0; move < 3; move++)
                    SkipMove(in);
            } else if (opcode == zw_clc_delta) {
                MSG_ReadByte(in);
            } else if (opcode == clc_stringcmd) {
                command(std::string(MSG_ReadString(in)));
            } else if (opcode != clc_nop) {
                commands.push_back("unknown " + std::to_string(opcode));
                break;
            }
        }
        NetConn_SendUnreliableMessage(*connection, AsBytes(frame()), PROTOCOL_ZW, RATE);
    }

    static void SkipMove(msg_reader_t& in)
    {
        const int bits = MSG_ReadByte(in);
        for (const int bit : {1, 128, 2, 4, 8, 16})
            if (bits & bit)
                MSG_ReadShort(in);
        for (const int bit : {32, 64})
            if (bits & bit)
                MSG_ReadByte(in);
        MSG_ReadByte(in);
    }

    void command(const std::string& text)
    {
        if (!text.starts_with("nextdl") && !text.starts_with("pings"))
            commands.push_back(text);
        sz_buffer_t& out = connection->message;
        if (text == "new") {
            MSG_WriteByte(out, zw_svc_serverdata);
            MSG_WriteLong(out, 28);
            MSG_WriteLong(out, SERVER_COUNT);
            MSG_WriteString(out, "ky1");
            MSG_WriteByte(out, 0);
            MSG_WriteString(out, "ZW test keep");
            for (const float value : {800, 100, 320, 500, 10, 10, 10, 4, 1, 1})
                MSG_WriteFloat(out, value);
        } else if (text.starts_with("soundlist")) {
            MSG_WriteByte(out, zw_svc_soundlist);
            MSG_WriteByte(out, 0);
            MSG_WriteString(out, "items/armor.wav");
            MSG_WriteString(out, "");
            MSG_WriteByte(out, 0);
        } else if (text.starts_with("modellist")) {
            MSG_WriteByte(out, zw_svc_modellist);
            MSG_WriteByte(out, 0);
            for (const char* name : MODELS)
                MSG_WriteString(out, name);
            MSG_WriteString(out, "");
            MSG_WriteByte(out, 0);
        } else if (text == std::string("download ") + DOWNLOADED) {
            download_sent = 0;
            next_chunk();
        } else if (text == "download skins/base.pcx" && !skin_data.empty()) {
            MSG_WriteByte(out, zw_svc_download);
            MSG_WriteShort(out, static_cast<int>(skin_data.size()));
            MSG_WriteByte(out, 100);
            SZ_Write(out, AsBytes(skin_data));
        } else if (text.starts_with("download ")) {
            MSG_WriteByte(out, zw_svc_download);
            MSG_WriteShort(out, -1);
            MSG_WriteByte(out, 0);
        } else if (text == "nextdl" && download_sent < hold_download_at) {
            next_chunk();
        } else if (text.starts_with("prespawn")) {
            prespawn(out);
        } else if (text.starts_with("begin")) {
            MSG_WriteByte(out, zw_svc_stufftext);
            MSG_WriteString(out, "echo zw-in-game\n");
        }
    }

    void next_chunk()
    {
        const size_t size = std::min<size_t>(CHUNK, download_data.size() - download_sent);
        sz_buffer_t& out = connection->message;
        MSG_WriteByte(out, zw_svc_download);
        MSG_WriteShort(out, static_cast<int>(size));
        download_sent += size;
        MSG_WriteByte(out, static_cast<int>(download_sent * 100 / download_data.size()));
        SZ_Write(out, AsBytes(std::string_view(download_data).substr(download_sent - size, size)));
    }

    void prespawn(sz_buffer_t& out)
    {
        MSG_WriteByte(out, zw_svc_spawnbaseline);
        MSG_WriteShort(out, ARMOUR_ENTITY);
        for (const int byte : {ARMOUR_MODEL, 0, 0, 0})
            MSG_WriteByte(out, byte);
        for (const float coord : {PLAYER_ORIGIN.x + 70, PLAYER_ORIGIN.y, PLAYER_ORIGIN.z - 24}) {
            MSG_WriteCoord13i(out, coord);
            MSG_WriteByte(out, 0);
        }
        MSG_WriteByte(out, zw_svc_updatestat);
        MSG_WriteByte(out, STAT_HEALTH);
        MSG_WriteByte(out, 100);
        MSG_WriteByte(out, zw_svc_updateuserinfo);
        MSG_WriteByte(out, 0);
        MSG_WriteLong(out, 1);
        MSG_WriteString(out, "\\name\\zwtester\\topcolor\\13\\bottomcolor\\4");
        MSG_WriteByte(out, zw_svc_stufftext);
        MSG_WriteString(out, "skins\n");
    }

    std::string frame()
    {
        if (!next_unreliable.empty())
            return std::exchange(next_unreliable, {});
        uint8_t storage[512];
        sz_buffer_t out(storage);
        MSG_WriteByte(out, zw_svc_playerinfo);
        MSG_WriteByte(out, 0);
        MSG_WriteShort(out, 0);
        for (const float coord : {PLAYER_ORIGIN.x, PLAYER_ORIGIN.y, PLAYER_ORIGIN.z})
            MSG_WriteCoord13i(out, coord);
        MSG_WriteByte(out, 0);
        // A whole list each time, which asks nothing of the client's acknowledgements.
        MSG_WriteByte(out, zw_svc_packetentities);
        if (show_armour)
            MSG_WriteShort(out, ARMOUR_ENTITY);
        MSG_WriteShort(out, 0);
        return std::string(AsText(out.bytes()));
    }

    vqnetsocket_t socket;
    netconn_t* connection = nullptr;
    size_t download_sent = 0;
};

class ZWServer : public testing::Test {
protected:
    void SetUp() override
    {
        server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
        ASSERT_FALSE(server.download_data.empty());
        client.run("connect " + server.address());
        ASSERT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
        // A few frames of the game.
        for (int i = 0; i < 20; i++)
            server.pump();
    }

    zw_server_t server;
    test::client_t client;
};

// The share of the pixels that differ where the armour stands, on the floor before the player.
double DifferenceBeforePlayer(const image_t& a, const image_t& b)
{
    return test::DifferingShare(
        a, b, {a.width / 3, a.height * 2 / 3, a.width * 2 / 3 - a.width / 3, a.height * 5 / 6 - a.height * 2 / 3});
}

TEST_F(ZWServer, SignsOnFetchesTheMissingModelAndDrawsIt)
{
    EXPECT_THAT(server.commands, ElementsAre(StartsWith("connect 28 "), "new", "soundlist 7 0", "modellist 7 0",
                                             std::string("download ") + DOWNLOADED, StartsWith("setinfo \"pmodel\""),
                                             "setinfo \"emodel\" \"0\"", StartsWith("prespawn 7 0 "),
                                             "download skins/base.pcx", "begin 7"));
    EXPECT_EQ(ReadFile(std::filesystem::path(client.userdir.path()) / "ky1" / DOWNLOADED), server.download_data);
    EXPECT_THAT(client.output(), Not(HasSubstr("could not be found")));

    ASSERT_TRUE(server.pump_until_acknowledged());
    const image_t with = client.screenshot("", "zw-armour");
    server.show_armour = false;
    ASSERT_TRUE(server.pump_until_acknowledged());
    const image_t without = client.screenshot("", "zw-no-armour");
    EXPECT_GT(DifferenceBeforePlayer(with, without), 0.3);
}

TEST_F(ZWServer, BadFrameEndsTheGameWithItsMessage)
{
    // An entity whose extension byte is missing.
    server.next_unreliable = {char(zw_svc_packetentities), char(ARMOUR_ENTITY), char(0x80)};
    ASSERT_TRUE(server.pump_until(client, "CL_ParseServerMessage: Bad ZW server message"));
    ASSERT_TRUE(server.pump_until(client, "Sending drop command"));
    EXPECT_TRUE(server.pump_until_command("drop")) << testing::PrintToString(server.commands);
}

TEST_F(ZWServer, DisconnectIsShown)
{
    server.reliable([](sz_buffer_t& out) {
        MSG_WriteByte(out, zw_svc_print);
        MSG_WriteByte(out, 2);
        MSG_WriteString(out, "the keep closes\n");
    });
    ASSERT_TRUE(server.pump_until(client, "the keep closes"));
    server.next_unreliable = {char(zw_svc_disconnect)};
    EXPECT_TRUE(server.pump_until(client, "Server disconnected"));
}

// Such servers change the level by sending "changing" and "reconnect", to which the client answers with "new".
TEST(ZWServerLevels, AClientThatFetchedASkinFollowsToTheNextLevel)
{
    zw_server_t server;
    server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
    server.skin_data = "not much of a picture";
    test::client_t client;
    client.run("connect " + server.address());
    ASSERT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
    server.reliable([](sz_buffer_t& out) {
        MSG_WriteByte(out, zw_svc_stufftext);
        MSG_WriteString(out, "changing\nreconnect\n");
    });
    EXPECT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
    EXPECT_EQ(std::count(server.commands.begin(), server.commands.end(), "new"), 2);
}

// The ZW form tells only the percentage, so a file that stops coming before the server's 100 must leave nothing
// behind: a short file under the model's name would be taken for it at every later connect, and fail to load.
TEST(ZWServerDownloads, AFileThatStopsComingIsNotKeptAndComesWholeNextTime)
{
    const struct {
        const char* stop;
        std::function<void(zw_server_t&, test::client_t&)> interrupt;
    } cases[] = {
        {"the server ends the connection",
         [](zw_server_t& server, test::client_t& client) {
             server.next_unreliable = {char(zw_svc_disconnect)};
             EXPECT_TRUE(server.pump_until(client, "Server disconnected"));
         }},
        {"the player disconnects", [](zw_server_t&, test::client_t& client) { client.run("disconnect"); }},
        {"the player quits", [](zw_server_t&, test::client_t& client) { EXPECT_EQ(client.quit(), 0); }},
        {"the level changes",
         [](zw_server_t& server, test::client_t& client) {
             server.reliable([](sz_buffer_t& out) {
                 MSG_WriteByte(out, zw_svc_stufftext);
                 MSG_WriteString(out, "changing\nreconnect\necho level-changed\n");
             });
             EXPECT_TRUE(server.pump_until(client, "level-changed"));
         }},
    };
    for (const auto& c : cases) {
        const test::temp_dir_t userdir;
        const std::filesystem::path downloaded = std::filesystem::path(userdir.path()) / "ky1" / DOWNLOADED;
        zw_server_t server;
        server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
        ASSERT_GT(server.download_data.size(), 3 * CHUNK);
        server.hold_download_at = 2 * CHUNK;
        {
            test::client_t client({{.userdir = &userdir}});
            client.run("connect " + server.address());
            ASSERT_TRUE(server.pump_until(client, "Downloading " + std::string(DOWNLOADED))) << c.stop;
            for (int i = 0; i < 20; i++)
                server.pump();
            c.interrupt(server, client);
            EXPECT_FALSE(std::filesystem::exists(downloaded)) << c.stop;
        }
        EXPECT_FALSE(std::filesystem::exists(downloaded)) << c.stop << ", once the client has gone";

        server.hold_download_at = SIZE_MAX;
        test::client_t again({{.userdir = &userdir}});
        again.run("connect " + server.address());
        ASSERT_TRUE(server.pump_until(again, "zw-in-game")) << c.stop;
        EXPECT_EQ(ReadFile(downloaded), server.download_data) << c.stop;
        EXPECT_EQ(std::count(server.commands.begin(), server.commands.end(), std::string("download ") + DOWNLOADED), 2)
            << c.stop;
    }
}

} // namespace
