#include "fixture.h"

#include "net/transport/connection.h"

#include <random>

namespace {

using test::FromHex;
using testing::ElementsAre;
using datagrams_t = std::vector<std::string>;

std::string BigLong(uint32_t word)
{
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16), static_cast<char>(word >> 8),
            static_cast<char>(word)};
}

std::string LittleLong(uint32_t word)
{
    return {static_cast<char>(word), static_cast<char>(word >> 8), static_cast<char>(word >> 16),
            static_cast<char>(word >> 24)};
}

// One end of a connection, with the test as the wire.
struct end_t {
    protocolversion_t protocol;
    vqnetsocket_t wire = Open();
    netconn_t* connection;

    static vqnetsocket_t Open() { return VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback}); }

    explicit end_t(protocolversion_t protocol, net_side_t side = net_side_t::client)
        : protocol(protocol), connection(NetConn_Open(side, Open(), VQNET_SocketGetAddress(wire)))
    {
    }
    ~end_t() { NetConn_Close(connection); }

    bool send(std::string_view reliable, std::string_view unreliable = {})
    {
        SZ_Write(connection->message, AsBytes(reliable));
        return NetConn_SendUnreliableMessage(*connection, AsBytes(unreliable), protocol, 10000);
    }

    datagrams_t sent() const
    {
        datagrams_t datagrams;
        for (net_packet_t packet; NetConn_Read(wire, packet) > 0;)
            datagrams.emplace_back(AsText(packet.bytes()));
        return datagrams;
    }

    // The message; "" when there is none, and "refused" for a foreign packet.
    std::string receive(std::string_view datagram)
    {
        net_packet_t packet;
        packet.size = datagram.copy(reinterpret_cast<char*>(packet.data), sizeof packet.data);
        const netconn_received_t result = NetConn_ReceivedMessage(*connection, packet, protocol, 30);
        return !result.valid ? "refused" : result.message ? std::string(AsText(result.message->data)) : "";
    }
};

using Connection = test::net_test_t;

TEST_F(Connection, FragmentsLeaveOneAtATimeAndAreRepeated)
{
    end_t end(PROTOCOL_KV7);
    const std::string first = FromHex("00 01 04 08 00 00 00 00") + std::string(1024, 'r');
    end.send(std::string(1025, 'r'), "u");
    EXPECT_THAT(end.sent(), ElementsAre(first, FromHex("00 10 00 09 00 00 00 00 75")));

    host_realtime += 0.9;
    end.send("next");
    end.receive(FromHex("00 02 00 08 00 00 00 07"));
    EXPECT_THAT(end.sent(), ElementsAre());
    host_realtime += 0.2;
    end.send("");
    EXPECT_THAT(end.sent(), ElementsAre(first));

    EXPECT_EQ(end.receive(FromHex("00 03 00 09 00 00 00 00 72")), "refused") << "a fragment with a damaged flag";
    EXPECT_TRUE(end.connection->reliable_in_flight());
    EXPECT_EQ(end.connection->send_message.cursize, 1025);
    end.receive(FromHex("00 02 00 08 00 00 00 00"));
    EXPECT_THAT(end.sent(), ElementsAre(FromHex("00 09 00 09 00 00 00 01 72")));
    end.receive(FromHex("00 02 00 08 00 00 00 01"));
    EXPECT_FALSE(end.connection->reliable_in_flight());
}

// A control packet is a header that gives its own length, then a request of a byte at least.
TEST_F(Connection, AControlPacketIsItsHeaderAndARequest)
{
    const auto payload = [](const std::string& datagram) -> std::optional<size_t> {
        auto packet = std::make_unique<net_packet_t>();
        packet->size = datagram.copy(reinterpret_cast<char*>(packet->data), sizeof packet->data);
        const std::optional<msg_reader_t> control = packet->control_payload();
        return control ? std::optional(control->rest().size()) : std::nullopt;
    };
    EXPECT_EQ(payload(FromHex("80 00 00 06 02 03")), 2u);
    for (const std::string& refused :
         {FromHex("80 00 00 04"), FromHex("80 00 00 07 02 03"), FromHex("00 00 00 06 02 03"), FromHex("80 00 00"),
          FromHex("80 01 00 01") + std::string(0xFFFD, 'x')})
        EXPECT_EQ(payload(refused), std::nullopt) << refused.size();
}

