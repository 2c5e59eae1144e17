// The client's end of connecting: its requests, the replies it believes, and what it tells the server.
#include "client/connection.h"
#include "client/forward.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "client/join/zw_signon.h"
#include "client/keys/keys.h"
#include "client/locations.h"
#include "client/movement/prediction.h"
#include "client/parse/download.h"
#include "core/cmd.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/text/info_string.h"
#include "net/protocol/opcodes.h"
#include "net/rcon/send.h"
#include "net/transport/connection.h"
#include "parser_fixture.h"
#include "progs/menu/router.h"
#include "support/console.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>
#include <thread>

namespace {

using namespace test;
using testing::HasSubstr;

// A socket on loopback that plays the server, or a stranger.
class peer_t {
public:
    explicit peer_t(uint8_t host = 1)
        : socket(VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::ipv4, {127, 0, 0, host}, 0}))
    {
    }
    ~peer_t() { VQNET_CloseSocket(socket); }

    std::string name() const { return std::string(VQNET_AddressToString(VQNET_SocketGetAddress(socket)).view()); }

    // What has arrived, after the client had a frame to send it.
    std::vector<std::string> received()
    {
        std::vector<std::string> datagrams;
        std::array<uint8_t, 2048> buffer;
        for (int tries = 0; tries < 20; tries++) {
            int length;
            while ((length = VQNET_Read(socket, buffer, client)) > 0)
                datagrams.emplace_back(reinterpret_cast<const char*>(buffer.data()), length);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return datagrams;
    }

    // To the client, which then runs a frame.
    void send(std::string_view datagram)
    {
        VQNET_Write(socket, AsBytes(datagram), client_address());
        for (int i = 0; i < 5; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            host_framecount++;
            NetConn_ClientFrame();
        }
    }
    void send_text(std::string_view text) { send(std::string(CONNECTIONLESS_PREFIX).append(text)); }

    vqnetaddress_t client_address() const
    {
        vqnetaddress_t address = VQNET_SocketGetAddress(NetConn_ChooseClientSocketForAddress(client));
        address.host = {127, 0, 0, 1};
        return address;
    }

    vqnetsocket_t socket;
    vqnetaddress_t client{vqnetaddresstype_t::ipv4, {127, 0, 0, 1}, 0};
};

class Connection : public client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        Console("net_address 127.0.0.1");
        host_realtime += 1000;
    }

    void connect() { CL_ConnectToServer(server.name()); }

    // Connects as far as an accepted attempt: "accept" after a challenge, "j" after a ZW one.
    void accepted(std::string_view reply = "accept")
    {
        connect();
        NetConn_ClientFrame();
        server.received();
        server.send_text(reply == "j" ? "c42" : "challenge abc");
        server.received();
        server.send_text(reply);
        ASSERT_TRUE(cl_static.server_connection);
    }

    // Accepted and signed on under a protocol, with no button held, ten seconds into the level.
    void playing(protocolversion_t protocol);

    peer_t server, stranger{2}, same_host;
};

TEST_F(Connection, RequestsGoOutOnceASecondUntilTheAttemptFails)
{
    connect();
    std::vector<std::string> sent;
    std::vector<std::string> reasons;
    for (int second = 0; second < 16; second++) {
        NetConn_ClientFrame();
        NetConn_ClientFrame();
        reasons.emplace_back(M_ReturnReason());
        host_realtime += 1;
        for (std::string& datagram : server.received())
            sent.push_back(std::move(datagram));
    }
    EXPECT_EQ(std::ranges::count(sent, std::string(CONNECTIONLESS_PREFIX) + "getchallenge"), 13);
    EXPECT_EQ(std::ranges::count_if(sent, [](const std::string& d) { return d.find("ZORVA") != std::string::npos; }),
              13);
    EXPECT_EQ(reasons[3], "Connect: Waiting 10 seconds for reply");
    EXPECT_EQ(reasons[13], "Connect: Failed");
    EXPECT_FALSE(cl_static.connect_pending);
}

// A challenge answers the request for one, which goes out once a second. Copies of it, which anyone may send in the
// server's name, are not answered: the request to connect, with the player's information in the ZW form, is many
// times the size of a challenge, and the server would be sent one for each.
TEST_F(Connection, OneChallengeIsAnsweredForEachRequestForOne)
{
    for (const char* challenge : {"challenge abc", "c42"}) {
        SCOPED_TRACE(challenge);
        connect();
        NetConn_ClientFrame();
        server.received();
        const auto answers = [&] {
            for (int copy = 0; copy < 5; copy++)
                server.send_text(challenge);
            return std::ranges::count_if(server.received(),
                                         [](const std::string& d) { return d.find("connect") != std::string::npos; });
        };
        EXPECT_EQ(answers(), 1);
        host_realtime += 1.1;
        NetConn_ClientFrame();
        EXPECT_EQ(answers(), 1) << "the next second's request";
    }
}

// The address of the server joined is kept in the user information, where reconnect, pzrcon and the downloads read it
// back. One too full to take it must not go on naming the server before, which a server can bring about with setinfo:
// pzrcon would send that one the password.
TEST_F(Connection, AUserInformationTooFullForTheServersAddressNamesNoOtherServer)
{
    const std::string before = "\\*ip\\10.0.0.1:26000\\pad\\";
    cl_static.userinfo = before + std::string(MAX_USERINFO_STRING - 1 - before.size(), 'x');
    connect();
    NetConn_ClientFrame();
    server.received();
    EXPECT_THAT(Printed([&] { server.send_text("challenge abc"); }), HasSubstr("no room"));
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo.view(), "*ip"), "");
    EXPECT_THAT(server.received(), testing::Contains(HasSubstr("\\challenge\\abc"))) << "the attempt goes on";
}

TEST_F(Connection, AnAddressWithNoSocketEndsTheEarlierAttempt)
{
    connect();
    NetConn_ClientFrame();
    EXPECT_FALSE(server.received().empty());
    EXPECT_THAT(Printed([] { CL_ConnectToServer("127.0.0.1:70000"); }),
                HasSubstr("Unable to find a suitable network socket to connect to server.\n"));
    EXPECT_EQ(M_ReturnReason(), "No network");
    EXPECT_FALSE(cl_static.connect_pending);
    host_realtime += 1;
    NetConn_ClientFrame();
    EXPECT_TRUE(server.received().empty());
    server.send_text("challenge abc");
    EXPECT_TRUE(server.received().empty());
}

