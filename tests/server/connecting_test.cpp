// What the server answers to peers that ask for a challenge and to join, on either protocol of connecting.
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/text/string.h"
#include "net/browser/list.h"
#include "net/browser/masters.h"
#include "net/net.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/address.h"
#include "net/transport/connection.h"
#include "net/transport/peers.h"
#include "net/transport/socket.h"
#include "server/receive/packets.h"
#include "server/send/datagram.h"
#include "server/server.h"
#include "server_support/level.h"
#include "support/console.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A socket of its own on a loopback host; hosts 127.0.0.2 and on are hosts apart from the server's.
class peer_t {
public:
    explicit peer_t(const char* host = "127.0.0.1")
        : socket(VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress(host, 0))),
          address(VQNET_SocketGetAddress(socket))
    {
    }
    ~peer_t() { VQNET_CloseSocket(socket); }

    // What came within a moment, less the four bytes of 0xFF of a connectionless reply; empty when nothing came.
    std::string receive()
    {
        std::vector<uint8_t> buffer(65536);
        vqnetaddress_t from;
        for (int attempt = 0; attempt < 50; attempt++) {
            if (const int length = VQNET_Read(socket, buffer, from); length > 0) {
                std::string datagram(AsText(buffer).substr(0, length));
                return datagram.starts_with(CONNECTIONLESS_PREFIX) ? datagram.substr(4) : datagram;
            }
            Sys_Sleep(1000);
        }
        return {};
    }

    vqnetsocket_t socket;
    vqnetaddress_t address;
};

class Connecting : public test::level_test_t {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start("", 4));
        // Past every block of a host that an earlier test left.
        host_realtime += 1000;
    }

    void TearDown() override
    {
        level_test_t::TearDown();
        VQNET_CloseSocket(server_socket);
    }

    // Hands the server a datagram from `peer` as its socket would have read it, and gives the answer.
    std::string Ask(peer_t& peer, std::string_view payload)
    {
        net_packet_t packet;
        packet.socket = server_socket;
        packet.from = peer.address;
        packet.size = payload.size();
        std::memcpy(packet.data, payload.data(), payload.size());
        NetConn_ServerParsePacket(packet);
        return peer.receive();
    }
    std::string AskText(peer_t& peer, std::string_view text)
    {
        return Ask(peer, std::string(CONNECTIONLESS_PREFIX).append(text));
    }

    // A control packet of the older protocol: its header, the code and what `fields` writes.
    static std::string Control(int code, const std::function<void(sz_buffer_t&)>& fields)
    {
        fixed_buffer_t<256> body;
        MSG_WriteByte(body, code);
        fields(body);
        const uint32_t header = NETHDR_CTL | (body.cursize + 4);
        std::string packet = {static_cast<char>(header >> 24), static_cast<char>(header >> 16 & 0xFF),
                              static_cast<char>(header >> 8 & 0xFF), static_cast<char>(header & 0xFF)};
        return packet.append(AsText(body.bytes()));
    }

    // A level of the oldest protocol, which the clients of the control packets speak.
    static void SpeakTheOldestProtocol()
    {
        Cvar_SetQuick(sv_protocolname, Protocol_NameForEnum(PROTOCOL_ZORVA));
        ASSERT_TRUE(SpawnServer("box"));
        Cvar_SetQuick(sv_protocolname, sv_protocolname.default_string);
    }

    // The challenge that the server gave.
    std::string Challenge(peer_t& peer)
    {
        const std::string answer = AskText(peer, "getchallenge");
        EXPECT_THAT(answer, StartsWith("challenge "));
        return answer.substr(std::min(answer.size(), std::strlen("challenge ")));
    }

    std::string Connect(peer_t& peer, std::string_view challenge, std::string_view protocol = "grimhollow 3")
    {
        return AskText(peer, COM_Format(R"(connect\protocol\%.*s\challenge\%.*s\name\someone)",
                                        static_cast<int>(protocol.size()), protocol.data(),
                                        static_cast<int>(challenge.size()), challenge.data()));
    }

    static int Active()
    {
        return static_cast<int>(
            std::ranges::count_if(sv_static.clients, [](const sv_client_t& c) { return c.active; }));
    }

    vqnetsocket_t server_socket = VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress("127.0.0.1", 0));
};

