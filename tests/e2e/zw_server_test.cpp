// The client on a server of the ZW family. Our own server does not speak ZW, so the test plays one: it answers the
// challenge and the connect, walks the client through the sound and model lists, sends it a model it lacks, the
// sign-on data and the frames of a game, and ends it.
#include "core/system.h"
#include "core/text/file_name.h"
#include "core/text/string.h"
#include "datagrams.h"
#include "net/protocol/limits.h"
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

// Passed with each answering packet as the connection's rate.
constexpr int RATE = 1000000;
// The client repeats this number in its sign-on commands, and the tests spell it out, as in
// "soundlist 7 0" and "begin 7": a change here needs those strings changed too.
constexpr int SERVER_COUNT = 7;
constexpr int CHUNK = 1000; // of a download, as such servers send them
// Above the player slots, and small enough for the low nine bits of an entity's word, where the
// higher bits are flags.
constexpr int ARMOUR_ENTITY = 40;
constexpr const char* DOWNLOADED = "progs/zwarmor.mdl";
// The models by index from 1: the map, the player, and one that the client must fetch.
constexpr const char* MODELS[] = {"maps/start.bsp", "progs/player.mdl", DOWNLOADED};
// DOWNLOADED is the third name in MODELS, and the indices count from 1; a change in the order of
// MODELS must be followed here.
constexpr int ARMOUR_MODEL = 3;
constexpr int SLOTS = 32; // of players, on every server of the family
// The armour's baseline is placed relative to this point, 70 units along x and 24 lower, at (-450,
// -40, 0).
const vec3_t PLAYER_ORIGIN = {-520, -40, 24};

std::string ReadFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string and no error, so callers check for
    // emptiness or compare with data known to be there.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs wholly inside the test's own thread: the client is another process, and nothing reaches it
// except while one of the pump methods runs. Answers to commands gather in the connection's
// reliable buffer and leave with the frame that answers the client's packet.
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
        // The connection was opened on the socket, so it is closed first. It is still null here if
        // no client ever connected.
        NetConn_Close(connection);
        VQNET_CloseSocket(socket);
    }

    // The socket was opened on port 0, so the real port is known only by asking the socket.
    std::string address() const { return VQNET_AddressToString(VQNET_SocketGetAddress(socket)).c_str(); }

    // Takes what came, and answers every packet of the client with one of its own, as such servers do.
    void pump()
    {
        // Packets outside a connection lead to the handshake, those of the connection to
        // `received`, which ends by sending a frame.
        test::ServeDatagrams(
            socket, 10000, connection,
            [this](const net_packet_t& packet, std::string_view text) { connectionless(packet, text); },
            [this](net_packet_t& packet) { received(packet); });
    }

    // Pumps until the client prints `text`.
    bool pump_until(test::client_t& client, std::string_view text)
    {
        // The wait of a hundredth of a second for the client's output also paces the loop. After
        // 60 seconds it gives up, and the caller's assertion tells what was missing.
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
            // Only the last entry is compared, and whole: a further command that arrives in the
            // same pump hides the wanted one. "nextdl" and "pings" are never recorded, so they
            // cannot.
            if (!commands.empty() && commands.back() == text)
                return true;
        }
        return false;
    }

    // Pumps until the client has acknowledged a frame sent from now on: what it draws after that is of that frame, or a
    // later one. A count of pumps is not enough, since a busy client answers few of them.
    bool pump_until_acknowledged()
    {
        // The number that the next packet will bear. If it is 57, an acknowledgement of 56
        // concerns a frame already sent before the call and does not count, while 57 does. There
        // must be a connection by now.
        const uint32_t first = connection->outgoing_sequence;
        for (const double deadline = Sys_DoubleTime() + 60; Sys_DoubleTime() < deadline;) {
            pump();
            if (connection->zw.incoming_acknowledged >= first)
                return true;
        }
        return false;
    }

    // Needs a client that has connected. The message only waits in the buffer until a packet of
    // the client is answered, so the test has to go on pumping for it to arrive.
    void reliable(const std::function<void(sz_buffer_t&)>& write) { write(connection->message); }

    // Must be filled before the client asks for the model: the percentage in `next_chunk` is a
    // division by its size.
    std::string download_data;
    std::string skin_data; // of the skin of every player; none when empty
    // What the client asked, in order, over all connections to this server: the start of each
    // "connect", then its commands without "nextdl" and "pings", and "unknown N" for an opcode
    // that `received` cannot read.
    std::vector<std::string> commands;
    // Read anew for every frame. Since each frame holds the whole list of entities, leaving the
    // armour out of it takes the armour away.
    bool show_armour = true;
    // A download stops coming after this many bytes: the "nextdl" that asks for more is not answered.
    size_t hold_download_at = SIZE_MAX;
    std::string next_unreliable; // sent once, in place of the frame
    // Answers a command of the client in place of the server's own answer when it gives true; `answer_as_usual` gives
    // that one.
    std::function<bool(const std::string& command, sz_buffer_t& out)> answer;
    // Written into every frame after the players and the entities.
    std::string frame_tail;