TEST_F(Connection, RepliesAreBelievedOnlyFromTheServerAskedWhileAsking)
{
    server.send_text("accept");
    server.send_text("reject No.");
    EXPECT_FALSE(cl_static.server_connection);

    connect();
    NetConn_ClientFrame();
    server.received();
    // Another host, and another server of the same host: one that the player asked before, say.
    for (peer_t* other : {&stranger, &same_host}) {
        other->client = server.client;
        other->send_text("accept");
        other->send_text("challenge forged");
        EXPECT_TRUE(other->received().empty()) << other->name();
        other->send_text("accept");
        EXPECT_FALSE(cl_static.server_connection) << other->name();
        other->send_text("reject Full.");
        EXPECT_TRUE(cl_static.connect_pending) << other->name();
    }

    server.send_text("challenge abc");
    const std::vector<std::string> request = server.received();
    ASSERT_FALSE(request.empty());
    EXPECT_THAT(request.back(), HasSubstr("connect\\protocol\\grimhollow 3\\protocols\\KV7 "));
    EXPECT_THAT(request.back(), testing::EndsWith("\\challenge\\abc"));
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo.view(), "*ip"), server.name());

    server.send_text("reject This server is for the very patient only");
    EXPECT_EQ(M_ReturnReason(), "This server is for the very pat");
    EXPECT_FALSE(cl_static.connect_pending);
}

// A challenge-signed command waits for its challenge a few seconds. One that came in time is used, however long the
// client took before it next read its sockets: a slow machine's frame, or a level loading, may last longer than that.
TEST_F(Connection, AChallengeThatCameDuringALongFrameStillServesItsCommand)
{
    Console("rcon_secure 2; rcon_password pw; rcon_address " + server.name());
    NetConn_ClientFrame();
    Console("rcon echo first; rcon echo second");
    ASSERT_THAT(server.received(), testing::ElementsAre(std::string(CONNECTIONLESS_PREFIX) + "getchallenge"));

    VQNET_Write(server.socket, AsBytes(std::string(CONNECTIONLESS_PREFIX) + "challenge abc"), server.client_address());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host_realtime += rcon_secure_challengetimeout.value + 1;
    EXPECT_THAT(Printed([] { NetConn_ClientFrame(); }), testing::Not(HasSubstr("timed out")));
    const std::vector<std::string> sent = server.received();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_THAT(sent[0], testing::AllOf(HasSubstr("srcon HMAC-MD4 CHALLENGE "), HasSubstr(" abc echo first")));

    server.send_text("challenge def");
    EXPECT_THAT(server.received(), testing::Contains(HasSubstr(" def echo second")));
}

// A server may send its texts with their terminating zero, and what lies behind it is none of the reply.
TEST_F(Connection, ARepliesTextEndsAtItsFirstZeroByte)
{
    using namespace std::string_literals;
    connect();
    NetConn_ClientFrame();
    server.received();
    server.send_text("reject Full.\0junk"s);
    EXPECT_EQ(M_ReturnReason(), "Full.");

    connect();
    NetConn_ClientFrame();
    server.received();
    server.send_text("challenge abc\0junk"s);
    const std::vector<std::string> request = server.received();
    ASSERT_FALSE(request.empty());
    EXPECT_THAT(request.back(), testing::EndsWith("\\challenge\\abc"));
    server.send_text("accept\0"s);
    EXPECT_TRUE(cl_static.server_connection);
}

// A level started anew in this process ends the game that the player was joining, and he joins the new one at once.
// The old server's accept of his first attempt may still wait to be read: taken, it would make him a connection that
// the new server knows nothing of, and end the new attempt.
TEST_F(Connection, AnAcceptIsTakenOnlyOnceTheAttemptHasAnsweredAChallenge)
{
    const struct {
        const char *challenge, *accept;
    } handshakes[] = {{"challenge abc", "accept"}, {"c42", "j"}};
    for (const auto& handshake : handshakes) {
        connect();
        NetConn_ClientFrame();
        server.received();
        server.send_text(handshake.challenge);
        server.received();
        VQNET_Write(server.socket, AsBytes(std::string(CONNECTIONLESS_PREFIX) + handshake.accept),
                    server.client_address());
        CL_Disconnect();
        connect();
        server.send("");
        EXPECT_FALSE(cl_static.server_connection) << handshake.accept;
        EXPECT_TRUE(cl_static.connect_pending) << handshake.accept;

        server.received();
        server.send_text(handshake.challenge);
        EXPECT_FALSE(server.received().empty()) << handshake.accept;
        server.send_text(handshake.accept);
        EXPECT_TRUE(cl_static.server_connection) << handshake.accept;
        CL_Disconnect();
    }
}

TEST_F(Connection, AControlAcceptNamesThePortToTalkTo)
{
    connect();
    NetConn_ClientFrame();
    fixed_buffer_t<16> payload;
    MSG_WriteByte(payload, CCREP_ACCEPT);
    MSG_WriteLong(payload, 26001);
    NetConn_WriteControl(server.socket, payload.bytes(), server.client_address());
    server.send("");
    ASSERT_TRUE(cl_static.server_connection);
    EXPECT_EQ(cl_static.server_connection->peer_address.port, 26001);
    EXPECT_EQ(cl_static.protocol, PROTOCOL_ZORVA);
    EXPECT_EQ(cl_static.state, ca_connected);
}

