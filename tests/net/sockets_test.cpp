#include "fixture.h"

#include "core/command_line.h"
#include "core/error.h"
#include "net/hooks.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "net/transport/peers.h"
#include "net/transport/socket.h"

#include <arpa/inet.h>
#include <array>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using test::Connectionless;
using test::Console;
using testing::HasSubstr;
using testing::Not;
using Sockets = test::net_test_t;

vqnetaddress_t Address(std::string_view text)
{
    return VQNET_StringToAddress(text, 0).value();
}

TEST_F(Sockets, AddressTexts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"local", "local:7"},
        {"local:27", "local:27"},
        {"192.168.0.1:27500", "192.168.0.1:27500"},
        {"192.168.0.1:0", "192.168.0.1:7"},
        {"10", "10.0.0.0:7"},
        {"255.255.255.255:65535", "255.255.255.255:65535"},
        {"1.2.3.4:65536", ""},
        {"1.2.3.4.5", ""}, // no address, nor a name that the system knows
        {"[localhost]:26000", "127.0.0.1:26000"},
        {"", ""},
        {"1.2.3.4:70000", ""},
        {"[2001:db8::1]:26000", ""},
        {"1.no..such.name", ""},
    };
    for (const auto& c : cases) {
        const vqnetaddress_t address = VQNET_StringToAddress(c.first, 7).value_or(vqnetaddress_t());
        EXPECT_EQ(VQNET_AddressToString(address).view(), c.second) << c.first;
    }
}

TEST_F(Sockets, LoopbackDeliversByPortAfterTheSimulatedDelay)
{
    const vqnetsocket_t a = VQNET_OpenSocket_Connectionless(Address("local"));
    const vqnetsocket_t b = VQNET_OpenSocket_Connectionless(Address("local"));
    EXPECT_FALSE(VQNET_OpenSocket_Connectionless(Address("local:1024")));
    EXPECT_EQ(VQNET_Write(a, AsBytes("x"), Address("127.0.0.1:9")), -1);

    Console("cl_netlocalping 100");
    uint8_t buffer[4];
    vqnetaddress_t from;
    VQNET_Write(a, AsBytes("too long"), Address("local:1025"));
    VQNET_Write(a, AsBytes("hey"), Address("local:1025"));
    host_realtime += 0.04;
    EXPECT_EQ(VQNET_Read(b, buffer, from), 0);
    host_realtime += 0.02;
    EXPECT_EQ(VQNET_Read(a, buffer, from), 0);
    EXPECT_EQ(VQNET_Read(b, buffer, from), -1);
    EXPECT_EQ(VQNET_Read(b, buffer, from), 3);
    EXPECT_EQ(from, Address("local:1024"));
    VQNET_Write(a, AsBytes("full"), Address("local:1025"));
    host_realtime += 0.06;
    EXPECT_EQ(VQNET_Read(b, buffer, from), 4);

    VQNET_CloseSocket(a);
    EXPECT_EQ(VQNET_Write(a, AsBytes("x"), from), -1);
}

TEST_F(Sockets, ServerTakesTheNextPortAndItsReaderSurvivesClosing)
{
    test::udp_peer_t peer;
    Console("port " + std::to_string(peer.address.port));
    NetConn_OpenServerPorts(true);
    peer.from = VQNET_SocketGetAddress(NetConn_ChooseServerSocketForAddress(peer.address));
    EXPECT_GT(peer.from.port, peer.address.port);

    peer.reply(Connectionless("one"));
    peer.reply(Connectionless("two"));
    NetConn_Sleep(5'000'000);
    std::string heard;
    NetConn_ReadPackets(net_side_t::server, [&](net_packet_t& packet) {
        heard += packet.connectionless_text().value();
        NetConn_CloseServerPorts();
        return true;
    });
    EXPECT_EQ(heard, "one");
}