private:
    void connectionless(const net_packet_t& packet, std::string_view text)
    {
        if (text.starts_with("getchallenge")) {
            // A fixed challenge; what the client sends back of it is not compared.
            NetConn_WriteConnectionless(socket, "c4242", packet.from);
        } else if (text.starts_with("connect ")) {
            // Keeps the first three words. In "connect 28 27001 4242" the space after 28 is at 10,
            // so the search from 11 finds the one after 27001 and the entry is "connect 28 27001".
            commands.emplace_back(text.substr(0, text.find(' ', 11)));
            // A client may ask again, or a second one may follow the first on the same server: the
            // earlier connection goes before a new one takes its place.
            NetConn_Close(connection);
            connection = NetConn_Open(net_side_t::server, socket, packet.from);
            // Sent once the connection exists, so that the client's first packet after it finds
            // one.
            NetConn_WriteConnectionless(socket, "j", packet.from);
        }
    }

    void received(net_packet_t& packet)
    {
        const std::optional<msg_reader_t> message =
            NetConn_ReceivedMessage(*connection, packet, PROTOCOL_ZW, 30).message;
        // A packet that yields no message gets no frame in return.
        if (!message)
            return;
        msg_reader_t in = *message;
        // Opcodes carry no length, so each must be read to its exact end, or the next one would be
        // taken from the middle of its data. A message cut short sets `badread` and ends the loop.
        while (!in.at_end() && !in.badread) {
            const int opcode = MSG_ReadByte(in);
            if (opcode == zw_clc_move) {
                // Two bytes, then three moves. They are read only to get past them: the player
                // stays at PLAYER_ORIGIN whatever he presses.
                MSG_ReadByte(in);
                MSG_ReadByte(in);
                for (int move = 0; move < 3; move++)
                    SkipMove(in);
            } else if (opcode == zw_clc_delta) {
                // The frame that the client would have a delta from is ignored, as every frame
                // here is sent whole.
                MSG_ReadByte(in);
            } else if (opcode == clc_stringcmd) {
                command(std::string(MSG_ReadString(in)));
            } else if (opcode != clc_nop) {
                // The length of an unknown opcode's data is unknown too, so the rest of the
                // message is given up. The entry makes a test that compares the whole list of
                // commands fail visibly.
                commands.push_back("unknown " + std::to_string(opcode));
                break;
            }
        }
        // Comes after the commands have been dealt with, so that the answers they put into the
        // reliable buffer can go with this packet.
        NetConn_SendUnreliableMessage(*connection, AsBytes(frame()), PROTOCOL_ZW, RATE);
    }

    static void SkipMove(msg_reader_t& in)
    {
        // The bits tell which fields follow: two bytes for each of the first group, one for each
        // of the second, and a last byte in any case. Bits of 5 (1 and 4) make six bytes in all:
        // the bits, two shorts and the last byte.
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
        // How many of these come depends on the file's size and on time, so a test could not give
        // the exact list of commands with them in it.
        if (!text.starts_with("nextdl") && !text.starts_with("pings"))
            commands.push_back(text);
        // The command is already recorded, so the log is the same whether the test's own answer or
        // the usual one is given.
        if (!answer || !answer(text, connection->message))
            answer_as_usual(text);
    }

public:
    // Public so that `answer` can call it, also with a command that the client did not send, such
    // as the model list in reply to a request for sounds. A command that matches no branch, such
    // as "setinfo" or "drop", gets no answer.
    void answer_as_usual(const std::string& text)
    {
        sz_buffer_t& out = connection->message;
        // The first step of the sign-on. The client goes on from it with "soundlist", then
        // "modellist", the missing files, "prespawn" and "begin", each step asked for by the
        // client itself.
        if (text == "new") {
            MSG_WriteByte(out, zw_svc_serverdata);
            // The protocol number, the same that the client gives in its "connect 28".
            MSG_WriteLong(out, 28);
            MSG_WriteLong(out, SERVER_COUNT);
            MSG_WriteString(out, "ky1");
            MSG_WriteByte(out, 0);
            MSG_WriteString(out, "ZW test keep");
            // No count goes before these ten values, so one more or one fewer would shift
            // everything read after them.
            for (const float value : {800, 100, 320, 500, 10, 10, 10, 4, 1, 1})
                MSG_WriteFloat(out, value);
        } else if (text.starts_with("soundlist")) {
            MSG_WriteByte(out, zw_svc_soundlist);
            // Names are numbered from the one after this index. The empty string ends the list,
            // and the last byte tells where to ask on from: 0 means that the list is complete,
            // while 1 would bring "soundlist 7 1".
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
            // Starts from the beginning each time, since a later client, or the same one after a
            // break, asks for the whole file again.
            download_sent = 0;
            next_chunk();
        } else if (text == "download skins/base.pcx" && !skin_data.empty()) {
            // The whole skin goes in a single message marked 100 percent, so `skin_data` has to be
            // small enough for one packet.
            MSG_WriteByte(out, zw_svc_download);
            MSG_WriteShort(out, static_cast<int>(skin_data.size()));
            MSG_WriteByte(out, 100);
            SZ_Write(out, AsBytes(skin_data));
        } else if (text.starts_with("download ")) {
            // This branch also matches the two downloads above, so it must come after them. A size
            // of -1 says that there is no such file, and the client carries on with its sign-on.
            MSG_WriteByte(out, zw_svc_download);
            MSG_WriteShort(out, -1);
            MSG_WriteByte(out, 0);
        } else if (text == "nextdl" && download_sent < hold_download_at) {
            // With a hold at 2000, "download" brings the first 1000 bytes and one "nextdl" the
            // next 1000; at the second "nextdl" 2000 is no longer below 2000, and nothing is sent.
            next_chunk();
        } else if (text.starts_with("prespawn")) {
            prespawn(out);
        } else if (text.starts_with("begin")) {
            // The tests wait for this echo as the sign that the client has come through the whole
            // sign-on.
            MSG_WriteByte(out, zw_svc_stufftext);
            MSG_WriteString(out, "echo zw-in-game\n");
        }
    }