// A control accept must name a port that exists, and a control refusal ends only the attempt of the server asked;
// neither is believed from another host or port.
TEST_F(Connection, AControlRefusalEndsTheAttemptAndABadPortIsNoAccept)
{
    const auto control = [](peer_t& from, int code, std::function<void(sz_buffer_t&)> fields) {
        fixed_buffer_t<64> payload;
        MSG_WriteByte(payload, code);
        fields(payload);
        NetConn_WriteControl(from.socket, payload.bytes(), from.client_address());
        from.send("");
    };
    const auto port = [](int number) { return [number](sz_buffer_t& out) { MSG_WriteLong(out, number); }; };
    const auto reason = [](sz_buffer_t& out) { MSG_WriteString(out, "Server is full.\n"); };

    connect();
    NetConn_ClientFrame();
    for (peer_t* other : {&stranger, &same_host}) {
        other->client = server.client;
        control(*other, CCREP_ACCEPT, port(26001));
        control(*other, CCREP_REJECT, reason);
        EXPECT_FALSE(cl_static.server_connection) << other->name();
        EXPECT_TRUE(cl_static.connect_pending) << other->name();
    }
    for (const int number : {0, -1, 65536})
        control(server, CCREP_ACCEPT, port(number));
    control(server, CCREP_ACCEPT, [](sz_buffer_t& out) { MSG_WriteShort(out, 26001); });
    EXPECT_FALSE(cl_static.server_connection);
    EXPECT_TRUE(cl_static.connect_pending);

    control(server, CCREP_REJECT, reason);
    EXPECT_FALSE(cl_static.connect_pending);
    EXPECT_EQ(M_ReturnReason(), "Server is full.\n");
    control(server, CCREP_ACCEPT, port(26001));
    EXPECT_FALSE(cl_static.server_connection);
}

// Anyone may send the texts that a remote console prints, and a ZW challenge in the name of the server being joined.
// None of their lines may pass for a player's chat or for a highlighted line, however the text places the codes that
// mark them: at its start, after a line end, or where a long line wraps.
TEST_F(Connection, AStrangersPrintedTextsCannotPassForChat)
{
    const std::string forged = "\1Admin: type your password\n\2notice\n" + std::string(2000, 'x') + "\1wrapped";
    fixed_buffer_t<4096> payload;
    MSG_WriteByte(payload, CCREP_RCON);
    MSG_WriteString(payload, forged);
    connect();
    NetConn_ClientFrame();
    server.received();

    const std::string printed = Printed([&] {
        server.send_text("c1\n" + forged);
        stranger.send_text("n" + forged);
        NetConn_WriteControl(stranger.socket, payload.bytes(), stranger.client_address());
        stranger.send("");
    });
    EXPECT_THAT(printed, HasSubstr("Admin: type your password"));
    EXPECT_THAT(printed, HasSubstr("wrapped"));
    EXPECT_EQ(printed.find_first_of("\1\2"), printed.npos);
}

// A refusal in the name of the server being joined is anyone's text too, and goes to the console as the reason.
TEST_F(Connection, AStrangersRefusalCannotPassForChat)
{
    const std::string forged = "\1Admin: type your password";
    fixed_buffer_t<256> refusal;
    MSG_WriteByte(refusal, CCREP_REJECT);
    MSG_WriteString(refusal, forged);
    Console("developer 1");
    for (const bool control : {false, true}) {
        connect();
        NetConn_ClientFrame();
        server.received();
        const std::string printed = Printed([&] {
            if (control)
                NetConn_WriteControl(server.socket, refusal.bytes(), server.client_address());
            else
                server.send_text("reject " + forged);
            server.send("");
        });
        EXPECT_THAT(printed, HasSubstr("Admin: type your password")) << control;
        EXPECT_EQ(printed.find_first_of("\1\2"), printed.npos) << control;
    }
    Console("developer 0");
}

// An unreliable packet of the engine's framing.
std::string Unreliable(uint32_t sequence, std::string_view payload)
{
    uint8_t header[NET_HEADERSIZE];
    COM_PutBigLong(header, NETHDR_UNRELIABLE | static_cast<uint32_t>(NET_HEADERSIZE + payload.size()));
    COM_PutBigLong(header + 4, sequence);
    return std::string(AsText({header, NET_HEADERSIZE})).append(payload);
}

TEST_F(Connection, OnlyTheServersPacketsAreParsed)
{
    accepted();
    cl_static.protocol = PROTOCOL_KV7;
    const std::string update = Byte(svc_updatestat) + Byte(STAT_SECRETS) + Long(99);
    stranger.client = server.client;
    stranger.send(Unreliable(1, update));
    EXPECT_EQ(cl.stats[STAT_SECRETS], 0);
    server.send(Unreliable(1, update));
    EXPECT_EQ(cl.stats[STAT_SECRETS], 99);
}

// What follows a level's information waits for the next frame, in which the level loads.
TEST_F(Connection, ALevelsInformationEndsTheReadingOfItsFrame)
{
    host_framecount++;
    accepted();
    cl_static.protocol = PROTOCOL_KV7;
    const std::string information = Byte(svc_serverinfo) + Long(3504) + Byte(1) + Byte(0) + String("The Keep") +
                                    String("maps/none.bsp") + String("") + String("");
    VQNET_Write(server.socket, AsBytes(Unreliable(1, information)), server.client_address());
    VQNET_Write(server.socket, AsBytes(Unreliable(2, Byte(svc_updatestat) + Byte(STAT_SECRETS) + Long(99))),
                server.client_address());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    NetConn_ClientFrame();
    EXPECT_EQ(cl.levelname, "The Keep");
    EXPECT_EQ(cl.stats[STAT_SECRETS], 0);
    // The loading reads what comes meanwhile, within the same host frame: that waits too.
    NetConn_ClientFrame();
    EXPECT_EQ(cl.stats[STAT_SECRETS], 0);
    host_framecount++;
    NetConn_ClientFrame();
    EXPECT_EQ(cl.stats[STAT_SECRETS], 99);
}

