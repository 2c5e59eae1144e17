// A server facing the whole network: whatever strangers send, its players play on.
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "remote_peer.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <random>
#include <unistd.h>

namespace {

constexpr int FLOOD_COUNT = 100000;

using namespace std::string_literals;
using testing::HasSubstr;

// Datagrams that a server knows the shape of, for the mutations to start from.
const std::string TEMPLATES[] = {
    "\xff\xff\xff\xffgetinfo abc"s,
    "\xff\xff\xff\xffgetstatus"s,
    "\xff\xff\xff\xffgetchallenge"s,
    "\xff\xff\xff\xff"
    "connect\\protocol\\grimhollow 3\\challenge\\123\\name\\x"s,
    "\xff\xff\xff\xffrcon guess status"s,
    "\xff\xff\xff\xffsrcon HMAC-MD4 CHALLENGE 0123456789abcdef0123456789abcdef status"s,
    "\x80\x00\x00\x0c\x01ZORVA\x00\x03"s,
    "\x80\x00\x00\x06\x02\x00"s,
    "\x00\x09\x00\x00\x00\x00\x00\x01\x01"s,
    "\x00\x0e\x00\x00\x80\x00\x00\x00\x04say x\x00"s,
};

std::string Mutated(std::mt19937& random)
{
    std::string datagram;
    if (random() % 4 == 0) {
        datagram.resize(random() % 1400);
        for (char& c : datagram)
            c = static_cast<char>(random());
        return datagram;
    }
    datagram = TEMPLATES[random() % std::size(TEMPLATES)];
    for (unsigned changes = 1 + random() % 8; changes-- && !datagram.empty();)
        datagram[random() % datagram.size()] = static_cast<char>(random());
    if (random() % 3 == 0)
        datagram.resize(random() % (datagram.size() + 64), static_cast<char>(random()));
    return datagram;
}

size_t Occurrences(std::string_view text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

TEST(Flood, AHundredThousandStrangeDatagramsLeaveThePlayersInTheGame)
{
    test::server_t server(
        {.arguments = {"+rcon_password", "secret", "+net_connectfloodblockingtimeout", "0", "+map", "start"}});
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");

    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(server.port()))};
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::mt19937 random(7);
    for (int sent = 0; sent < FLOOD_COUNT; sent++) {
        const std::string datagram = Mutated(random);
        sendto(stranger, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        if (sent % 64 == 0)
            usleep(200); // a server's receive buffer is not endless: most must arrive to count
    }

    ann.command("say still here");
    bob.wait_for("\1Ann: still here\n");
    close(stranger);
    const std::string status = server.run("status");
    EXPECT_THAT(status, HasSubstr("Ann"));
    EXPECT_THAT(status, HasSubstr("Bob"));
    EXPECT_EQ(server.output().find("dropped"), std::string::npos);
}

// The sender of a query is not proven: a stranger could name another host, and have the server send that host many
// times what the stranger sent.
TEST(Flood, QueriesInOneHostsNameGetLessBackThanTheyCost)
{
    const struct {
        const char* protocol;
        std::string queries[3];
    } cases[] = {
        {"KV7", {"\xff\xff\xff\xffgetinfo"s, "\xff\xff\xff\xffgetstatus"s, "\xff\xff\xff\xffgetinfo x"s}},
        {"ZORVA", {"\x80\x00\x00\x0b\x02ZORVA\x00"s, "\x80\x00\x00\x06\x03\x00"s, "\x80\x00\x00\x06\x04\x00"s}},
        {"KV7", {"\xff\xff\xff\xffgetchallenge"s, "\xff\xff\xff\xffping"s, "\xff\xff\xff\xffgetchallenge"s}},
    };
    for (const auto& [protocol, queries] : cases) {
        SCOPED_TRACE(protocol + (" " + queries[0].substr(4)));
        test::server_t server({.arguments = {"+sv_protocolname", protocol, "+map", "start"}});
        test::remote_peer_t player(server);
        player.connect();
        const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(server.port()))};
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(stranger, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

        size_t sent = 0, received = 0;
        const auto take_replies = [&] {
            char reply[2048];
            for (ssize_t size; (size = recv(stranger, reply, sizeof reply, MSG_DONTWAIT)) > 0;)
                received += sizeof(udphdr) + sizeof(iphdr) + static_cast<size_t>(size);
        };
        for (int i = 0; i < 1000; i++) {
            const std::string& query = queries[i % std::size(queries)];
            sent += sizeof(udphdr) + sizeof(iphdr) + query.size();
            send(stranger, query.data(), query.size(), 0);
            usleep(100);
            take_replies();
        }
        usleep(200000);
        take_replies();
        close(stranger);
        EXPECT_GT(received, 0u);
        EXPECT_LT(received, sent);
        EXPECT_THAT(test::remote_peer_t(server).ask("getinfo"), HasSubstr("infoResponse"))
            << "the host is answered again once it has waited";
    }
}