private:
    void next_chunk()
    {
        // The last chunk is whatever remains: a file of 2500 bytes goes as 1000, 1000 and 500.
        const size_t size = std::min<size_t>(CHUNK, download_data.size() - download_sent);
        sz_buffer_t& out = connection->message;
        MSG_WriteByte(out, zw_svc_download);
        MSG_WriteShort(out, static_cast<int>(size));
        // Counted before the percentage is worked out, so that the last chunk, and no earlier one,
        // says 100. For 2500 bytes the client is told 40, 80 and 100. The data then begins `size`
        // bytes back from the new count.
        download_sent += size;
        MSG_WriteByte(out, static_cast<int>(download_sent * 100 / download_data.size()));
        SZ_Write(out, AsBytes(std::string_view(download_data).substr(download_sent - size, size)));
    }

    // What the client must know before it enters the game: the armour's baseline, its own health
    // and the player in slot 0.
    void prespawn(sz_buffer_t& out)
    {
        MSG_WriteByte(out, zw_svc_spawnbaseline);
        MSG_WriteShort(out, ARMOUR_ENTITY);
        // The model's index and three more bytes that stay at zero, of which none may be left out.
        for (const int byte : {ARMOUR_MODEL, 0, 0, 0})
            MSG_WriteByte(out, byte);
        // Each coordinate is followed at once by the byte of its angle; the three pairs are not
        // sent as two groups.
        for (const float coord : {PLAYER_ORIGIN.x + 70, PLAYER_ORIGIN.y, PLAYER_ORIGIN.z - 24}) {
            MSG_WriteCoord13i(out, coord);
            MSG_WriteByte(out, 0);
        }
        MSG_WriteByte(out, zw_svc_updatestat);
        MSG_WriteByte(out, STAT_HEALTH);
        MSG_WriteByte(out, 100);
        MSG_WriteByte(out, zw_svc_updateuserinfo);
        // Slot 0 is also the one that every frame places at PLAYER_ORIGIN. The number after it is
        // the user's id, one more than the slot as in `WriteUserInfo`.
        MSG_WriteByte(out, 0);
        MSG_WriteLong(out, 1);
        MSG_WriteString(out, "\\name\\zwtester\\topcolor\\13\\bottomcolor\\4");
        // Goes last, when the client already has the player's information: the command sets it to
        // look for the skins, and only after those does it send "begin".
        MSG_WriteByte(out, zw_svc_stufftext);
        MSG_WriteString(out, "skins\n");
    }

    std::string frame()
    {
        // Taken and emptied in one step, so the packet after it holds a usual frame again.
        // `frame_tail` is not added to it.
        if (!next_unreliable.empty())
            return std::exchange(next_unreliable, {});
        uint8_t storage[512];
        sz_buffer_t out(storage);
        MSG_WriteByte(out, zw_svc_playerinfo);
        MSG_WriteByte(out, 0);
        // No flags, so none of the optional fields follow the origin, only the one byte after it.
        MSG_WriteShort(out, 0);
        for (const float coord : {PLAYER_ORIGIN.x, PLAYER_ORIGIN.y, PLAYER_ORIGIN.z})
            MSG_WriteCoord13i(out, coord);
        MSG_WriteByte(out, 0);
        // A whole list each time, which asks nothing of the client's acknowledgements.
        MSG_WriteByte(out, zw_svc_packetentities);
        // The number alone, with no flag bits, means the entity just as its baseline describes it.
        if (show_armour)
            MSG_WriteShort(out, ARMOUR_ENTITY);
        // A zero word ends the list of entities.
        MSG_WriteShort(out, 0);
        // Joined as strings, so a tail may be longer than `storage`, as that of a test with two
        // strings of 500 characters is. The copy is also needed because `storage` ends with this
        // call.
        return std::string(AsText(out.bytes())) + frame_tail;
    }

    vqnetsocket_t socket;
    netconn_t* connection = nullptr;
    // Bytes of `download_data` already sent. It belongs to the server and not to a connection: a
    // new connection leaves it as it is, and only a new "download" sets it back.
    size_t download_sent = 0;
};