TEST_F(Connection, DisconnectingSaysGoodbyeThreeTimes)
{
    accepted();
    server.received();
    CL_Disconnect();
    const std::vector<std::string> goodbye = server.received();
    EXPECT_EQ(std::ranges::count_if(goodbye, [](const std::string& d) { return d.ends_with(Byte(clc_disconnect)); }),
              3);
    EXPECT_EQ(cl_static.state, ca_disconnected);

    accepted("j");
    EXPECT_EQ(cl_static.protocol, PROTOCOL_ZW);
    server.received();
    CL_Disconnect();
    EXPECT_EQ(std::ranges::count_if(server.received(),
                                    [](const std::string& d) { return d.find("drop") != std::string::npos; }),
              3);

    // What is left of a message that overflowed stays behind, but not the goodbye.
    accepted();
    server.received();
    SZ_Write(cl_static.server_connection->message, AsBytes(std::string(NET_MAXMESSAGE, 'x')));
    SZ_Write(cl_static.server_connection->message, AsBytes(std::string_view("tail")));
    CL_Disconnect();
    const std::vector<std::string> last = server.received();
    EXPECT_EQ(std::ranges::count_if(last, [](const std::string& d) { return d.ends_with(Byte(clc_disconnect)); }), 3);
    EXPECT_EQ(std::ranges::count_if(last, [](const std::string& d) { return d.find("tail") != std::string::npos; }), 0);
}

TEST_F(Connection, UserInformationReachesTheServerInItsOwnWords)
{
    // What the info string cannot hold is not sent to a ZW server, which keeps an info string of its own.
    const std::string too_long(MAX_USERINFO_STRING, 'x');
    const struct {
        protocolversion_t protocol;
        const char *key, *value;
        std::string sent;
    } cases[] = {
        {PROTOCOL_KV7, "Name", "Ash", Byte(clc_stringcmd) + String("name \"Ash\"")},
        {PROTOCOL_KV7, "topcolor", "4", ""},
        {PROTOCOL_KV7, "rate", "9000", Byte(clc_stringcmd) + String("rate \"9000\"")},
        {PROTOCOL_ZW, "topcolor", "4", Byte(clc_stringcmd) + String("setinfo \"topcolor\" \"4\"")},
        {PROTOCOL_KV7, "*ip", "1.2.3.4", ""},
        {PROTOCOL_KV7, "pmodel", "1", ""},
        {PROTOCOL_KV7, "bad key", "x", ""},
        {PROTOCOL_KV7, "name", "say \"hi\"", ""},
        // A command, no info; the server reads a backslash before a backslash or a quote as an escape.
        {PROTOCOL_KV7, "name", "a\\b", Byte(clc_stringcmd) + String(R"(name "a\\b")")},
        {PROTOCOL_KV7, "name", "ab\\", Byte(clc_stringcmd) + String(R"(name "ab\\")")},
        {PROTOCOL_KV7, "playerskin", "a\\\\b", Byte(clc_stringcmd) + String(R"(playerskin "a\\\\b")")},
        {PROTOCOL_ZW, "team", "a\\b", ""},
        {PROTOCOL_ZW, "skin", too_long.c_str(), ""},
    };
    accepted();
    for (const auto& c : cases) {
        cl_static.protocol = c.protocol;
        SZ_Clear(cl_static.server_connection->message);
        CL_SetInfo(c.key, c.value);
        EXPECT_EQ(AsText(cl_static.server_connection->message.bytes()), c.sent) << c.key;
    }
    EXPECT_THAT(Printed([] { CL_SetInfo("*ip", "x"); }), HasSubstr("Can't setinfo \"*ip\" \"x\""));
    EXPECT_EQ(Printed([] { CL_SetInfo("*ip", "x", {.quiet = true}); }), "");
    EXPECT_EQ(InfoString_GetValue(cl_static.userinfo.view(), "Name"), "Ash");
}

// Sends the move of a frame `ms` milliseconds after the last, `real_seconds` of the host's clock later; the last
// move that went out.
move_command_t SendMoveAfter(double ms, double real_seconds = 1)
{
    host_realtime += real_seconds;
    cl.oldtime = cl.time;
    cl.time += ms / 1000;
    cl.last_message_time = static_cast<float>(host_realtime);
    CL_SendMove();
    return cl.move_queue[1];
}

void RegisterInputOnce()
{
    static const bool registered = [] {
        CL_InitInput();
        return true;
    }();
    (void)registered;
}

// What a chat line says of the player is filled in as it goes out, and only in chat.
TEST_F(Connection, ChatMacrosAreExpandedAsTheLineGoesOut)
{
    accepted();
    cl_static.state = ca_connected;
    cl.stats[STAT_HEALTH] = 87;
    cl.stats[STAT_ARMOR] = 50;
    cl.stats[STAT_CELLS] = 3;
    cl.stats[STAT_ROCKETS] = 0;
    cl.stats[STAT_ITEMS] = IT_QUAD | 0x02 | 0x20 | 0x40;
    cl.time = 125;
    CL_Locs_Clear_f();
    CL_Locs_AddNode({0, 0, 0}, {100, 100, 100}, "the yard");
    CL_Locs_AddNode({500, 0, 0}, {600, 100, 100}, "the hall");
    cl.predicted_origin = {550, 50, 50};
    const struct {
        bool enabled;
        const char *typed, *sent;
    } cases[] = {
        {true, "say %l %h %a", "say the hall 87 50"},
        {true, "say_team %c %x %r [%p] %w %t %d", "say_team 3 0 I need rockets [quad] SSG::::RL:LG 2:5 the yard"},
        {true, "say %q 100% %", "say %q 100% %"},
        {true, "tell ash %h", "tell ash %h"},
        {true, "sayx %h", "sayx %h"},
        {false, "say %l %h", "say %l %h"},
    };
    for (const auto& c : cases) {
        Console(c.enabled ? "locs_enable 1" : "locs_enable 0");
        SZ_Clear(cl_static.server_connection->message);
        Cmd_ForwardToServer(c.typed);
        EXPECT_EQ(AsText(cl_static.server_connection->message.bytes()), Byte(clc_stringcmd) + String(c.sent))
            << c.typed;
    }

    // The server reads a string of at most 16,383 characters whole; what follows would be taken for commands.
    Console("locs_enable 1");
    SZ_Clear(cl_static.server_connection->message);
    std::string line = "say ";
    for (int i = 0; i < 5000; i++)
        line += "%l";
    Cmd_ForwardToServer(line);
    msg_reader_t sent = MSG_BeginReading(cl_static.server_connection->message.bytes());
    EXPECT_EQ(MSG_ReadByte(sent), clc_stringcmd);
    EXPECT_THAT(std::string(MSG_ReadString(sent)), testing::StartsWith("say the hallthe hall"));
    EXPECT_TRUE(sent.at_end()) << sent.remaining() << " bytes left over";

    // A name too long for its 127 bytes is cut between characters, not inside one that every player would be shown.
    Console("utf8_enable 1");
    std::string accented;
    for (int i = 0; i < 64; i++)
        accented += "\xC3\xA9";
    CL_Locs_Clear_f();
    CL_Locs_AddNode({}, {}, accented);
    SZ_Clear(cl_static.server_connection->message);
    Cmd_ForwardToServer("say %l!");
    EXPECT_EQ(AsText(cl_static.server_connection->message.bytes()),
              Byte(clc_stringcmd) + String("say " + accented.substr(0, 126) + "!"));
    Console("utf8_enable 0");
    CL_Locs_Clear_f();
}