// What the command line names and cannot be read is reported and never stands for the default: a port that is no number
// leaves the port as it was, and an address that is none opens no socket, rather than one on every address.
TEST_F(Sockets, CommandLineAddressesAndPortsThatCannotBeReadAreRefused)
{
    const struct {
        const char *option, *word, *printed, *port_after;
    } ports[] = {
        {"-port", "27001", "setting port cvar to 27001", "27001"},
        {"-udpport", "0", "setting port cvar to 0", "0"},
        {"-port", "abc", "but abc is not a valid port number", "27500"},
        {"-port", "26001x", "but 26001x is not a valid port number", "27500"},
        {"-ipport", "70000", "but 70000 is not a valid port number", "27500"},
        {"-port", "-5", "but -5 is not a valid port number", "27500"},
    };
    for (const auto& c : ports) {
        Console("port 27500");
        const char* const words[] = {"grimhollow", c.option, c.word};
        COM_SetCommandLine(words);
        EXPECT_THAT(test::Printed(NetConn_ReadCommandLine), HasSubstr(c.printed)) << c.word;
        EXPECT_EQ(sv_netport.string, c.port_after) << c.word;
    }

    Console("net_address \"\"");
    const char* const unreadable[] = {"grimhollow", "-ip", "127.0.0.1:70000"};
    COM_SetCommandLine(unreadable);
    EXPECT_THAT(test::Printed(NetConn_ReadCommandLine), HasSubstr("unable to parse the address \"127.0.0.1:70000\""));
    COM_SetCommandLine(std::span(unreadable).first(1));
    ASSERT_EQ(net_address.string, "127.0.0.1:70000");
    Console("port " + std::to_string(test::udp_peer_t().address.port));
    const std::string printed = test::Printed([] { NetConn_OpenServerPorts(true); });
    EXPECT_THAT(printed, HasSubstr("Server unable to parse address 127.0.0.1:70000"));
    EXPECT_THAT(printed, Not(HasSubstr("Server listening")));
    EXPECT_FALSE(NetConn_Sockets(net_side_t::server)[1]);
}

TEST_F(Sockets, AServerPortOutOfRangeIsCorrectedAndOnlyAListenServerHasALoopbackSocket)
{
    const std::pair<const char*, const char*> ports[] = {{"0", "26000"}, {"-3", "26000"}, {"70000", "65535"}};
    for (const auto& [given, used] : ports) {
        Console(std::string("port ") + given);
        EXPECT_THAT(test::Printed([] { NetConn_OpenServerPorts(false); }),
                    HasSubstr(std::string("Server using port ") + used))
            << given;
        EXPECT_EQ(sv_netport.string, used) << given;
        const auto sockets = NetConn_Sockets(net_side_t::server);
        EXPECT_EQ(VQNET_SocketGetAddress(sockets[0]).port, 1) << given;
        EXPECT_FALSE(sockets[1]) << given;
    }

    host_dedicated = true;
    std::string error;
    try {
        NetConn_OpenServerPorts(false);
    } catch (const frame_abort_t& abort) {
        error = abort.message;
    }
    host_dedicated = false;
    EXPECT_THAT(error, HasSubstr("unable to open any ports"));
    EXPECT_FALSE(NetConn_HaveServerPorts());
}

TEST_F(Sockets, ClientPortChangesOnlyWhileDisconnected)
{
    Console("cl_port -5");
    NetConn_UpdateSockets();
    EXPECT_EQ(cl_port.integer, 0);
    const auto before = NetConn_Sockets(net_side_t::client);

    net_hooks.server_address = [] { return std::optional(Address("local:1")); };
    Console("cl_port " + std::to_string(test::udp_peer_t().address.port));
    EXPECT_THAT(test::Printed([] { NetConn_UpdateSockets(); }), HasSubstr("will not take effect until you reconnect"));
    EXPECT_EQ(NetConn_Sockets(net_side_t::client), before);

    net_hooks = {};
    NetConn_UpdateSockets();
    EXPECT_EQ(VQNET_SocketGetAddress(NetConn_Sockets(net_side_t::client)[1]).port, cl_port.integer);
}

// A frame reads what waits on the socket, less what the simulated loss takes. Had a loss ended the reading, the rest
// would wait for later frames: at 40% loss a frame would take two and a half datagrams off the socket on average, and a
// peer that sends faster would leave a queue that puts the game seconds behind it.
TEST_F(Sockets, SimulatedLossLeavesNothingWaitingBehindADroppedDatagram)
{
    NetConn_UpdateSockets();
    const vqnetsocket_t client = NetConn_Sockets(net_side_t::client)[1];
    test::udp_peer_t peer;
    constexpr int SENT = 100;
    for (int i = 0; i < SENT; i++)
        VQNET_Write(peer.socket, AsBytes(Connectionless("x")), VQNET_SocketGetAddress(client));
    NetConn_Sleep(5'000'000);

    Console("cl_netpacketloss_receive 50");
    int read = 0;
    NetConn_ReadPackets(net_side_t::client, [&](net_packet_t&) { return ++read > 0; });
    EXPECT_GT(read, SENT / 4);
    EXPECT_LT(read, SENT * 3 / 4);

    Console("cl_netpacketloss_receive 0");
    int waiting = 0;
    NetConn_ReadPackets(net_side_t::client, [&](net_packet_t&) { return ++waiting > 0; });
    EXPECT_EQ(waiting, 0);
}