// A challenge is the same for as long as the peer asks for it again, and only its own host and port may answer it.
TEST_F(Connecting, AConnectNeedsThePeersOwnChallengeAndTheGamesProtocol)
{
    peer_t peer, same_host_other_port;
    const std::string challenge = Challenge(peer);
    ASSERT_EQ(challenge.size(), 11u);
    for (const char c : challenge) {
        EXPECT_TRUE(c >= 33 && c <= 126 && !std::strchr("\\\"%/;", c)) << challenge;
    }
    EXPECT_EQ(Challenge(peer), challenge);

    EXPECT_EQ(Connect(peer, "not it"), "");
    EXPECT_EQ(Connect(same_host_other_port, challenge), "");
    EXPECT_EQ(AskText(peer, R"(connect\challenge\)" + challenge), "reject Wrong game protocol.");
    EXPECT_EQ(Connect(peer, challenge, "grimhollow 2"), "reject Wrong game protocol.");
    EXPECT_EQ(Active(), 0);

    EXPECT_EQ(Connect(peer, challenge), "accept");
    ASSERT_EQ(Active(), 1);
    EXPECT_EQ(sv_static.clients[0].connection->peer_address, peer.address);
    EXPECT_TRUE(sv_static.clients[0].connection->address_proven);
}

// A level is hosted in the protocol asked for when the server can write it; a name it knows only as a client's, like
// one it does not know at all, is refused with a line before the level starts, and the level runs in the oldest
// protocol rather than end at the first message sent.
TEST_F(Connecting, ALevelIsHostedOnlyInAProtocolTheServerCanSend)
{
    const struct {
        const char* name;
        protocolversion_t hosted;
        const char* printed;
    } cases[] = {
        {"kv5", PROTOCOL_KV5, ""},
        {"ZW", PROTOCOL_ZORVA, "sv_protocolname \"ZW\" can be joined but not hosted; using ZORVA\n"},
        {"KV8", PROTOCOL_ZORVA, "Unknown sv_protocolname \"KV8\", valid values are:\n"},
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(sv_protocolname, c.name);
        EXPECT_THAT(test::Printed([] { ASSERT_TRUE(SpawnServer("box")); }), HasSubstr(c.printed)) << c.name;
        EXPECT_EQ(sv.protocol, c.hosted) << c.name;
        const sv_vm_scope_t scope;
        EXPECT_NO_THROW(SV_SendClientMessages()) << c.name;
    }
    Cvar_SetQuick(sv_protocolname, sv_protocolname.default_string);
}

// A game that is not heard on its connection yet asks again until an accept comes; each try gets one, and the one
// slot stays its own.
TEST_F(Connecting, ARepeatedConnectIsAcceptedAgainOnTheSameSlot)
{
    peer_t peer;
    EXPECT_EQ(Connect(peer, Challenge(peer)), "accept");
    EXPECT_EQ(Connect(peer, Challenge(peer)), "accept");
    EXPECT_EQ(Active(), 1);
}

// A connect that someone saw on the way, sent again once the player is in, and a control connect, which anyone may
// send in his name, leave the player's connection as it is.
TEST_F(Connecting, AConnectInAPlayersNameLeavesHisConnectionAlone)
{
    SpeakTheOldestProtocol();
    peer_t peer;
    const std::string connect = COM_Format(R"(connect\protocol\grimhollow 3\challenge\%s)", Challenge(peer).c_str());
    EXPECT_EQ(AskText(peer, connect), "accept");
    ASSERT_EQ(Active(), 1);
    // What a connection begun afresh would not have.
    sv_static.clients[0].connection->heard_from_peer = true;
    sv_static.clients[0].connection->receive_sequence = 7;

    host_realtime += net_connectfloodblockingtimeout.value + 1;
    EXPECT_EQ(AskText(peer, connect), "");
    const std::string control = Control(CCREQ_CONNECT, [](sz_buffer_t& body) {
        MSG_WriteString(body, NET_CONTROL_GAME);
        MSG_WriteByte(body, NET_PROTOCOL_VERSION);
    });
    EXPECT_EQ(static_cast<uint8_t>(Ask(peer, control).at(4)), CCREP_ACCEPT);
    ASSERT_EQ(Active(), 1);
    EXPECT_EQ(sv_static.clients[0].connection->receive_sequence, 7u);
}