// Each test begins with the client already in the game and the missing model fetched.
class ZWServer : public testing::Test {
protected:
    void SetUp() override
    {
        // An ordinary model of the sample under a name that the sample does not have: the client
        // has to fetch it, and can then draw it.
        server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
        ASSERT_FALSE(server.download_data.empty());
        // Nothing answers the client while `run` is under way; the connection comes about in the
        // pumping that follows.
        client.run("connect " + server.address());
        ASSERT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
        // A few frames of the game.
        for (int i = 0; i < 20; i++)
            server.pump();
    }

    // Declared before the client, so it is destroyed after it and its socket stays open for as
    // long as the client lives.
    zw_server_t server;
    test::client_t client;
};

// The share of the pixels that differ where the armour stands, on the floor before the player.
double DifferenceBeforePlayer(const image_t& a, const image_t& b)
{
    // The middle third of the width, from two thirds to five sixths of the height. In a picture of
    // 1280 by 720 that is left 426, top 480, width 427 and height 120. Width and height are
    // differences of rounded edges, so the area ends exactly on them.
    return test::DifferingShare(
        a, b, {a.width / 3, a.height * 2 / 3, a.width * 2 / 3 - a.width / 3, a.height * 5 / 6 - a.height * 2 / 3});
}

TEST_F(ZWServer, SignsOnFetchesTheMissingModelAndDrawsIt)
{
    // The list is exact in its members and their order. Only words that vary are left open, such
    // as what follows "connect 28 ". The skin is asked for but refused, as `skin_data` is empty,
    // and "begin" comes all the same.
    EXPECT_THAT(server.commands, ElementsAre(StartsWith("connect 28 "), "new", "soundlist 7 0", "modellist 7 0",
                                             std::string("download ") + DOWNLOADED, StartsWith("setinfo \"pmodel\""),
                                             "setinfo \"emodel\" \"0\"", StartsWith("prespawn 7 0 "),
                                             "download skins/base.pcx", "begin 7"));
    // The fetched file lands in the user's directory, not among the sample's files, and holds
    // every chunk in its place.
    EXPECT_EQ(ReadFile(std::filesystem::path(client.userdir.path()) / "ky1" / DOWNLOADED), server.download_data);
    EXPECT_THAT(client.output(), Not(HasSubstr("could not be found")));

    // Without this wait the picture could still show a frame from before; the same holds after
    // `show_armour` changes.
    ASSERT_TRUE(server.pump_until_acknowledged());
    const image_t with = client.screenshot("", "zw-armour");
    server.show_armour = false;
    ASSERT_TRUE(server.pump_until_acknowledged());
    const image_t without = client.screenshot("", "zw-no-armour");
    // Nothing but the armour was changed between the two pictures, so the difference in this area
    // is its doing.
    EXPECT_GT(DifferenceBeforePlayer(with, without), 0.3);
}

TEST_F(ZWServer, BadFrameEndsTheGameWithItsMessage)
{
    // An entity whose extension byte is missing.
    server.next_unreliable = {char(zw_svc_packetentities), char(ARMOUR_ENTITY), char(0x80)};
    // The last two bytes sent make the word 0x8028: entity 40 with the bit that promises another
    // byte, after which the packet ends.
    ASSERT_TRUE(server.pump_until(client, "CL_ParseServerMessage: Bad ZW server message"));
    ASSERT_TRUE(server.pump_until(client, "Sending drop command"));
    // The client must also tell the server that it leaves, not just stop.
    EXPECT_TRUE(server.pump_until_command("drop")) << testing::PrintToString(server.commands);
}

TEST_F(ZWServer, DisconnectIsShown)
{
    server.reliable([](sz_buffer_t& out) {
        MSG_WriteByte(out, zw_svc_print);
        MSG_WriteByte(out, 2);
        MSG_WriteString(out, "the keep closes\n");
    });
    // Waited for before the disconnect is queued, so that the print cannot be lost with the end of
    // the game.
    ASSERT_TRUE(server.pump_until(client, "the keep closes"));
    server.next_unreliable = {char(zw_svc_disconnect)};
    EXPECT_TRUE(server.pump_until(client, "Server disconnected"));
}