// A connection opened on a request that anyone could have sent in a stranger's name sends that address its message
// once, and repeats it only once the peer has spoken on the connection.
TEST_F(Connection, AFragmentIsRepeatedToAnUnprovenPeerOnlyOnceItHasBeenHeard)
{
    end_t end(PROTOCOL_ZORVA, net_side_t::server);
    end.connection->address_proven = false;
    const std::string greeting = FromHex("00 09 00 0d 00 00 00 00") + "hello";
    end.send("hello");
    EXPECT_THAT(end.sent(), ElementsAre(greeting));
    for (int second = 0; second < 3; second++) {
        host_realtime += 1.1;
        end.send("");
    }
    EXPECT_THAT(end.sent(), ElementsAre());

    end.receive(FromHex("00 10 00 09 00 00 00 00 01"));
    host_realtime += 1.1;
    end.send("");
    EXPECT_THAT(end.sent(), ElementsAre(greeting));
}

// What is written while another message is on its way goes out in the next one, and counts as had only when the peer
// has acknowledged the whole of that.
TEST_F(Connection, AMarkIsDeliveredWithTheWholeOfItsMessage)
{
    end_t end(PROTOCOL_KV7);
    end.send("first");
    const uint32_t mark = NetConn_MarkReliable(*end.connection);
    end.send(std::string(1025, 'g'));
    for (const char* ack : {"00 02 00 08 00 00 00 00", "00 02 00 08 00 00 00 01"}) {
        end.receive(FromHex(ack));
        end.send("");
        EXPECT_FALSE(NetConn_HasDelivered(*end.connection, mark)) << ack;
    }
    end.receive(FromHex("00 02 00 08 00 00 00 02"));
    EXPECT_TRUE(NetConn_HasDelivered(*end.connection, mark));
    const uint32_t next_mark = NetConn_MarkReliable(*end.connection);
    end.receive(FromHex("00 02 00 08 00 00 00 02"));
    EXPECT_FALSE(NetConn_HasDelivered(*end.connection, next_mark))
        << "a repeated acknowledgement delivers nothing more";
    end.receive(FromHex("00 02 00 08 00 00 00 03"));
    EXPECT_FALSE(NetConn_HasDelivered(*end.connection, next_mark)) << "nor does one of a fragment that was never sent";

    end_t zw(PROTOCOL_ZW);
    zw.send("first");
    const uint32_t zw_mark = NetConn_MarkReliable(*zw.connection);
    zw.send("greeting");
    zw.receive(FromHex("01 00 00 00 00 00 00 80"));
    zw.send("");
    EXPECT_FALSE(NetConn_HasDelivered(*zw.connection, zw_mark));
    zw.receive(FromHex("02 00 00 00 01 00 00 00"));
    EXPECT_TRUE(NetConn_HasDelivered(*zw.connection, zw_mark));
}