// An old request to connect proves nothing of its sender either: the server would send the host it names the greeting
// again every second until the connection timed out, many times what the request cost.
TEST(Flood, AnOldRequestToConnectInAnotherHostsNameIsSentTheGreetingOnce)
{
    test::server_t server({.arguments = {"+sv_protocolname", "ZORVA", "+map", "start"}});
    const int stranger = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{.sin_family = AF_INET, .sin_port = htons(static_cast<uint16_t>(server.port()))};
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stranger, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string request = "\x80\x00\x00\x0c\x01ZORVA\x00\x03"s;
    send(stranger, request.data(), request.size(), 0);

    int accepts = 0, fragments = 0;
    const auto take_replies = [&] {
        unsigned char reply[2048];
        for (ssize_t size; (size = recv(stranger, reply, sizeof reply, MSG_DONTWAIT)) >= 8;) {
            accepts += reply[0] == 0x80 && reply[4] == CCREP_ACCEPT;
            fragments += (reply[1] & 0x01) != 0; // NETHDR_RELIABLE
        }
    };
    // From the first answer, however long a busy server takes to give it, long enough for the fragment to have been
    // repeated three times.
    EXPECT_TRUE(test::KeepTrying([&] {
        usleep(10000);
        take_replies();
        return accepts > 0;
    }));
    for (int tenths = 0; tenths < 35; tenths++) {
        usleep(100000);
        take_replies();
    }
    close(stranger);
    EXPECT_EQ(accepts, 1);
    EXPECT_EQ(fragments, 1);
}

// A packet may hold thousands of chat lines or commands, each of which would otherwise be a line of the console and
// of its log.
TEST(Flood, APlayerFillsTheConsoleOnlySoFast)
{
    test::server_t server({.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}});
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");
    fixed_buffer_t<16000> flood;
    for (int i = 0; i < 200; i++) {
        for (const char* line : {"say spam", "frobnicate", "spawn", "say a\nb", "download maps/start.bsp"}) {
            MSG_WriteByte(flood, clc_stringcmd);
            MSG_WriteString(flood, line);
        }
    }
    // So would each move that points at no entity, whatever "developer" says: a server's terminal and log have its
    // developer lines too.
    fixed_buffer_t<16000> moves;
    for (int i = 0; i < 200; i++)
        Protocol_WriteMove(moves, {.cursor_entitynumber = -1, .time = 0.001 * i}, PROTOCOL_KV7);
    ann.send_unreliable(moves.bytes());
    ann.send_unreliable(flood.bytes());
    bob.wait_for("\1Ann: spam\n");

    // The other players hear every line; the console has one again once a second has passed.
    bool printed_again = false;
    for (int tries = 0; tries < 1000 && !printed_again; tries++) {
        ann.command("say done");
        bob.wait_for("\1Ann: done\n");
        printed_again = server.process.wait_for("Ann: done", 0.01).has_value();
    }
    EXPECT_TRUE(printed_again);
    const std::string printed = server.output();
    size_t lines = 0;
    for (const char* line : {"Ann: spam", "tried to frobnicate", "Spawn not valid", "invalid stringcmd",
                             "bad cursor_entitynumber", "Downloading maps/start.bsp", "aborted by Ann"})
        lines += Occurrences(printed, line);
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 12u);
    EXPECT_THAT(printed, testing::ContainsRegex("[0-9]+ more lines from Ann were left out\nAnn: done"));
}