// Such servers change the level by sending "changing" and "reconnect", to which the client answers with "new".
TEST(ZWServerLevels, AClientThatFetchedASkinFollowsToTheNextLevel)
{
    zw_server_t server;
    server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
    // These 21 bytes are no picture at all: the download completes, but the skin cannot be drawn
    // from it.
    server.skin_data = "not much of a picture";
    test::client_t client;
    client.run("connect " + server.address());
    ASSERT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
    server.reliable([](sz_buffer_t& out) {
        MSG_WriteByte(out, zw_svc_stufftext);
        MSG_WriteString(out, "changing\nreconnect\n");
    });
    EXPECT_TRUE(server.pump_until(client, "zw-in-game")) << client.output();
    // One "new" from the first sign-on and one from the level change; the log runs on through
    // both.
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
             // Only the packet is replaced here; the download stays held, so the file is
             // incomplete when the game ends.
             server.next_unreliable = {char(zw_svc_disconnect)};
             EXPECT_TRUE(server.pump_until(client, "Server disconnected"));
         }},
        {"the player disconnects", [](zw_server_t&, test::client_t& client) { client.run("disconnect"); }},
        {"the player quits", [](zw_server_t&, test::client_t& client) { EXPECT_EQ(client.quit(), 0); }},
        {"the level changes",
         [](zw_server_t& server, test::client_t& client) {
             server.reliable([](sz_buffer_t& out) {
                 MSG_WriteByte(out, zw_svc_stufftext);
                 // The echo stands after "reconnect", so when it is printed the client has already
                 // carried out the two commands before it.
                 MSG_WriteString(out, "changing\nreconnect\necho level-changed\n");
             });
             EXPECT_TRUE(server.pump_until(client, "level-changed"));
         }},
    };
    for (const auto& c : cases) {
        // Both clients share this directory, so whatever the first leaves behind is there for the
        // second to find. It is declared ahead of them and outlives them.
        const test::temp_dir_t userdir;
        const std::filesystem::path downloaded = std::filesystem::path(userdir.path()) / "ky1" / DOWNLOADED;
        zw_server_t server;
        server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
        // The hold comes at 2000 bytes, so a file of more than 3000 is certain to be cut short by
        // it.
        ASSERT_GT(server.download_data.size(), 3 * CHUNK);
        server.hold_download_at = 2 * CHUNK;
        {
            test::client_t client({{.userdir = &userdir}});
            client.run("connect " + server.address());
            ASSERT_TRUE(server.pump_until(client, "Downloading " + std::string(DOWNLOADED))) << c.stop;
            // Time for the second chunk to arrive and for the request that gets no answer, so that
            // the interruption falls amid a file partly written.
            for (int i = 0; i < 20; i++)
                server.pump();
            c.interrupt(server, client);
            // Looked at while the client object still exists, and again after the block has ended
            // it, since closing down could also leave a file under the name.
            EXPECT_FALSE(std::filesystem::exists(downloaded)) << c.stop;
        }
        EXPECT_FALSE(std::filesystem::exists(downloaded)) << c.stop << ", once the client has gone";

        // From here the same server gives the whole file, beginning again at its first byte.
        server.hold_download_at = SIZE_MAX;
        test::client_t again({{.userdir = &userdir}});
        again.run("connect " + server.address());
        ASSERT_TRUE(server.pump_until(again, "zw-in-game")) << c.stop;
        EXPECT_EQ(ReadFile(downloaded), server.download_data) << c.stop;
        // One request from each client: the second did not take anything left by the first for the
        // model.
        EXPECT_EQ(std::count(server.commands.begin(), server.commands.end(), std::string("download ") + DOWNLOADED), 2)
            << c.stop;
    }
}

std::string Written(const std::function<void(sz_buffer_t&)>& write)
{
    // Shared by all calls; the result is a copy, so the next call may write over it.
    static uint8_t storage[NET_MAXMESSAGE];
    sz_buffer_t out(storage);
    write(out);
    return std::string(AsText(out.bytes()));
}

// `first` is the index before the first name: with 0 the names are numbered 1, 2 and so on. A
// `next` other than 0 makes the client ask again from that index.
void WriteList(sz_buffer_t& out, int opcode, int first, const std::vector<std::string>& names, int next)
{
    MSG_WriteByte(out, opcode);
    MSG_WriteByte(out, first);
    for (const std::string& name : names)
        MSG_WriteString(out, name);
    MSG_WriteString(out, "");
    MSG_WriteByte(out, next);
}

// The id is the slot plus one, so slot 0 has the id 1 that the usual prespawn gives it.
void WriteUserInfo(sz_buffer_t& out, int slot, const std::string& info)
{
    MSG_WriteByte(out, zw_svc_updateuserinfo);
    MSG_WriteByte(out, slot);
    MSG_WriteLong(out, slot + 1);
    MSG_WriteString(out, info);
}

// Changes one key of a slot's information, where `WriteUserInfo` replaces all of it.
void WriteSetInfo(sz_buffer_t& out, int slot, const std::string& key, const std::string& value)
{
    MSG_WriteByte(out, zw_svc_setinfo);
    MSG_WriteByte(out, slot);
    MSG_WriteString(out, key);
    MSG_WriteString(out, value);
}

// The same fields that `frame` writes for slot 0, for a slot of the caller's choice. The slot
// travels as a byte, so 255 is the highest.
void WritePlayer(sz_buffer_t& out, int slot)
{
    MSG_WriteByte(out, zw_svc_playerinfo);
    MSG_WriteByte(out, slot);
    MSG_WriteShort(out, 0);
    for (const float coord : {PLAYER_ORIGIN.x, PLAYER_ORIGIN.y, PLAYER_ORIGIN.z})
        MSG_WriteCoord13i(out, coord);
    MSG_WriteByte(out, 0);
}