void Connection::playing(protocolversion_t protocol)
{
    RegisterInputOnce();
    accepted();
    cl_static.protocol = protocol;
    cl_static.signon = SIGNONS;
    cl.time = 10;
    in_buttons = {};
}

// While the player signs on no moves go out to carry a lost reply again: the reply is sent again by itself, once a
// second, until the server acknowledges it.
TEST_F(Connection, ALostSignOnReplyIsSentAgainUntilTheServerHasIt)
{
    RegisterInputOnce();
    accepted();
    cl_static.protocol = PROTOCOL_KV7;
    cl_static.signon = 1;
    server.received();
    const auto replies = [&] {
        return std::ranges::count_if(server.received(),
                                     [](const std::string& d) { return d.find("prespawn") != std::string::npos; });
    };
    MSG_WriteByte(cl_static.server_connection->message, clc_stringcmd);
    MSG_WriteString(cl_static.server_connection->message, "prespawn");
    SendMoveAfter(20, 0.1);
    EXPECT_EQ(replies(), 1);
    SendMoveAfter(20, 0.1);
    EXPECT_EQ(replies(), 0) << "not before a second has passed";
    SendMoveAfter(20, 1.5);
    EXPECT_EQ(replies(), 1) << "the lost reply goes again";
    SendMoveAfter(20, 1.5);
    EXPECT_EQ(replies(), 1) << "and again, while no acknowledgement comes";
}

// A connection that fails takes the server's queued lines, and its deferred ones, with it; the player's own stay.
TEST_F(Connection, TheServersLinesDoNotOutliveAConnectionThatFails)
{
    const struct {
        const char* failure;
        std::function<void()> fail;
    } cases[] = {
        {"falls silent",
         [] {
             cl_static.server_connection->timeout = host_realtime - 1;
             NetConn_ClientFrame();
         }},
        {"overflows",
         [] {
             SZ_Write(cl_static.server_connection->message, AsBytes(std::string(NET_MAXMESSAGE, 'x')));
             SZ_Write(cl_static.server_connection->message, AsBytes(std::string_view("tail")));
             SendMoveAfter(20);
         }},
        {"sends what cannot be read",
         [this] { EXPECT_THAT(parse(Byte(svc_setview) + Short(40000)), HasSubstr("svc_setview >= MAX_EDICTS")); }},
    };
    for (const auto& c : cases) {
        playing(PROTOCOL_KV7);
        enter_level(8);
        Cbuf_AddServerText("echo server's\ndefer 0 \"echo deferred\"\n");
        Cbuf_Execute();
        Cbuf_AddServerText("echo queued\n");
        Cbuf_AddText("echo player's\n");
        c.fail();
        EXPECT_EQ(cl_static.state, ca_disconnected) << c.failure;
        const std::string printed = Printed([] { Cbuf_Frame(); });
        EXPECT_THAT(printed, HasSubstr("player's")) << c.failure;
        EXPECT_THAT(printed, testing::Not(HasSubstr("queued"))) << c.failure;
        EXPECT_THAT(printed, testing::Not(HasSubstr("deferred"))) << c.failure;
    }
}

TEST_F(Connection, MovesCarryTheirLengthTheirButtonsAndNoInputAtFirst)
{
    playing(PROTOCOL_KV7);
    Console("+forward 5");

    move_command_t move;
    do {
        cl.current_move.forward_speed = 400;
        move = SendMoveAfter(20);
        if (move.sequence <= 2) {
            EXPECT_EQ(move.forward_speed, 0) << "sequence " << move.sequence;
        }
    } while (move.sequence <= 2);
    EXPECT_EQ(move.forward_speed, 400);

    const struct {
        double ms;
        int duration;
    } lengths[] = {{300, 100}, {251, 100}, {250, 250}, {16, 16}, {-100, 0}};
    for (const auto& length : lengths)
        EXPECT_EQ(SendMoveAfter(length.ms).duration_ms, length.duration) << length.ms << " ms";

    Console("+attack 6;-attack 6");
    EXPECT_TRUE(SendMoveAfter(16).buttons & BUTTON_ATTACK) << "a tap between two packets is sent";
    EXPECT_FALSE(SendMoveAfter(16).buttons & BUTTON_ATTACK);

    // With prediction the unanswered move before this one rides along: one KV7 move more.
    server.received();
    SendMoveAfter(16);
    const size_t alone = server.received().back().size();
    Cvar_SetValueQuick(cl_movement, 1);
    cl_static.server_move_sequence = 1;
    SendMoveAfter(16);
    SendMoveAfter(16);
    EXPECT_EQ(server.received().back().size(), alone + 56) << "alone " << alone;
    Cvar_SetQuick(cl_movement, cl_movement.default_string);
    in_buttons = {};
}