TEST_F(Sockets, PacketCommandControlRequestsAndTheLog)
{
    test::udp_peer_t peer;
    NetConn_SendLogPacket(peer.name() + " " + peer.name(), "line");
    EXPECT_EQ(peer.receive() + peer.receive(), "lineline");

    NetConn_UpdateSockets();
    Console("packet " + peer.name() + R"( a\tb\0\q\n)");
    EXPECT_EQ(peer.receive(), Connectionless(std::string("a\tb\0\\q\n", 7)));
    NetConn_WriteControlRequest(NetConn_ChooseSocketForAddress(peer.address), CCREQ_CONNECT, peer.address);
    EXPECT_EQ(peer.receive(), test::FromHex("80 00 00 0c 01 5a 4f 52 56 41 00 03"));
}

TEST_F(Sockets, ChallengesBelongToOneHostAndPortUntilTheyAreTheOldest)
{
    const vqnetaddress_t peer = Address("1.2.3.4:5");
    const challenge_text_t challenge = NetConn_IssueChallenge(peer);
    EXPECT_THAT(challenge.c_str(), testing::MatchesRegex("[^\\\"%/; ]{11}"));
    EXPECT_EQ(NetConn_IssueChallenge(peer), challenge);
    EXPECT_FALSE(NetConn_CheckChallenge(Address("1.2.3.4:6"), challenge.view()));

    for (int host = 1; host <= 128; host++) {
        EXPECT_TRUE(NetConn_CheckChallenge(peer, challenge.view()));
        host_realtime++;
        NetConn_IssueChallenge(Address("9.9.9." + std::to_string(host) + ":7"));
    }
    EXPECT_FALSE(NetConn_CheckChallenge(peer, challenge.view()));
}

TEST_F(Sockets, OneHostAskingFromManyPortsKeepsToItsShareOfChallenges)
{
    const vqnetaddress_t player = Address("1.2.3.4:5");
    const challenge_text_t challenge = NetConn_IssueChallenge(player);
    std::vector<std::pair<vqnetaddress_t, challenge_text_t>> asked;
    for (int port = 1; port <= 1000; port++) {
        host_realtime++;
        const vqnetaddress_t stranger = Address("6.6.6.6:" + std::to_string(port));
        asked.emplace_back(stranger, NetConn_IssueChallenge(stranger));
    }
    EXPECT_TRUE(NetConn_CheckChallenge(player, challenge.view()));
    for (size_t i = 0; i < asked.size(); i++)
        EXPECT_EQ(NetConn_CheckChallenge(asked[i].first, asked[i].second.view()), i >= asked.size() - 8) << i;
}

TEST_F(Sockets, AHostIsBlockedForAWhileAfterEachAcceptedConnectOrUntilItsConnectionCloses)
{
    EXPECT_FALSE(NetConn_CheckConnectFlood(Address("1.2.3.4:5")));
    // Asking again every second does not keep a second player of the same host out for good.
    for (int second = 1; second < 5; second++) {
        host_realtime += 1;
        EXPECT_TRUE(NetConn_CheckConnectFlood(Address("1.2.3.4:6"))) << second;
    }
    host_realtime += 1.5;
    EXPECT_FALSE(NetConn_CheckConnectFlood(Address("1.2.3.4:6")));
    EXPECT_TRUE(NetConn_CheckConnectFlood(Address("1.2.3.4:7")));

    netconn_t* connection = NetConn_Open(net_side_t::server, {}, Address("1.2.3.4:6"));
    NetConn_Close(connection);
    EXPECT_FALSE(NetConn_CheckConnectFlood(Address("1.2.3.4:7")));
}

int Answered(std::string_view peer, int queries)
{
    int count = 0;
    for (int i = 0; i < queries; i++)
        count += !NetConn_CheckQueryFlood(Address(peer));
    return count;
}

TEST_F(Sockets, EachHostEarnsItsRepliesToQueriesBackOverTime)
{
    const auto answered = Answered;
    EXPECT_EQ(answered("1.2.3.4:5", 100), 10);
    EXPECT_EQ(answered("1.2.3.4:6", 1), 0) << "another port of the same host";
    EXPECT_EQ(answered("5.6.7.8:5", 100), 10);
    host_realtime += 0.25;
    EXPECT_EQ(answered("1.2.3.4:5", 100), 2);
    host_realtime += 60;
    EXPECT_EQ(answered("1.2.3.4:5", 100), 10) << "never more than a burst";
}