using answer_t = std::function<bool(zw_server_t&, const std::string&, sz_buffer_t&)>;

// Answers `command` with what `write` writes before the usual answer.
answer_t Before(std::string_view command, std::function<void(sz_buffer_t&)> write)
{
    // `command` is captured as a view, which does not keep the text alive: pass a literal, as the
    // callers do.
    return [command, write](zw_server_t& server, const std::string& text, sz_buffer_t& out) {
        // Compared by its beginning, since the client adds numbers, as in "prespawn 7 0". False
        // leaves the command to the usual answer.
        if (!text.starts_with(command))
            return false;
        write(out);
        server.answer_as_usual(text);
        return true;
    };
}

// Answers `command` with the usual answer, then with what `write` writes.
answer_t After(std::string_view command, std::function<void(sz_buffer_t&)> write)
{
    return [command, write](zw_server_t& server, const std::string& text, sz_buffer_t& out) {
        if (!text.starts_with(command))
            return false;
        // Both go into the same buffer, so `write` comes after all of the usual answer, for
        // "prespawn" also after its "skins".
        server.answer_as_usual(text);
        write(out);
        return true;
    };
}

// One way for a server to depart from the usual: in its answers to commands, in what it adds to
// each frame, or in both.
struct hostile_case_t {
    const char* what;
    // Is handed the server at each call, because the tables of cases are built before there is
    // one.
    answer_t answer;
    // Printed by the client once it has dealt with what came; the sign-on goes on to the game when empty.
    const char* printed = "";
    // Goes out with every frame, from the first packet of the sign-on to the end, not just once.
    std::string frame_tail = {};
    // Printed on the way.
    const char* also_printed = "";
};

// Plays each case to its end, and sees that the client is in the game (or has left it with its message), still does
// what the player types, and ends well.
void PlayHostile(const hostile_case_t& c, const std::function<void(zw_server_t&, test::client_t&)>& then = {})
{
    zw_server_t server;
    server.download_data = ReadFile(test::BuildPath("sample") + "/ky1/progs/armor.mdl");
    // Set before the client connects, so that the very first "new" already passes through the
    // case.
    server.answer = [&](const std::string& text, sz_buffer_t& out) { return c.answer(server, text, out); };
    server.frame_tail = c.frame_tail;
    test::client_t client;
    client.run("connect " + server.address());
    if (*c.printed) {
        EXPECT_TRUE(server.pump_until(client, c.printed)) << c.what << "\n" << client.output();
    } else {
        EXPECT_TRUE(server.pump_until(client, "zw-in-game")) << c.what << "\n" << client.output();
        // Being in the game is not enough: some more frames, with their tail, must have been read
        // before the output is searched for the error.
        for (int i = 0; i < 20; i++)
            server.pump();
        EXPECT_THAT(client.output(), Not(HasSubstr("Bad ZW server message"))) << c.what;
    }
    // The default is empty, which any output contains, so a case without such a message passes
    // here.
    EXPECT_THAT(client.output(), HasSubstr(c.also_printed)) << c.what;
    // Runs while the client is still alive and before the last checks, which therefore also hold
    // for the state that it leaves behind.
    if (then)
        then(server, client);
    EXPECT_THAT(client.run("echo still-answering"), HasSubstr("still-answering")) << c.what;
    // A client that crashed or hung on what it was sent would not end with 0.
    EXPECT_EQ(client.quit(), 0) << c.what << "\n" << client.output();
}