// Every host may fill a share of the slots that are signing on, and a host that tries again at once is held off.
// When the slots are all taken the peer is told so.
TEST_F(Connecting, HostsAreHeldToTheirShareOfTheSlotsAndAFullServerSaysSo)
{
    const double past_the_block = net_connectfloodblockingtimeout.value + 1;
    peer_t first("127.0.0.2"), second_port("127.0.0.2"), third_port("127.0.0.2");
    EXPECT_EQ(Connect(first, Challenge(first)), "accept");
    host_realtime += past_the_block;
    EXPECT_EQ(Connect(second_port, Challenge(second_port)), "") << "the host's share is signing on";
    SV_FindClient(first.address)->spawned = true;
    EXPECT_EQ(Connect(second_port, Challenge(second_port)), "accept");
    SV_FindClient(second_port.address)->spawned = true;
    EXPECT_EQ(Connect(third_port, Challenge(third_port)), "") << "too soon after the host's last";
    EXPECT_EQ(Active(), 2);

    peer_t hosts[] = {peer_t("127.0.0.3"), peer_t("127.0.0.4")};
    for (peer_t& host : hosts)
        EXPECT_EQ(Connect(host, Challenge(host)), "accept");
    EXPECT_EQ(Active(), 4);
    peer_t late("127.0.0.6");
    EXPECT_EQ(Connect(late, Challenge(late)), "reject Server is full.");
}

// The older protocol: a connect names the game and its version, and the accept carries the port to speak to.
TEST_F(Connecting, AControlConnectNamesTheGameAndItsVersion)
{
    const auto control = [](std::string_view game, int version) {
        return Control(CCREQ_CONNECT, [&](sz_buffer_t& body) {
            MSG_WriteString(body, game);
            MSG_WriteByte(body, version);
        });
    };
    SpeakTheOldestProtocol();

    peer_t peer;
    const std::string rejected = Ask(peer, control("ELSEWHERE", NET_PROTOCOL_VERSION));
    ASSERT_GE(rejected.size(), 5u);
    EXPECT_EQ(static_cast<uint8_t>(rejected[4]), CCREP_REJECT);
    EXPECT_EQ(rejected.substr(5), std::string("Incompatible version.\n") + '\0');
    EXPECT_EQ(Active(), 0);

    const std::string accepted = Ask(peer, control(NET_CONTROL_GAME, NET_PROTOCOL_VERSION));
    ASSERT_EQ(accepted.size(), 9u);
    EXPECT_EQ(static_cast<uint8_t>(accepted[4]), CCREP_ACCEPT);
    const int port = static_cast<uint8_t>(accepted[5]) | static_cast<uint8_t>(accepted[6]) << 8;
    EXPECT_EQ(port, VQNET_SocketGetAddress(server_socket).port);
    ASSERT_EQ(Active(), 1);
    EXPECT_FALSE(sv_static.clients[0].connection->address_proven);
}

// A control connect proves nothing of its sender, and the refusal is several times the size of the shortest request:
// a stranger could have a host he names sent refusals without end. They come within that host's budget of replies.
TEST_F(Connecting, ControlRefusalsComeWithinTheHostsBudget)
{
    SpeakTheOldestProtocol();
    peer_t victim("127.0.0.7");
    const std::string shortest = Control(CCREQ_CONNECT, [](sz_buffer_t&) {});
    int refusals = 0;
    for (int i = 0; i < 30; i++)
        refusals += !Ask(victim, shortest).empty();
    EXPECT_GT(refusals, 0);
    EXPECT_LE(refusals, 10);
}