// The count of what was left out would otherwise wait for a line that never comes, and the console would show the
// player dropped after his tenth line, as if the rest had never arrived.
TEST(Flood, APlayerWhoLeavesAfterAFloodHasWhatWasLeftOutCounted)
{
    test::server_t server({.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}});
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");
    fixed_buffer_t<1400> lines;
    for (int i = 0; i < 30; i++) {
        MSG_WriteByte(lines, clc_stringcmd);
        MSG_WriteString(lines, COM_Format("say line%i", i));
    }
    ann.send_unreliable(lines.bytes());
    bob.wait_for("\1Ann: line29\n");
    ann.leave();
    server.process.wait_for("Client \"Ann\" dropped");
    EXPECT_THAT(server.output(), HasSubstr("Ann: line9\n20 more lines from Ann were left out\nClient \"Ann\" dropped"));
}

// Each line that a player says goes to everyone's reliable stream, which carries about a kilobyte a round trip. A
// player who says hundreds of lines at once would otherwise put them all ahead of what the game has for the others.
TEST(Flood, APlayersChatFloodWaitsNotAheadOfTheOthersMessages)
{
    test::server_t server({.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}});
    test::remote_peer_t ann(server), bob(server);
    ann.join("Ann");
    bob.join("Bob");
    for (int packet = 0; packet < 40; packet++) {
        fixed_buffer_t<1400> lines;
        while (lines.room() > 80) {
            MSG_WriteByte(lines, clc_stringcmd);
            MSG_WriteString(lines, "say spam spam spam spam spam spam spam spam spam spam spam spam spam");
        }
        ann.send_unreliable(lines.bytes());
    }
    bob.command("ping");
    const std::string before_reply = bob.wait_for("Client ping times");
    const size_t lines = Occurrences(before_reply, "Ann: spam");
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 100u) << "of the 800 that Ann said, what waited ahead of Bob's reply";
}

// A host that asks from port after port and keeps each connection going, but never signs on, would otherwise hold
// every slot. Players behind one address still all get in, one after another.
TEST(ClientFlood, PlayersJoinWhileAnotherHostHoldsConnectionsThatNeverSignOn)
{
    test::server_t server({.arguments = {"+maxplayers", "4", "+net_connectfloodblockingtimeout", "0",
                                         "+net_connecttimeout", "60", "+map", "start"}});
    std::vector<std::unique_ptr<test::remote_peer_t>> flooders;
    int accepted = 0;
    for (int i = 0; i < 4; i++)
        accepted += flooders.emplace_back(std::make_unique<test::remote_peer_t>(server, "127.0.0.2"))->try_connect(2);
    EXPECT_EQ(accepted, 1) << "a quarter of the slots";

    test::client_options_t options;
    options.arguments = {"+_cl_name", "Alder"};
    test::client_t alder(options);
    ASSERT_TRUE(alder.play("connect " + server.address()));
    test::remote_peer_t bob(server);
    bob.join("Bob");
    const std::string status = server.run("status");
    EXPECT_THAT(status, HasSubstr("Alder"));
    EXPECT_THAT(status, HasSubstr("Bob"));
    EXPECT_THAT(status, HasSubstr("3 active"));
    EXPECT_EQ(alder.quit(), 0);
}

} // namespace