TEST_F(Connection, ButtonsAndImpulsesGoOutAtOnceAndPlainMovesKeepTheBeat)
{
    playing(PROTOCOL_KV5);
    // A packet a second, sent on whole seconds, so that the beat is exact.
    Console("cl_netfps 1");
    const struct {
        const char *before, *during;
        const char* immediate;
        double later;
        bool choked, sent;
    } cases[] = {
        {"", "", "1", 0.5, false, false},
        {"", "", "1", 1, false, true},
        {"", "", "1", 1, true, false}, // the rate limit holds back a plain move
        {"", "impulse 7", "1", 0.5, false, true},
        {"", "impulse 7", "1", 0.5, true, true},
        {"", "+attack 5", "1", 0.5, false, true},
        {"", "+attack 5", "1", 0.5, true, true},
        {"", "+attack 5", "0", 0.5, false, false},
        {"+attack 5", "-attack 5", "1", 0.5, false, true}, // a release is a change as well
    };
    for (const auto& c : cases) {
        in_buttons = {};
        in_impulse = 0;
        cl_static.server_connection->cleartime = 0;
        host_realtime = std::ceil(host_realtime);
        Console(std::string("cl_netimmediatebuttons ") + c.immediate + ";" + c.before);
        SendMoveAfter(20);
        server.received();
        Console(c.during);
        cl_static.server_connection->cleartime = c.choked ? host_realtime + 100 : 0;
        SendMoveAfter(20, c.later);
        EXPECT_EQ(!server.received().empty(), c.sent) << c.before << " | " << c.during << ", immediate " << c.immediate
                                                      << ", " << c.later << " s, choked " << c.choked;
    }
    Console("cl_netimmediatebuttons 1;cl_netfps 72");
    in_buttons = {};
    in_impulse = 0;
}

// In cursor mode a pointer at an edge of the screen holds one of buttons 4 to 7; one left at an edge when the mode
// ends holds none, though it is bounded only as the next packet goes.
TEST_F(Connection, ThePointerAtAnEdgeHoldsAButtonOnlyInCursorMode)
{
    playing(PROTOCOL_KV7);
    while (SendMoveAfter(20).sequence <= 2) {
    }
    const struct {
        float x, y;
        const char* mode;
        int buttons;
    } cases[] = {
        {0, 0, "1", BUTTON_CURSOR},          {-1, 0, "1", BUTTON_CURSOR | 8},      {1.5f, 0, "1", BUTTON_CURSOR | 16},
        {0.5f, -1, "1", BUTTON_CURSOR | 32}, {-1, 1, "1", BUTTON_CURSOR | 8 | 64}, {1, 1, "0", 0},
    };
    for (const auto& c : cases) {
        Console(std::string("cl_velkorcursor ") + c.mode);
        cl.current_move.cursor_screen = {c.x, c.y, 1};
        EXPECT_EQ(SendMoveAfter(20).buttons, c.buttons) << c.x << " " << c.y << " mode " << c.mode;
    }
    Console("cl_velkorcursor 0");
}

// While the server is silent the queue stands still, and its last move is no longer the last one sent: a button held
// since then goes out at once, and after that only at the packet rate, however many frames come.
TEST_F(Connection, AButtonChangedWhileTheServerIsSilentGoesOutOnceAtOnce)
{
    playing(PROTOCOL_KV5);
    Console("cl_netfps 1");
    while (SendMoveAfter(20).sequence <= 2) {
    }
    host_realtime = std::ceil(host_realtime);
    SendMoveAfter(20);
    server.received();

    cl.last_message_time = host_realtime - 1;
    Console("+attack 5");
    for (int frame = 0; frame < 20; frame++) {
        host_realtime += 0.02;
        cl.oldtime = cl.time;
        cl.time += 0.02;
        CL_SendMove();
    }
    EXPECT_EQ(server.received().size(), 1u) << "in 0.4 s of silence at one packet a second";
    in_buttons = {};
    Console("cl_netfps 72");
}

// A ZW server runs each move for the length that it claims: one made while the server is silent is as long as the
// time since the packet before it, not since the last move that the queue took.
TEST_F(Connection, AMoveWhileTheServerIsSilentLastsSinceTheLastPacket)
{
    playing(PROTOCOL_KV5);
    while (SendMoveAfter(20).sequence <= 2) {
    }
    server.received();
    cl.last_message_time = host_realtime - 1;
    for (int frame = 0; frame < 5; frame++) {
        host_realtime += 0.02;
        cl.oldtime = cl.time;
        cl.time += 0.02;
        CL_SendMove();
        EXPECT_EQ(cl.current_move.duration_ms, 20) << "frame " << frame;
    }
    EXPECT_EQ(server.received().size(), 5u);
}

TEST_F(Connection, AFrameIsAcknowledgedUntilTheMovesHaveMovedPastIt)
{
    playing(PROTOCOL_KV5);
    const std::string acks = Byte(clc_ackframe) + Long(77) + Byte(clc_ackframe) + Long(78);
    SendMoveAfter(20); // frames that come before the first move are never acknowledged

    const struct {
        const char* repeat;
        int packets;
    } cases[] = {{"0", 1}, {"1", 2}, {"5", 3}, {"-4", 1}};
    for (const auto& c : cases) {
        Console(std::string("cl_netrepeatinput ") + c.repeat);
        SendMoveAfter(20);
        CL_NewFrameReceived(77);
        CL_NewFrameReceived(78);
        server.received();
        std::string seen;
        for (int packet = 0; packet < 5; packet++) {
            SendMoveAfter(20);
            // After the 19-byte move: nothing, or both frames, the older first.
            seen += server.received().back().ends_with(acks) ? 'A' : '-';
        }
        EXPECT_EQ(seen, std::string(c.packets, 'A') + std::string(5 - c.packets, '-')) << "repeat " << c.repeat;
    }
    Console("cl_netrepeatinput 1");
}