// Fills the next free slots with players of these names: bots, or players on connections of their own.
void AddPlayers(std::span<const std::string> names, bool bots)
{
    const sv_vm_scope_t scope;
    for (const std::string& name : names) {
        const auto slot = std::ranges::find_if(sv_static.clients, [](const sv_client_t& c) { return !c.active; });
        ASSERT_NE(slot, sv_static.clients.end());
        SV_ConnectClient(*slot, bots ? nullptr : NetConn_Open(net_side_t::server, {}, {}));
        slot->name = player_name_t(name);
    }
}

// A status reply names the level and counts its players and bots, a line for each in slot order; it echoes the
// challenge of either request, less what would end its value or line, and leaves out the players when their lines
// would not fit one packet. A name keeps none of the quotes, backslashes and line ends that would let it end its line
// and write more (a program names its bots as it likes).
TEST_F(Connecting, AStatusReplyListsThePlayersWhileTheyFitAPacket)
{
    SV_SetMaxClients(64);
    ASSERT_TRUE(SpawnServer("box"));
    AddPlayers(std::array<std::string, 1>{R"(Jo"e\x)"}, false);
    AddPlayers(std::array<std::string, 2>{"Bot", "Ot\"h\ner\r"}, true);
    sv_static.clients[0].ping = 0.0123f;
    sv_static.clients[1].frags = 7;
    sv_static.clients[2].frags = -2;

    peer_t peer;
    const std::string info = COM_Format(R"(\gameversion\%d\sv_maxclients\64\clients\3\bots\2\mapname\box\hostname\%s)",
                                        gameversion.integer, hostname.string.c_str());
    const std::string status = AskText(peer, "getstatus 1234");
    EXPECT_THAT(status, StartsWith("statusResponse\n\\gamename\\"));
    EXPECT_THAT(status, testing::HasSubstr(info));
    EXPECT_THAT(status, testing::EndsWith("\\protocol\\3\\challenge\\1234\n"
                                          "0 12 \"Joex\"\n"
                                          "7 0 \"Bot\"\n"
                                          "-2 0 \"Other\"\n"));

    const struct {
        const char *request, *ending;
    } infos[] = {
        {"getinfo", "\\protocol\\3"},
        {"getinfo ", "\\protocol\\3"},
        {"getinfo abc", "\\protocol\\3\\challenge\\abc"},
        // Echoed whole, a challenge would add keys and lines to a reply that a stranger has sent to another host.
        {"getinfo a\\hostname\\x\ny", "\\protocol\\3\\challenge\\ahostnamexy"},
        {"getstatus", "\\protocol\\3\n0 12 \"Joex\"\n7 0 \"Bot\"\n-2 0 \"Other\"\n"},
    };
    for (const auto& c : infos) {
        host_realtime += 10; // past the block of a host that floods with queries
        const std::string answer = AskText(peer, c.request);
        EXPECT_THAT(answer, StartsWith(Contains(c.request, "status") ? "statusResponse\n" : "infoResponse\n"))
            << c.request;
        EXPECT_THAT(answer, testing::EndsWith(c.ending)) << c.request;
    }
    // A challenge long enough that even the info does not fit one packet has no reply.
    host_realtime += 10;
    EXPECT_EQ(AskText(peer, "getinfo " + std::string(1300, 'c')), "");

    // 61 lines of 70 characters and more, past the 1,400 bytes of a packet.
    std::vector<std::string> names;
    for (int i = 0; i < 58; i++)
        names.push_back(COM_Format("%02d", i) + std::string(61, 'n'));
    AddPlayers(names, true);
    host_realtime += 10;
    const std::string cut = AskText(peer, "getstatus 99");
    host_realtime += 10;
    EXPECT_EQ(cut, AskText(peer, "getinfo 99") + "\n");
    EXPECT_THAT(cut, testing::HasSubstr("\\clients\\61\\bots\\60\\"));
}

// The older protocol's queries: the server's own summary for its game only, a player counted among the active slots,
// and the announced settings one after another, each from the name of the one before.
TEST_F(Connecting, ControlQueriesDescribeTheServerItsPlayersAndItsRules)
{
    SpeakTheOldestProtocol();
    AddPlayers(std::array<std::string, 1>{"Ann"}, false);
    AddPlayers(std::array<std::string, 1>{"Bot"}, true);
    sv_static.clients[1].colors = 0x4D;
    sv_static.clients[1].frags = 12;
    sv_static.clients[1].connectedat = host_realtime - 30;

    peer_t peer;
    const auto ask = [&](int code, const std::function<void(sz_buffer_t&)>& fields) {
        host_realtime += 10; // past the block of a host that floods with queries
        return Ask(peer, Control(code, fields));
    };
    const auto reply = [](const std::string& datagram) {
        return MSG_BeginReading(AsBytes(std::string_view(datagram).substr(std::min<size_t>(4, datagram.size()))));
    };

    EXPECT_EQ(ask(CCREQ_SERVER_INFO, [](sz_buffer_t& out) { MSG_WriteString(out, "ELSEWHERE"); }), "");
    const std::string server = ask(CCREQ_SERVER_INFO, [](sz_buffer_t& out) { MSG_WriteString(out, "ZORVA"); });
    msg_reader_t in = reply(server);
    EXPECT_EQ(MSG_ReadByte(in), CCREP_SERVER_INFO);
    EXPECT_EQ(std::string(MSG_ReadString(in)),
              std::string(VQNET_AddressToString(VQNET_SocketGetAddress(server_socket)).view()));
    EXPECT_EQ(std::string(MSG_ReadString(in)), std::string(hostname.string.c_str()));
    EXPECT_EQ(std::string(MSG_ReadString(in)), "box");
    EXPECT_EQ(MSG_ReadByte(in), 2);
    EXPECT_EQ(MSG_ReadByte(in), 4);
    EXPECT_EQ(MSG_ReadByte(in), 3);
    EXPECT_TRUE(in.at_end() && !in.badread);

    const std::string player = ask(CCREQ_PLAYER_INFO, [](sz_buffer_t& out) { MSG_WriteByte(out, 1); });
    in = reply(player);
    EXPECT_EQ(MSG_ReadByte(in), CCREP_PLAYER_INFO);
    EXPECT_EQ(MSG_ReadByte(in), 1);
    EXPECT_EQ(std::string(MSG_ReadString(in)), "Bot");
    EXPECT_EQ(MSG_ReadLong(in), 0x4D);
    EXPECT_EQ(MSG_ReadLong(in), 12);
    EXPECT_EQ(MSG_ReadLong(in), static_cast<int>(host_realtime - sv_static.clients[1].connectedat)); // seconds
    EXPECT_EQ(std::string(MSG_ReadString(in)), "botclient");
    EXPECT_TRUE(in.at_end() && !in.badread);
    EXPECT_EQ(ask(CCREQ_PLAYER_INFO, [](sz_buffer_t& out) { MSG_WriteByte(out, 2); }), "");

    // Every setting that is announced to the players comes once, in the order of the list, and then the end.
    std::vector<std::string> rules;
    std::string previous;
    for (int count = 0; count < 1000; count++) {
        const std::string rule_reply = ask(CCREQ_RULE_INFO, [&](sz_buffer_t& out) { MSG_WriteString(out, previous); });
        in = reply(rule_reply);
        ASSERT_EQ(MSG_ReadByte(in), CCREP_RULE_INFO);
        if (in.at_end())
            break;
        previous = std::string(MSG_ReadString(in));
        const cvar_t* rule = Cvar_FindVar(previous);
        ASSERT_TRUE(rule) << previous;
        EXPECT_TRUE(rule->flags & CVAR_NOTIFY) << previous;
        EXPECT_EQ(std::string(MSG_ReadString(in)), std::string_view(Cvar_ShownValue(*rule))) << previous;
        rules.push_back(previous);
    }
    std::vector<std::string> announced;
    for (const cvar_t* var = Cvar_FindVarAfter("", CVAR_NOTIFY); var; var = Cvar_FindVarAfter(var->name, CVAR_NOTIFY))
        announced.emplace_back(var->name);
    EXPECT_EQ(rules, announced);
    EXPECT_FALSE(rules.empty());
}

} // namespace