TEST(ZWHostileServer, SignOnStepsOutOfOrderRepeatedOrSkippedLeadIntoTheGame)
{
    // Each is spent by the first request that it changes. With the information sent at every
    // "modellist", the client would start over each time and never reach the game.
    bool models_first = true, information_again = true;
    const hostile_case_t cases[] = {
        {"the model list before the sound list",
         [&](zw_server_t& server, const std::string& text, sz_buffer_t&) {
             // The flag is touched only when the command is the right one, as the exchange is not
             // reached otherwise.
             if (!text.starts_with("soundlist") || !std::exchange(models_first, false))
                 return false;
             server.answer_as_usual("modellist 7 0");
             server.answer_as_usual(text);
             return true;
         }},
        {"every list twice",
         [](zw_server_t& server, const std::string& text, sz_buffer_t&) {
             if (!text.starts_with("soundlist") && !text.starts_with("modellist"))
                 return false;
             server.answer_as_usual(text);
             server.answer_as_usual(text);
             return true;
         }},
        {"the skins before any list", After("new",
                                            [](sz_buffer_t& out) {
                                                MSG_WriteByte(out, zw_svc_stufftext);
                                                MSG_WriteString(out, "skins\n");
                                            })},
        {"the game before the server's information", Before("new",
                                                            [](sz_buffer_t& out) {
                                                                // A player and an entity arrive before the client
                                                                // knows the level, its models or the entity's
                                                                // baseline.
                                                                WritePlayer(out, 0);
                                                                MSG_WriteByte(out, zw_svc_packetentities);
                                                                MSG_WriteShort(out, ARMOUR_ENTITY);
                                                                MSG_WriteShort(out, 0);
                                                            })},
        {"the server's information again amid the models",
         [&](zw_server_t& server, const std::string& text, sz_buffer_t&) {
             if (!text.starts_with("modellist") || !std::exchange(information_again, false))
                 return false;
             // Given instead of the models, not with them: the client must begin its lists again,
             // and its second "modellist" gets the usual answer.
             server.answer_as_usual("new");
             return true;
         }},
        {"a player's model for the map",
         [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("modellist"))
                 return false;
             // The first name is the one the client takes for the map. Here that is the player's
             // model, and the map itself comes third, the index that the armour's baseline uses.
             WriteList(out, zw_svc_modellist, 0, {MODELS[1], "*1", MODELS[0]}, 0);
             return true;
         }},
        {"a submodel for the map",
         [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("modellist"))
                 return false;
             WriteList(out, zw_svc_modellist, 0, {"*1", "*2", MODELS[1]}, 0);
             return true;
         }},
        {"a sound for the map",
         [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("modellist"))
                 return false;
             WriteList(out, zw_svc_modellist, 0, {"sound/items/armor.wav", "*1", MODELS[1]}, 0);
             return true;
         }},
        {"no models at all",
         [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("modellist"))
                 return false;
             // No name at all, only the empty string and the 0 that says the list is complete.
             WriteList(out, zw_svc_modellist, 0, {}, 0);
             return true;
         }},
        {"models only past the first that a list may hold",
         [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("modellist"))
                 return false;
             // 255 is the most that the byte can hold, so the two names would have the indices 256
             // and 257, and index 1 is never named.
             WriteList(out, zw_svc_modellist, 255, {MODELS[0], MODELS[1]}, 0);
             return true;
         }},
        {"lists and a prespawn's data once in the game",
         After("begin",
               [](sz_buffer_t& out) {
                   WriteList(out, zw_svc_soundlist, 0, {"items/armor.wav"}, 0);
                   WriteList(out, zw_svc_modellist, 0, {MODELS[0], MODELS[1], MODELS[2]}, 0);
                   MSG_WriteByte(out, zw_svc_stufftext);
                   MSG_WriteString(out, "skins\n");
               })},
    };
    for (const auto& c : cases)
        PlayHostile(c);
}

TEST(ZWHostileServer, PlayersPastTheSlotsAndUserInformationPastItsLengthArePassedOver)
{
    const std::string head = "\\name\\zwtester\\topcolor\\13\\bottomcolor\\4\\pad\\";
    // One short of the limit, which leaves room for the terminating zero. The filler is the value
    // of the key "pad", so the string remains well formed.
    const std::string longest = head + std::string(MAX_USERINFO_STRING - 1 - head.size(), 'p');
    const hostile_case_t cases[] = {
        {"slots past the last",
         After("prespawn",
               [](sz_buffer_t& out) {
                   // The first slot past the last, and the highest that a byte can hold.
                   for (const int slot : {SLOTS, 255})
                       WriteUserInfo(out, slot, "\\name\\nobody");
                   WriteSetInfo(out, 200, "name", "nobody");
               }),
         "", Written([](sz_buffer_t& out) {
             // 31 is the last real slot and belongs among the others, to show that reading goes on
             // properly around it.
             for (const int slot : {SLOTS - 1, SLOTS, 127, 255})
                 WritePlayer(out, slot);
         }),
         "svc_setinfo >= cl.maxclients"},
        // A reliable message of this family travels in one packet, which holds little more than the longest.
        {"user information of the greatest length and past it",
         [&](zw_server_t& server, const std::string& text, sz_buffer_t& out) {
             if (!text.starts_with("prespawn") && !text.starts_with("begin"))
                 return false;
             server.answer_as_usual(text);
             // The longest goes to slot 1 with "prespawn", and one 60 characters longer to slot 2
             // with "begin": two separate messages, as both would not fit in one.
             WriteUserInfo(out, text.starts_with("begin") ? 2 : 1,
                           text.starts_with("begin") ? longest + std::string(60, 'q') : longest);
             return true;
         },
         "", Written([](sz_buffer_t& out) {
             // Slot 1 already has information of the greatest length, so this key and value find
             // no space left in it.
             WriteSetInfo(out, 1, std::string(500, 'k'), std::string(500, 'v'));
             MSG_WriteByte(out, zw_svc_serverinfo);
             MSG_WriteString(out, std::string(150, 'k'));
             MSG_WriteString(out, std::string(150, 'v'));
         }),
         "no room for"},
        {"a ping of a slot past the last",
         After("prespawn",
               [](sz_buffer_t& out) {
                   MSG_WriteByte(out, zw_svc_updateping);
                   // With 32 slots, numbered 0 to 31, this is the first that does not exist.
                   MSG_WriteByte(out, SLOTS);
                   MSG_WriteShort(out, 10);
               }),
         "svc_updateping >= cl.maxclients"},
    };
    for (const auto& c : cases)
        PlayHostile(c);
}