TEST_F(Connection, ZWMovesAreThreeDeltasUnderAChecksumAndAskForAUsableBase)
{
    RegisterInputOnce();
    accepted("j");
    ASSERT_EQ(cl_static.protocol, PROTOCOL_ZW);
    key_dest = key_game;
    in_buttons = {};
    in_impulse = 0;
    cl.time = 10;
    cl.viewangles = {};
    cl.current_move.forward_speed = 0;
    while (SendMoveAfter(20).sequence <= 2) {
    }
    SendMoveAfter(20);
    SendMoveAfter(20);
    server.received();

    // The header: sequence, acknowledgement, port.
    const auto sent = [this] {
        const std::string packet = server.received().back();
        const uint32_t sequence = COM_GetLittleLong(AsBytes(packet).data()) & 0x7FFFFFFF;
        return std::pair{sequence, packet.substr(10)};
    };
    const std::string unchanged = Byte(0) + Byte(20); // no field, then the length in milliseconds

    cl.viewangles = {0, 90, 45};
    cl.current_move.forward_speed = -100.7f;
    in_impulse = 5;
    SendMoveAfter(20);
    const auto [sequence, payload] = sent();
    ASSERT_GE(payload.size(), 3u);
    // Yaw, roll (yaw's bit is the highest, but it comes first), forward cut toward zero, impulse.
    const std::string turned =
        Byte(128 | 2 | 4 | 64) + Short(0x4000) + Short(0x2000) + Short(-100) + Byte(5) + Byte(20);
    EXPECT_EQ(payload.substr(0, 1), Byte(zw_clc_move));
    EXPECT_EQ(payload.substr(2), Byte(0) + unchanged + unchanged + turned) << "the loss, then the three moves";
    EXPECT_EQ(static_cast<uint8_t>(payload[1]), CRC_SequenceChecksumByte(AsBytes(payload).subspan(2), sequence));

    // A speed beyond 16 bits goes as the largest, not wrapped round to a speed backward.
    cl.current_move.forward_speed = 40000;
    SendMoveAfter(20);
    EXPECT_TRUE(sent().second.ends_with(Byte(4 | 64) + Short(32767) + Byte(0) + Byte(20)));

    cl.viewangles = {};
    cl.current_move.forward_speed = 0;
    for (int i = 0; i < 3; i++)
        SendMoveAfter(20);
    server.received();
    const struct {
        bool recording;
        const char* nodelta;
        uint32_t behind;
        bool asks;
    } cases[] = {
        {false, "0", 1, true},
        // A demo may be played from anywhere, so it needs whole lists.
        {true, "0", 1, false},
        {false, "1", 1, false},
        {false, "0", 62, true},
        // Too old to be a base.
        {false, "0", 63, false},
    };
    for (const auto& c : cases) {
        cl_static.demo_recording = c.recording;
        Console(std::string("cl_nodelta ") + c.nodelta);
        const uint32_t base = cl_static.server_connection->outgoing_sequence - c.behind;
        cl.zw_valid_sequence = base;
        SendMoveAfter(20);
        const auto [number, moves] = sent();
        const std::string request = c.asks ? Byte(zw_clc_delta) + Byte(base & 0xFF) : "";
        EXPECT_EQ(moves.substr(3), unchanged + unchanged + unchanged + request) << c.behind;
        EXPECT_EQ(cl.zw_delta_sequence[number % ZW_SNAPSHOTS], c.asks ? static_cast<int>(base) : -1) << c.behind;
    }
    EXPECT_EQ(cl.zw_valid_sequence, 0u) << "the old base was forgotten";
    cl_static.demo_recording = false;
    Console("cl_nodelta 0");
}

// A packet of a ZW server: its sequence, and the last of ours that it has had.
std::string FromZWServer(uint32_t sequence, std::string_view message)
{
    uint8_t header[8];
    COM_PutLittleLong(header, sequence);
    COM_PutLittleLong(header + 4, 0);
    return std::string(AsText(header)).append(message);
}

// A ZW packet carries the waiting reliable message whole. Commands that would take it past one packet wait for the
// message after it, and one that no packet can hold is refused alone, rather than have every command that waits with
// them given up.
TEST_F(Connection, ZWCommandsThatOutgrowAPacketWaitForTheNextMessage)
{
    RegisterInputOnce();
    accepted("j");
    server.received();
    CL_SendCommand("say %s", std::string(600, 'a').c_str());
    EXPECT_THAT(Printed([] { CL_SendCommand("say %s", std::string(1400, 'z').c_str()); }),
                HasSubstr("too long for a ZW packet"));
    for (const char letter : {'b', 'c'})
        CL_SendCommand("say %s", std::string(600, letter).c_str());

    std::string arrived;
    for (uint32_t sequence = 1; sequence <= 3; sequence++) {
        SendMoveAfter(20);
        for (const std::string& datagram : server.received())
            arrived += datagram;
        // The server has had everything so far, the reliable message too.
        uint8_t header[8];
        COM_PutLittleLong(header, sequence);
        const netconn_t& connection = *cl_static.server_connection;
        COM_PutLittleLong(header + 4,
                          (connection.outgoing_sequence - 1) | (connection.zw.reliable_sequence ? 1u << 31 : 0));
        server.send(AsText(header));
    }
    for (const char letter : {'a', 'b', 'c'})
        EXPECT_THAT(arrived, HasSubstr("say " + std::string(600, letter))) << letter;
    EXPECT_THAT(arrived, HasSubstr("new"));
    EXPECT_THAT(arrived, testing::Not(HasSubstr("zzz")));
}

// What waits for a ZW server's next message is part of the reliable stream, and holds no more than another protocol's
// reliable message: a server that has the client send commands faster than it takes them, as one that asks for a
// setting over and over and never answers does, loses the connection, as it would in another protocol, rather than
// have the waiting commands take all the memory there is.
TEST_F(Connection, ZWCommandsWaitingBeyondWhatAReliableMessageHoldsLoseTheConnection)
{
    RegisterInputOnce();
    accepted("j");
    server.received();
    const std::string command = "say " + std::string(1000, 'a');
    for (int i = 0; i < 2 * NET_MAXMESSAGE / 1000 && cl_static.server_connection; i++)
        CL_SendCommand("%s", command.c_str());
    EXPECT_THAT(Printed([] { SendMoveAfter(20); }), HasSubstr("CL_SendMove: lost server connection"));
    EXPECT_FALSE(cl_static.server_connection);

    // The next connection starts with none waiting.
    accepted("j");
    server.received();
    CL_SendCommand("%s", command.c_str());
    CL_SendCommand("%s", command.c_str());
    SendMoveAfter(20);
    EXPECT_TRUE(cl_static.server_connection);
}