// A stranger may send in the names of thousands of hosts, and have each of them sent replies.
TEST_F(Sockets, AHostNamedAgainAfterThousandsOfOthersHasOnlyWhatItHadLeft)
{
    EXPECT_EQ(Answered("9.8.7.6:5", 100), 10);
    for (int i = 0; i < 1000; i++)
        Answered(COM_Format("10.0.%d.%d:5", i / 250, i % 250), 20);
    EXPECT_EQ(Answered("9.8.7.6:5", 100), 0);
    int answered = 0;
    for (int i = 0; i < 100; i++)
        answered += Answered(COM_Format("11.0.0.%d:5", i), 1);
    EXPECT_GT(answered, 50) << "of other hosts asking once, while the flood's hosts have nothing left";
}

TEST_F(Sockets, TheLastSixteenExtendedResponsesAreKept)
{
    for (int i = 0; i < 17; i++)
        NetConn_StoreExtResponse(net_side_t::server, Address("1.2.3.4:5"), std::to_string(i));
    EXPECT_EQ(NetConn_TakeExtResponse(net_side_t::server), "'1.2.3.4:5' 1");
    EXPECT_EQ(NetConn_TakeExtResponse(net_side_t::client), "");
}

} // namespace

// A socket bound to loopback searches the loopback network: nothing of such a search leaves the machine.
TEST(LoopbackSockets, ABroadcastStaysOnThisMachine)
{
    test::StartCore();
    const int listener = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{.sin_family = AF_INET};
    socklen_t length = sizeof any;
    const int on = 1;
    setsockopt(listener, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length);

    const vqnetsocket_t sender = VQNET_OpenSocket_Connectionless(Address("127.0.0.1:0"));
    vqnetaddress_t everyone = Address("255.255.255.255:1");
    everyone.port = ntohs(any.sin_port);
    const uint8_t hello[] = {'h', 'i'};
    EXPECT_EQ(VQNET_Write(sender, hello, everyone), 2);

    pollfd wait{listener, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    // Where it was sent: the loopback network's broadcast, not the one of whatever network the machine is on.
    char received[8], control[64];
    iovec data{received, sizeof received};
    msghdr message{.msg_iov = &data, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
    EXPECT_EQ(recvmsg(listener, &message, 0), 2);
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    ASSERT_TRUE(header && header->cmsg_type == IP_PKTINFO);
    in_pktinfo info;
    std::memcpy(&info, CMSG_DATA(header), sizeof info);
    EXPECT_EQ(ntohl(info.ipi_addr.s_addr), 0x7fffffffu);
    VQNET_CloseSocket(sender);
    close(listener);
}

// A server reads its socket once a tick. What strangers send in between, however much of it, must leave room for what
// its players send in the same time.
// An empty datagram is no sign that nothing waits: one after another must not hold up what comes behind them.
TEST(UdpSockets, EmptyDatagramsAreSkipped)
{
    test::StartCore();
    const vqnetsocket_t server = VQNET_OpenSocket_Connectionless(Address("127.0.0.1:0"));
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(VQNET_SocketGetAddress(server).port)};
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string_view datagram : {"", "", "x"})
        ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(datagram.size()));

    std::array<uint8_t, 8> buffer;
    vqnetaddress_t from;
    EXPECT_EQ(VQNET_Read(server, buffer, from), 1);
    EXPECT_EQ(VQNET_Read(server, buffer, from), 0);
    close(peer);
    VQNET_CloseSocket(server);
}

TEST(UdpSockets, ThousandsOfDatagramsWaitForTheNextRead)
{
    constexpr int DATAGRAMS = 3000;
    std::ifstream limit_file("/proc/sys/net/core/rmem_max");
    int limit = 0;
    if (!(limit_file >> limit) || limit < (4 << 20))
        GTEST_SKIP() << "this system grants a socket no more than " << limit << " bytes for what waits";
    test::StartCore();
    const vqnetsocket_t server = VQNET_OpenSocket_Connectionless(Address("127.0.0.1:0"));
    const vqnetsocket_t stranger = VQNET_OpenSocket_Connectionless(Address("127.0.0.1:0"));
    const uint8_t request[] = {0xFF, 0xFF, 0xFF, 0xFF, 'p', 'i', 'n', 'g'};
    for (int i = 0; i < DATAGRAMS; i++)
        ASSERT_EQ(VQNET_Write(stranger, request, VQNET_SocketGetAddress(server)), 8);

    int read = 0;
    std::array<uint8_t, 64> buffer;
    for (vqnetaddress_t from; VQNET_Read(server, buffer, from) > 0;)
        read++;
    EXPECT_EQ(read, DATAGRAMS);
    VQNET_CloseSocket(server);
    VQNET_CloseSocket(stranger);
}