TEST(ZWHostileServer, EntitiesPastTheLimitsAndDeltasFromNoFrameAreRead)
{
    // The number takes the low nine bits, up to 511, and flags lie above it. Entity 33 with both
    // flags is the word 0x8221; a further byte of flags then follows, in which 4 announces a
    // model.
    constexpr int U_ORIGIN1 = 0x200, U_MORE = 0x8000, MORE_MODEL = 0x4;
    const hostile_case_t cases[] = {
        {"numbers of the world, of players and the highest",
         [](zw_server_t&, const std::string&, sz_buffer_t&) { return false; }, "", Written([](sz_buffer_t& out) {
             MSG_WriteByte(out, zw_svc_packetentities);
             for (const int number : {0, 1, SLOTS, SLOTS + 1, 511}) {
                 // The flags also keep entity 0 from being a zero word, which would end the list
                 // before the others.
                 MSG_WriteShort(out, number | U_ORIGIN1 | U_MORE);
                 MSG_WriteByte(out, MORE_MODEL);
                 // A model index far past the three names of the list.
                 MSG_WriteByte(out, 255);
                 MSG_WriteCoord13i(out, 100);
             }
             MSG_WriteShort(out, 0);
         })},
        {"deltas from frames never sent", [](zw_server_t&, const std::string&, sz_buffer_t&) { return false; }, "",
         Written([](sz_buffer_t& out) {
             // These frames are named by the low byte of their number, and no list was sent that
             // the client could take as the start of such a delta.
             for (const int from : {0, 63, 200, 255}) {
                 MSG_WriteByte(out, zw_svc_deltapacketentities);
                 MSG_WriteByte(out, from);
                 MSG_WriteShort(out, 300 | U_ORIGIN1);
                 MSG_WriteCoord13i(out, 100);
                 MSG_WriteShort(out, 0);
             }
         })},
    };
    for (const auto& c : cases)
        PlayHostile(c);
}

TEST(ZWHostileServer, AModelListThatNeverEndsCanBeLeft)
{
    const hostile_case_t endless{"a model list that never ends",
                                 [](zw_server_t&, const std::string& text, sz_buffer_t& out) {
                                     if (!text.starts_with("modellist"))
                                         return false;
                                     // Names index 1 and says to go on from 1, so the client's
                                     // next request brings the very same answer.
                                     WriteList(out, zw_svc_modellist, 0, {MODELS[0]}, 1);
                                     return true;
                                 },
                                 "Checking sounds..."};
    PlayHostile(endless, [](zw_server_t& server, test::client_t& client) {
        // Fifty equal requests show that the client is going round in the list, and that the
        // disconnect below comes amid it.
        EXPECT_TRUE(test::KeepTrying([&] {
            server.pump();
            return std::count(server.commands.begin(), server.commands.end(), "modellist 7 1") >= 50;
        })) << testing::PrintToString(server.commands);
        client.run("disconnect");
        // The last command being "drop" shows that the client has stopped asking for the list.
        EXPECT_TRUE(server.pump_until_command("drop"));
    });
}

// A server names what its files are called; none of its names reaches outside the game's directories, or is fetched,
// nor one too long to ask for whole.
TEST(ZWHostileServer, NamesThatClimbOutAreNeitherFetchedNorRead)
{
    const hostile_case_t climbing{
        "names that climb out of the game", [](zw_server_t& server, const std::string& text, sz_buffer_t& out) {
            if (text.starts_with("soundlist")) {
                // The third name is two characters short of MAX_GAMEPATH by itself (6 +
                // MAX_GAMEPATH - 12 + 4), but four over it with the "sound/" that the client puts
                // in front.
                WriteList(out, zw_svc_soundlist, 0,
                          {"../../escape.wav", "items/../../../escape.wav",
                           "escape" + std::string(MAX_GAMEPATH - 12, 'e') + ".wav"},
                          0);
                return true;
            }
            if (text.starts_with("modellist")) {
                // The map and the player come first as usual, so that the level loads and the
                // client gets as far as the game with the other names in its list.
                WriteList(out, zw_svc_modellist, 0,
                          {MODELS[0], MODELS[1], "../escape.mdl", "progs/../../escape.mdl", "/escape.mdl"}, 0);
                return true;
            }
            if (text.starts_with("prespawn")) {
                server.answer_as_usual(text);
                // Follows the usual answer, which has given slot 0 its information, and changes
                // only the skin's name in it.
                WriteSetInfo(out, 0, "skin", "../../../escape");
                return true;
            }
            return false;
        }};
    PlayHostile(climbing, [](zw_server_t& server, test::client_t& client) {
        // Every request of the client is in this log, so a download of such a name would show
        // here.
        for (const std::string& command : server.commands)
            EXPECT_THAT(command, Not(HasSubstr("escape")));
        // The client says that it lacks the model and still goes on into the game, which
        // `PlayHostile` has waited for by now.
        EXPECT_THAT(client.output(), HasSubstr("Model ../escape.mdl could not be found or downloaded"));
    });
}

} // namespace