TEST_F(Connection, StaleAndMalformedPacketsDeliverNothing)
{
    end_t end(PROTOCOL_KV7);
    const std::pair<const char*, const char*> cases[] = {
        {"00 10 00 09 00 00 00 05 61", "a"},       {"00 10 00 09 00 00 00 03 62", ""},
        {"00 10 00 0a 00 00 00 06 63", "refused"}, {"80 10 00 09 00 00 00 06 63", "refused"},
        {"00 00 00 09 00 00 00 06 63", "refused"}, {"00 10 00 04", "refused"},
        {"00 09 00 09 00 00 00 00 64", "d"},       {"00 09 00 09 00 00 00 00 64", ""},
        {"00 10 00 09 7f 00 00 00 65", "e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(end.receive(FromHex(c.first)), c.second) << c.first;
    const std::string ack = FromHex("00 02 00 08 00 00 00 00");
    EXPECT_THAT(end.sent(), ElementsAre(ack, ack));
    EXPECT_EQ(end.connection->incoming_netgraph.lost_packets(), 255);
    EXPECT_EQ(end.connection->timeout, host_realtime + 30);
}

// A bit flipped on the way sends the expected sequence far ahead of the peer's. What follows from the peer is stale at
// first, but taken up again once it is plainly a stream of its own; late and repeated packets between newer ones are
// not.
TEST_F(Connection, TheStreamIsTakenUpAgainAfterASequenceDamagedOnTheWay)
{
    const struct {
        protocolversion_t protocol;
        std::string (*packet)(uint32_t sequence);
    } cases[] = {
        {PROTOCOL_KV7, [](uint32_t sequence) { return FromHex("00 10 00 09") + BigLong(sequence) + "m"; }},
        {PROTOCOL_ZW, [](uint32_t sequence) { return LittleLong(sequence) + FromHex("00 00 00 00") + "m"; }},
    };
    // The sequences that arrive, and what is taken ("m") or dropped (".").
    std::vector<uint32_t> arrivals = {1, 0x01000002};
    std::string taken = "mm"; // a jump ahead is taken at once
    const auto stale = [&](uint32_t from, uint32_t to) {
        for (uint32_t sequence = from; sequence <= to; sequence++)
            arrivals.push_back(sequence), taken += '.';
    };
    stale(2, 9);
    stale(9, 9);
    stale(0x00800000, 0x00800000); // damaged too: the run starts again below it
    stale(10, 17);
    stale(17, 17); // a copy, which neither adds to the run nor ends it
    stale(18, 24);
    arrivals.insert(arrivals.end(), {25, 25, 26});
    taken += "m.m";

    for (const auto& c : cases) {
        end_t end(c.protocol);
        std::string got;
        for (const uint32_t sequence : arrivals)
            got += end.receive(c.packet(sequence)) == "m" ? "m" : ".";
        EXPECT_EQ(got, taken) << static_cast<int>(c.protocol);

        // Late packets that rise but come between newer ones are never taken again.
        std::string late;
        for (uint32_t round = 0; round < 40; round++) {
            late += end.receive(c.packet(round)) == "m" ? "m" : ".";
            if (round % 10 == 9)
                late += end.receive(c.packet(30 + round)) == "m" ? "M" : "!";
        }
        EXPECT_EQ(late, "..........M..........M..........M..........M") << static_cast<int>(c.protocol);
    }
}

// A peer may jump ahead and take its stream up again from below as often as it likes, each time with seventeen packets,
// and each time would be a line of the log: one a second is noted.
TEST_F(Connection, StreamsTakenUpAgainAreNotedAtMostOnceASecond)
{
    const auto packet = [](uint32_t sequence) { return FromHex("00 10 00 09") + BigLong(sequence) + "m"; };
    end_t end(PROTOCOL_KV7, net_side_t::server);
    const auto jumps = [&](int count) {
        int taken = 0;
        for (int round = 0; round < count; round++) {
            const uint32_t base = end.connection->unreliable_receive_sequence;
            end.receive(packet(base + 0x40000000));
            for (uint32_t sequence = base; sequence < base + 16; sequence++)
                taken += end.receive(packet(sequence)) == "m";
        }
        return taken;
    };
    int taken = 0;
    const std::string printed = test::Printed([&] { taken = jumps(5); });
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    host_realtime += 1;
    EXPECT_THAT(test::Printed([&] { jumps(1); }), testing::HasSubstr("packet sequence taken up again"));
}

// A connection that has run long enough sees its peer's count wrap round to 0, which comes after the highest number:
// copies that come late from before the wrap stay stale.
TEST_F(Connection, UnreliableSequencesWrapRoundAndStayInOrder)
{
    const auto packet = [](uint32_t sequence) { return FromHex("00 10 00 09") + BigLong(sequence) + "m"; };
    end_t end(PROTOCOL_KV7);
    end.connection->unreliable_receive_sequence = 0xFFFFFFF0;
    const std::pair<uint32_t, const char*> arrivals[] = {
        {0xFFFFFFFE, "m"}, {0xFFFFFFFF, "m"}, {0xFFFFFFFF, ""}, {0xFFFFFFFE, ""}, {0, "m"},
        {0xFFFFFFF0, ""},  {2, "m"},          {1, ""},          {0xFFFFFFFF, ""},
    };
    for (const auto& [sequence, taken] : arrivals)
        EXPECT_EQ(end.receive(packet(sequence)), taken) << sequence;
    EXPECT_EQ(end.connection->unreliable_receive_sequence, 3u);
    EXPECT_EQ(end.connection->incoming_netgraph.lost_packets(), 14 + 1) << "those before the first, and 1";
}

// A connection begun afresh for a peer that began its side afresh takes the peer's new stream from its first packet:
// what the peer's old side sent before is still on the way, and is not the new stream's, until that comes so far.
TEST_F(Connection, ARestartedConnectionTakesTheNewStreamAndNotTheOldOnesStragglers)
{
    const auto packet = [](uint32_t sequence) { return FromHex("00 10 00 09") + BigLong(sequence) + "m"; };
    end_t end(PROTOCOL_KV7, net_side_t::server);
    for (uint32_t sequence = 500; sequence < 600; sequence++)
        end.receive(packet(sequence));
    NetConn_Restart(end.connection);
    EXPECT_FALSE(end.connection->heard_from_peer);

    // The new stream, with the old one's last packets between.
    const std::pair<uint32_t, std::string> arrivals[] = {
        {600, ""}, {0, "m"}, {601, ""}, {1, "m"}, {3, "m"}, {2, ""}, {599, "m"}, {600, "m"}, {602, "m"},
    };
    for (uint32_t before = 4; const auto& [sequence, taken] : arrivals) {
        // The new stream comes up to where the old one had been.
        if (sequence == 599)
            for (; before < 599; before++)
                end.receive(packet(before));
        EXPECT_EQ(end.receive(packet(sequence)), taken) << sequence;
    }
    EXPECT_TRUE(end.connection->heard_from_peer);
}

TEST_F(Connection, AnOversizedMessageIsDroppedWithItsTail)
{
    end_t end(PROTOCOL_KV7);
    EXPECT_EQ(end.receive(FromHex("00 01 9c 48 00 00 00 00") + std::string(40000, 'x')), "");
    EXPECT_EQ(end.receive(FromHex("00 01 9c 48 00 00 00 01") + std::string(40000, 'x')), "");
    EXPECT_EQ(end.receive(FromHex("00 09 00 0c 00 00 00 02") + "tail"), "");
    EXPECT_EQ(end.receive(FromHex("00 09 00 0c 00 00 00 03") + "good"), "good");
    // One that fills the buffer exactly is whole.
    std::string largest;
    for (uint32_t fragment = 0; fragment < 64; fragment++)
        largest = end.receive(FromHex(fragment < 63 ? "00 01 04 08" : "00 09 04 08") + BigLong(4 + fragment) +
                              std::string(1024, 'w'));
    EXPECT_EQ(largest, std::string(NET_MAXMESSAGE, 'w'));

    EXPECT_TRUE(end.send("", std::string(65527, 'x')));
    EXPECT_FALSE(end.send("", std::string(65528, 'x')));
}

// What is left in a message after it overflowed is no message that was written: none of it, nor the unreliable one
// beside it, may leave.
// Each would be two lines of the console and of its log, as fast as a peer can send them.
TEST_F(Connection, OversizedMessagesAreNotedAtMostOnceASecond)
{
    end_t end(PROTOCOL_KV7, net_side_t::server);
    uint32_t sequence = 0;
    const auto oversized = [&] {
        for (const char* flags : {"00 01 9c 48", "00 09 9c 48"})
            end.receive(FromHex(flags) + BigLong(sequence++) + std::string(40000, 'x'));
    };
    const std::string note = "Reliable message (seq: 1) too big for message buffer!\nDropping the message!\n";
    EXPECT_EQ(test::Printed([&] {
                  for (int i = 0; i < 5; i++)
                      oversized();
              }),
              note);
    host_realtime += 1;
    EXPECT_EQ(test::Printed(oversized), COM_Format("4 more reliable messages from %s were too big and dropped\n"
                                                   "Reliable message (seq: 11) too big for message buffer!\n"
                                                   "Dropping the message!\n",
                                                   end.connection->address.c_str()));
    EXPECT_EQ(end.receive(FromHex("00 09 00 0c") + BigLong(sequence) + "good"), "good");
}

TEST_F(Connection, AnOverflowedReliableMessageIsRefusedWhole)
{
    const std::pair<protocolversion_t, const char*> cases[] = {
        {PROTOCOL_KV7, "NetConn_SendUnreliableMessage: reliable message too big (65540 > 65536)\n"},
        {PROTOCOL_ZW, "NetConn_SendUnreliableMessage: reliable message too big 65540\n"},
    };
    for (const auto& c : cases) {
        end_t end(c.first);
        SZ_Write(end.connection->message, AsBytes(std::string(NET_MAXMESSAGE, 'r')));
        SZ_Write(end.connection->message, AsBytes(std::string_view("tail")));
        bool sent = true;
        EXPECT_THAT(test::Printed([&] { sent = end.send("", "u"); }), testing::HasSubstr(c.second));
        EXPECT_FALSE(sent);
        EXPECT_THAT(end.sent(), ElementsAre()) << c.second;

        NetConn_DiscardOverflowedMessage(*end.connection);
        EXPECT_TRUE(end.send("", "goodbye")) << "what is sent after giving the message up";
        EXPECT_THAT(end.sent(), testing::Not(ElementsAre())) << c.second;
    }

    end_t end(PROTOCOL_KV7);
    EXPECT_TRUE(end.send(std::string(NET_MAXMESSAGE, 'r')));
    EXPECT_EQ(end.sent().at(0).size(), 1032u);
}

TEST_F(Connection, RateLimit)
{
    end_t end(PROTOCOL_KV7);
    end.send("", std::string(1972, 'x'));
    EXPECT_NEAR(end.connection->cleartime - host_realtime, 0.2008 - 0.1, 1e-9);
    EXPECT_FALSE(NetConn_CanSend(*end.connection));
    host_realtime += 0.11;
    EXPECT_TRUE(NetConn_CanSend(*end.connection));

    // After a while with nothing sent, a small message is within the burst, which ends no earlier than now.
    host_realtime += 5;
    end.send("", "x");
    EXPECT_EQ(end.connection->cleartime, host_realtime);
    EXPECT_FALSE(NetConn_CanSend(*end.connection));
}

TEST_F(Connection, ZWFraming)
{
    end_t client(PROTOCOL_ZW);
    client.connection->zw.port = 0x1234;
    EXPECT_EQ(client.receive(FromHex("05 00 00 80 00 00 00 00 61")), "a");
    EXPECT_EQ(client.receive(FromHex("05 00 00 80 00 00 00 00 61")), "refused");
    client.send("r", "u");
    client.send("", std::string(1391, 'u'));
    client.send("", std::string(1390, 'u'));
    EXPECT_THAT(client.sent(),
                ElementsAre(FromHex("00 00 00 80 05 00 00 80 34 12 72 75"), FromHex("01 00 00 00 05 00 00 80 34 12"),
                            FromHex("02 00 00 00 05 00 00 80 34 12") + std::string(1390, 'u')));

    EXPECT_TRUE(end_t(PROTOCOL_ZW).send(std::string(1390, 'r')));
    EXPECT_FALSE(end_t(PROTOCOL_ZW).send(std::string(1391, 'r')));

    // Only what a client sends has the port.
    end_t server(PROTOCOL_ZW, net_side_t::server);
    EXPECT_EQ(server.receive(FromHex("05 00 00 00 00 00 00 00 34 12 61")), "a");
    EXPECT_EQ(server.receive(FromHex("06 00 00 00 00 00 00 00 34")), "refused");
    server.send("", "u");
    EXPECT_THAT(server.sent(), ElementsAre(FromHex("00 00 00 00 05 00 00 00 75")));
}

// A reliable message that no ZW packet can hold is refused once; the messages after it still reach the peer.
TEST_F(Connection, AZWReliableMessageTooBigForAPacketHoldsBackNoOther)
{
    end_t client(PROTOCOL_ZW), server(PROTOCOL_ZW, net_side_t::server);
    EXPECT_FALSE(client.send(std::string(1391, 'r')));
    std::string arrived;
    for (int tick = 0; tick < 4; tick++) {
        EXPECT_TRUE(client.send(tick == 0 ? "next" : "", "u")) << tick;
        for (const std::string& datagram : client.sent()) {
            if (const std::string message = server.receive(datagram); message != "refused")
                arrived += message;
        }
        server.send("");
        for (const std::string& datagram : server.sent())
            client.receive(datagram);
    }
    EXPECT_THAT(arrived, testing::HasSubstr("nextu"));
}

// Loses a quarter of the packets, doubles a quarter, and delivers in any order.
struct bad_wire_t {
    std::minstd_rand random{7};
    datagrams_t in_flight;

    std::string carry(const end_t& from, end_t& to)
    {
        for (const std::string& datagram : from.sent()) {
            constexpr size_t copies[] = {0, 2, 1, 1};
            in_flight.insert(in_flight.end(), copies[random() % 4], datagram);
        }
        std::shuffle(in_flight.begin(), in_flight.end(), random);
        std::string delivered;
        for (; !in_flight.empty() && random() % 4 != 0; in_flight.pop_back()) {
            if (const std::string message = to.receive(in_flight.back()); message != "refused")
                delivered += message;
        }
        return delivered;
    }
};

TEST_F(Connection, ReliableDataArrivesOnceAndInOrderOverABadWire)
{
    for (const protocolversion_t protocol : {PROTOCOL_KV7, PROTOCOL_ZW}) {
        end_t client(protocol), server(protocol, net_side_t::server);
        bad_wire_t up, down;
        std::string written, arrived;
        for (int tick = 0; tick < 6000; tick++) {
            host_realtime += 0.25;
            std::string message;
            if (tick < 4000 && client.connection->message.empty())
                message = std::to_string(tick) + std::string(tick * 37 % (protocol == PROTOCOL_ZW ? 1300 : 5000), '.');
            written += message;
            client.send(message);
            server.send("");
            arrived += up.carry(client, server);
            down.carry(server, client);
        }
        EXPECT_GT(written.size(), 100'000u);
        EXPECT_TRUE(arrived == written);
    }
}

} // namespace