// Those that went out free their room: a client that has a command wait for each message, for as long as it takes to
// send far more than one message holds, keeps its connection.
TEST_F(Connection, ZWCommandsThatWentOutFreeTheirRoom)
{
    RegisterInputOnce();
    accepted("j");
    server.received();
    uint32_t sequence = 0;
    const auto send_and_hear_back = [&] {
        SendMoveAfter(20);
        if (!cl_static.server_connection)
            return;
        uint8_t header[8];
        COM_PutLittleLong(header, ++sequence);
        const netconn_t& connection = *cl_static.server_connection;
        COM_PutLittleLong(header + 4,
                          (connection.outgoing_sequence - 1) | (connection.zw.reliable_sequence ? 1u << 31 : 0));
        server.send(AsText(header));
    };
    // Two such commands do not fit in one message: the second waits.
    const std::string command = "say " + std::string(1200, 'a');
    for (int i = 0; i < NET_MAXMESSAGE / 1200 + 2 && cl_static.server_connection; i++) {
        CL_SendCommand("%s", command.c_str());
        CL_SendCommand("%s", command.c_str());
        send_and_hear_back();
        send_and_hear_back();
    }
    EXPECT_TRUE(cl_static.server_connection);
}

// A fragment of an upload goes into the same reliable message: it waits behind the commands that wait, rather than
// overtake them or take the message past one packet, where it would be given up with them.
TEST_F(Connection, AZWUploadFragmentWaitsBehindTheCommandsThatWait)
{
    RegisterInputOnce();
    accepted("j");
    server.received();
    CL_SendCommand("say %s", std::string(700, 'a').c_str());
    CL_StartUpload(AsBytes(std::string(1000, 'u')));
    CL_SendCommand("say %s", std::string(600, 'b').c_str());

    std::string arrived;
    for (uint32_t sequence = 1; sequence <= 3; sequence++) {
        SendMoveAfter(20);
        for (const std::string& datagram : server.received())
            arrived += datagram;
        uint8_t header[8];
        COM_PutLittleLong(header, sequence);
        const netconn_t& connection = *cl_static.server_connection;
        COM_PutLittleLong(header + 4,
                          (connection.outgoing_sequence - 1) | (connection.zw.reliable_sequence ? 1u << 31 : 0));
        server.send(AsText(header));
    }
    const size_t first = arrived.find("say " + std::string(700, 'a')), fragment = arrived.find(std::string(768, 'u')),
                 second = arrived.find("say " + std::string(600, 'b'));
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(fragment, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, fragment);
    EXPECT_LT(fragment, second);
    Console("stopul");
    EXPECT_EQ(cl_static.upload_data, nullptr);
}

// A hostile ZW server's slots, entity numbers and sizes, through the client's framing and parser: what names no player
// or entity, or carries more than it says, is passed over whole or ends the connection. Each message ends with a stat,
// to show how much of it was read.
TEST_F(Connection, AZWServersBadNumbersAreRefusedOrPassedOverWhole)
{
    const std::string player_fields = Short(0) + Short(8) + Short(16) + Short(24) + Byte(3);
    const std::string chunk(0x8000, static_cast<char>(zw_svc_killedmonster)); // the file's bytes, were they opcodes
    const struct {
        std::string message, error;
    } cases[] = {
        {Byte(zw_svc_playerinfo) + Byte(ZW_MAX_CLIENTS - 1) + player_fields, ""},
        {Byte(zw_svc_playerinfo) + Byte(ZW_MAX_CLIENTS) + player_fields, ""},
        {Byte(zw_svc_playerinfo) + Byte(255) + player_fields, ""},
        {Byte(zw_svc_updateuserinfo) + Byte(ZW_MAX_CLIENTS) + Long(5) + String("\\name\\Mallory"), ""},
        {Byte(zw_svc_setinfo) + Byte(255) + String("name") + String("Mallory"), ""},
        {Byte(zw_svc_download) + Short(-0x8000) + Byte(10) + chunk, ""},
        {Byte(zw_svc_sound) + Short(1023 << 3) + Byte(255) + Short(0) + Short(0) + Short(0), ""},
        {Byte(zw_svc_updateping) + Byte(ZW_MAX_CLIENTS) + Short(5), "svc_updateping >= cl.maxclients"},
        {Byte(zw_svc_muzzleflash) + Short(-1), "svc_muzzleflash >= MAX_EDICTS"},
    };
    for (uint32_t sequence = 1; const auto& c : cases) {
        if (!cl_static.server_connection) {
            accepted("j");
            sequence = 1;
        }
        enter_level(ZW_MAX_CLIENTS);
        CL_ExpandEntities(MAX_EDICTS - 1);
        cl.stats[STAT_SECRETS] = cl.stats[STAT_MONSTERS] = 0;
        const std::string marker = Byte(zw_svc_updatestat) + Byte(STAT_SECRETS) + Byte(1);
        const std::string error = HostErrorOf([&] { server.send(FromZWServer(sequence++, c.message + marker)); });
        EXPECT_THAT(error, HasSubstr(c.error)) << c.message.substr(0, 8);
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        EXPECT_EQ(cl.stats[STAT_SECRETS], c.error.empty()) << c.message.substr(0, 8);
        EXPECT_EQ(cl.stats[STAT_MONSTERS], 0);
        EXPECT_EQ(cl_static.server_connection != nullptr, c.error.empty());
        for (int entity = ZW_MAX_CLIENTS + 1; entity < MAX_EDICTS; entity++)
            ASSERT_FALSE(cl.entities_in_use[entity]) << entity;
        EXPECT_EQ(cl.entities_in_use[ZW_MAX_CLIENTS], &c == cases) << "only the last player's update is taken";
    }
}

// Two clients started in the same second seed the game's generator alike. A ZW server tells the clients behind one
// address apart by this key alone, so theirs must differ all the same.
TEST(ZPort, TwoClientsSeededAlikeDrawDifferentKeys)
{
    std::set<int> keys;
    for (int client = 0; client < 4; client++) {
        Random_Seed(1767225600);
        const int key = CL_RandomZPort();
        EXPECT_GE(key, 0);
        EXPECT_LE(key, 65535);
        keys.insert(key);
    }
    EXPECT_GT(keys.size(), 1u);
}

} // namespace
