/*
 * Carries reliable and unreliable messages over datagrams in two framings, chosen by the protocol
 * at each call. The engine framing sends a reliable message in fragments, one unacknowledged at a
 * time; the ZW framing puts the whole message in a packet beside the unreliable data and confirms
 * it by a single alternating bit. Owners write to `message`, which moves to `send_message` once
 * nothing is in flight, and leaves there as the peer acknowledges it. A send cycle calls
 * NetConn_CanSend first, because it opens the graph item that NetConn_SendUnreliableMessage adds
 * to.
 */
#include "net/transport/connection.h"

#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "net/net.h"
#include "net/transport/peers.h"

#include <algorithm>
#include <atomic>

cvar_t net_messagetimeout{0, "net_messagetimeout", "300",
                          "drops players who have not sent any packets for this many seconds"};
cvar_t net_connecttimeout{0, "net_connecttimeout", "15",
                          "after requesting a connection, the client must reply within this many seconds or be dropped "
                          "(cuts down on connect floods). Must be above 10 seconds."};

namespace {

constexpr int UDP_OVERHEAD = 28;
constexpr size_t MAX_FRAGMENT = 1024;
constexpr size_t MAX_UNRELIABLE = NETHDR_LENGTH_MASK - NET_HEADERSIZE;
constexpr double RESEND_SECONDS = 1;
// A connection that has been idle may burst this much of its rate.
constexpr double BURST_SECONDS = 0.1;

// Stale packets that rise one after another, with none taken between, before they are the peer's stream again.
constexpr int STALE_RUN_REJOINS = 16;

constexpr uint32_t ZW_RELIABLE_BIT = 0x80000000;
constexpr size_t ZW_HEADER_SIZE = 8;
constexpr size_t ZW_PORT_SIZE = 2;
constexpr double NOTE_SECONDS = 1; // between two notes of one kind of fault of a peer

struct {
    std::atomic<uint32_t> unreliableMessagesSent, unreliableMessagesReceived;
    std::atomic<uint32_t> reliableMessagesSent, reliableMessagesReceived;
    std::atomic<uint32_t> packetsSent, packetsReSent, packetsReceived;
    std::atomic<uint32_t> receivedDuplicateCount, droppedDatagrams;
} counters;

// Guards the list, not what is in the connections. It is also held while one is closed and freed,
// so a walk of the list under it meets no freed connection.
mutex_t connections_mutex;
std::vector<netconn_t*> connections; // newest first

int WireSize(size_t packet_size)
{
    return static_cast<int>(packet_size) + UDP_OVERHEAD;
}

// Sums stay defined however much arrives between two items of a graph.
void AddBytes(int& total, int bytes)
{
    total = std::min(total, INT32_MAX - bytes) + bytes;
}

// Replaces the allowance given at opening by the caller's `timeout`, and lets lost fragments be
// repeated to a peer whose address was not proven.
void Heard(netconn_t& connection, double timeout)
{
    connection.heard_from_peer = true;
    connection.last_message_time = host_realtime;
    connection.timeout = host_realtime + timeout;
}

void NoteOversizedMessage(netconn_t& connection, uint32_t sequence)
{
    const std::optional<double> noted_at = connection.oversized_noted_at;
    // A clock that has gone back behind the last note does not silence new ones. With a note at
    // 10.0, faults at 10.2 and 10.7 are only counted, and one at 11.1 first reports those 2 and
    // then itself.
    if (noted_at && host_realtime >= *noted_at && host_realtime < *noted_at + NOTE_SECONDS) {
        connection.oversized_unnoted++;
        return;
    }
    if (connection.oversized_unnoted > 0)
        Con_Printf("%i more reliable messages from %s were too big and dropped\n",
                   std::exchange(connection.oversized_unnoted, 0), connection.address.c_str());
    connection.oversized_noted_at = host_realtime;
    Con_Printf("Reliable message (seq: %i) too big for message buffer!\nDropping the message!\n", sequence);
}

void RecordArrival(netconn_t& connection, uint32_t missed, size_t packet_size)
{
    // The counter takes the full number but the graph at most a ring's worth, so a jump of
    // millions in the sequence costs no more than 256 steps. The lost ones go in first, which
    // leaves the arrived packet as the newest item for later byte counts.
    counters.droppedDatagrams += missed;
    for (uint32_t i = 0; i < std::min<uint32_t>(missed, NETGRAPH_PACKETS); i++)
        connection.incoming_netgraph.advance().unreliable_bytes = NETGRAPH_LOSTPACKET;
    connection.incoming_netgraph.advance().unreliable_bytes = WireSize(packet_size);
    counters.unreliableMessagesReceived++;
}

// Needs an empty `send_message`, since the write appends to it. Clearing `message` lets the owner
// write the next one while this is on its way.
void BeginReliableMessage(netconn_t& connection)
{
    SZ_Write(connection.send_message, connection.message.bytes());
    SZ_Clear(connection.message);
    connection.reliable_messages_begun++;
}

netconn_received_t Deliver(bytes_t message)
{
    return message.empty() ? netconn_received_t{true} : netconn_received_t{true, MSG_BeginReading(message)};
}

// True when all of it left.
bool SendPacket(netconn_t& connection, uint32_t flags, uint32_t sequence, bytes_t payload = {})
{
    fixed_buffer_t<NETHDR_LENGTH_MASK> packet;
    COM_PutBigLong(SZ_GetSpace(packet, 4), flags | static_cast<uint32_t>(NET_HEADERSIZE + payload.size()));
    COM_PutBigLong(SZ_GetSpace(packet, 4), sequence);
    SZ_Write(packet, payload);
    return NetConn_Write(connection.socket, packet.bytes(), connection.peer_address) == packet.cursize;
}

bytes_t FirstFragment(const netconn_t& connection)
{
    // Depends only on what is unacknowledged, so a resend is cut the same as the first try: 2500
    // bytes leave as 1024, 1024 and 452.
    const bytes_t rest = connection.send_message.bytes();
    return rest.first(std::min(rest.size(), MAX_FRAGMENT));
}

bool SendFragment(netconn_t& connection, uint32_t sequence)
{
    const bytes_t fragment = FirstFragment(connection);
    const bool last = fragment.size() == connection.send_message.bytes().size();
    const bool sent = SendPacket(connection, NETHDR_RELIABLE | (last ? NETHDR_EOM : 0), sequence, fragment);
    // A failed send keeps the old time, so that a resend is tried again at the next call instead
    // of a second later.
    if (sent)
        connection.last_send_time = host_realtime;
    return sent;
}

// What was written to the message, counting what an overflow emptied out of it.
unsigned WrittenLength(const sz_buffer_t& message)
{
    return static_cast<unsigned>(message.dropped) + static_cast<unsigned>(message.cursize);
}

// Returns the bytes put on the wire, or nothing when the message outgrew its buffer: what is left of it would reach
// the peer as a message that was never written.
std::optional<int> SendReliableIfDue(netconn_t& connection, bool hold_reliable)
{
    if (connection.reliable_in_flight()) {
        if (host_realtime - connection.last_send_time <= RESEND_SECONDS)
            return 0;
        if (!connection.address_proven && !connection.heard_from_peer)
            return 0;
        counters.packetsReSent += SendFragment(connection, connection.send_sequence - 1);
    } else {
        // An overflow may leave the buffer empty, so emptiness alone does not mean that there is
        // nothing to report. While new messages are held back, an overflow is not reported either.
        if ((connection.message.empty() && !connection.message.overflowed) || hold_reliable)
            return 0;
        if (connection.message.overflowed) {
            Con_Printf("NetConn_SendUnreliableMessage: reliable message too big (%u > %u)\n",
                       WrittenLength(connection.message), static_cast<unsigned>(NET_MAXMESSAGE));
            return {};
        }
        if (developer_networking && connection.side == net_side_t::client) {
            Con_Print("client sending reliable message to server:\n");
            SZ_HexDumpToConsole(connection.message);
        }
        BeginReliableMessage(connection);
        SendFragment(connection, connection.send_sequence++);
        // Set even when the send failed: the message is in flight by now, and goes out again
        // through the resend branch after RESEND_SECONDS.
        connection.last_send_time = host_realtime;
        counters.packetsSent++;
        counters.reliableMessagesSent++;
    }
    return WireSize(NET_HEADERSIZE + FirstFragment(connection).size());
}

// Both framings return the bytes put on the wire, or nothing after an error.
std::optional<int> SendEngineFraming(netconn_t& connection, bytes_t unreliable, bool hold_reliable)
{
    netgraphitem_t& graph = connection.outgoing_netgraph.newest();
    const std::optional<int> sent_reliable = SendReliableIfDue(connection, hold_reliable);
    if (!sent_reliable)
        return {};
    const int reliable_size = *sent_reliable;
    AddBytes(graph.reliable_bytes, reliable_size);
    if (unreliable.empty())
        return reliable_size;

    if (unreliable.size() > MAX_UNRELIABLE) {
        Con_Printf("NetConn_SendUnreliableMessage: message too big %u\n", static_cast<unsigned>(unreliable.size()));
        return {};
    }
    SendPacket(connection, NETHDR_UNRELIABLE, connection.outgoing_sequence++, unreliable);
    counters.packetsSent++;
    counters.unreliableMessagesSent++;
    const int unreliable_size = WireSize(NET_HEADERSIZE + unreliable.size());
    AddBytes(graph.unreliable_bytes, unreliable_size);
    return reliable_size + unreliable_size;
}

size_t ZWHeaderSize(const netconn_t& connection)
{
    return ZW_HEADER_SIZE + (connection.side == net_side_t::client ? ZW_PORT_SIZE : 0);
}

// Whether this packet is to carry the reliable message: a new one, or one that a later packet has overtaken.
bool PrepareZWReliable(netconn_t& connection)
{
    netconn_t::zw_t& zw = connection.zw;
    if (!connection.reliable_in_flight() && !connection.message.empty()) {
        BeginReliableMessage(connection);
        // Flipping the bit marks the message as a new one; the same bit in a later acknowledgement
        // says that it arrived.
        zw.reliable_sequence = !zw.reliable_sequence;
        return true;
    }
    // `last_reliable_sequence` is one above the packet that carried the message. If that was
    // packet 7 it holds 8, and once the peer acknowledges 9 or later with the old bit, the message
    // is taken as lost and sent again. There is no timer in this framing.
    return zw.incoming_acknowledged > zw.last_reliable_sequence &&
           zw.incoming_reliable_acknowledged != zw.reliable_sequence;
}

std::optional<int> SendZWFraming(netconn_t& connection, bytes_t unreliable)
{
    netconn_t::zw_t& zw = connection.zw;
    if (!connection.reliable_in_flight() && connection.message.overflowed) {
        Con_Printf("NetConn_SendUnreliableMessage: reliable message too big %u\n", WrittenLength(connection.message));
        return {};
    }
    // One that no packet can hold is given up before it is begun: in flight, it would be refused at every resend and
    // hold back every message after it for good.
    if (!connection.reliable_in_flight() &&
        connection.message.cursize + ZWHeaderSize(connection) > MAX_PACKETFRAGMENT) {
        Con_Printf("NetConn_SendUnreliableMessage: reliable message too big %u\n", connection.message.cursize);
        SZ_Clear(connection.message);
        return {};
    }
    netgraphitem_t& graph = connection.outgoing_netgraph.newest();
    const bool with_reliable = PrepareZWReliable(connection);

    fixed_buffer_t<MAX_PACKETFRAGMENT> packet;
    MSG_WriteLong(packet, connection.outgoing_sequence++ | (with_reliable ? ZW_RELIABLE_BIT : 0));
    MSG_WriteLong(packet, zw.incoming_sequence | (zw.incoming_reliable_sequence ? ZW_RELIABLE_BIT : 0));
    if (connection.side == net_side_t::client)
        MSG_WriteShort(packet, zw.port);
    AddBytes(graph.unreliable_bytes, WireSize(packet.cursize));

    if (with_reliable) {
        // The size test above covers only a message not yet begun; this one covers what was
        // already in flight.
        if (connection.send_message.cursize > packet.room()) {
            Con_Printf("NetConn_SendUnreliableMessage: reliable message too big %u\n", connection.send_message.cursize);
            return {};
        }
        SZ_Write(packet, connection.send_message.bytes());
        zw.last_reliable_sequence = connection.outgoing_sequence;
        AddBytes(graph.reliable_bytes, WireSize(connection.send_message.cursize));
    }
    // Unreliable data that does not fit beside the reliable message is left out without an error,
    // and the packet still goes for its header and acknowledgement.
    if (unreliable.size() <= static_cast<size_t>(packet.room())) {
        SZ_Write(packet, unreliable);
        AddBytes(graph.unreliable_bytes, WireSize(unreliable.size()));
    }

    NetConn_Write(connection.socket, packet.bytes(), connection.peer_address);
    counters.packetsSent++;
    counters.unreliableMessagesSent++;
    return WireSize(packet.cursize);
}

// Sequences are compared as the peer counts them, round from the highest to 0: a number comes before those up to half
// the count after it. A packet numbered 0xFFFFFFFF leaves the next expected at 0, and copies of it that come late are
// still before that. Of ZW's 31-bit numbers, this is the plain order.
bool SequenceBefore(uint32_t sequence, uint32_t other)
{
    return static_cast<int32_t>(sequence - other) < 0;
}

// Whether a packet below the sequence expected is to be taken after all. A sequence number damaged on the way can lie
// far ahead of the peer's, and would make every later packet stale for as long as the peer takes to catch up with it.
// Packets that are merely late or repeated come between newer ones; a long rising run of stale packets with none taken
// between is the peer's own stream.
bool RejoinsStream(netconn_t& connection, uint32_t sequence)
{
    if (connection.stale_run > 0 && sequence == connection.stale_sequence)
        return false; // a copy
    // One below the run may follow a damaged one: a run starts from it.
    connection.stale_run =
        connection.stale_run > 0 && SequenceBefore(connection.stale_sequence, sequence) ? connection.stale_run + 1 : 1;
    connection.stale_sequence = sequence;
    // If a damaged number has set the expected one to 5000, the peer's own 101 to 115 are refused
    // as stale, and 116 makes the run 16 and is taken.
    if (connection.stale_run < STALE_RUN_REJOINS)
        return false;
    const std::optional<double> noted_at = connection.rejoin_noted_at;
    if (!noted_at || host_realtime < *noted_at || host_realtime >= *noted_at + NOTE_SECONDS) {
        connection.rejoin_noted_at = host_realtime;
        Con_DevPrintf("%s: packet sequence taken up again at %u\n", connection.address.c_str(), sequence);
    }
    return true;
}

// How many packets went missing before this one, which is the newest so far.
uint32_t Missed(netconn_t& connection, uint32_t sequence, uint32_t expected)
{
    // A packet that is taken ends the stale run. After a rejoin the sequence lies below the
    // expected one and counts as no loss; otherwise 13 with 10 expected gives 3.
    connection.stale_run = 0;
    return SequenceBefore(sequence, expected) ? 0 : sequence - expected;
}

netconn_received_t ReceiveUnreliable(netconn_t& connection, uint32_t sequence, bytes_t payload, double timeout)
{
    if (SequenceBefore(sequence, connection.unreliable_receive_sequence) && !RejoinsStream(connection, sequence))
        return {true};
    // With an earlier stream at 500 and ours at 0, a packet numbered 503 is refused until our own
    // count reaches 500. An earlier sequence of 0 refuses nothing, since no unsigned number is
    // below it.
    if (sequence >= connection.earlier_unreliable_sequence &&
        connection.unreliable_receive_sequence < connection.earlier_unreliable_sequence)
        return {true};
    RecordArrival(connection, Missed(connection, sequence, connection.unreliable_receive_sequence),
                  NET_HEADERSIZE + payload.size());
    connection.unreliable_receive_sequence = sequence + 1;
    Heard(connection, timeout);
    return Deliver(payload);
}

void ReceiveAck(netconn_t& connection, uint32_t sequence, double timeout)
{
    // With fragment 4 in flight `send_sequence` is 5 and `ack_sequence` 4, so only an
    // acknowledgement of 4 passes. It sets `ack_sequence` to 5, the number the next fragment will
    // take, and a second copy fails one test or the other.
    if (sequence != connection.send_sequence - 1 || sequence != connection.ack_sequence)
        return;
    connection.ack_sequence = connection.send_sequence;
    Heard(connection, timeout);

    // `send_message` has not changed since the fragment was sent, so its first fragment is the one
    // acknowledged. The rest moves to the front and may overlap itself, hence memmove.
    const bytes_t rest = connection.send_message.bytes().subspan(FirstFragment(connection).size());
    std::memmove(connection.send_message.data, rest.data(), rest.size());
    connection.send_message.cursize = static_cast<int>(rest.size());
    // The next fragment leaves at once from the receiving side, without waiting for the next send
    // call or counting towards the rate limit. Only the acknowledgement of the last fragment
    // counts the message as delivered.
    if (connection.reliable_in_flight())
        counters.packetsSent += SendFragment(connection, connection.send_sequence++);
    else
        connection.reliable_messages_delivered++;
}

// False for a duplicate.
bool ReceiveFragment(netconn_t& connection, uint32_t sequence, bytes_t payload, double timeout)
{
    // Acknowledged before the duplicate test, since a repeat can mean that the first
    // acknowledgement was lost. Left unanswered, the peer would go on repeating the fragment and
    // not get to the next.
    AddBytes(connection.outgoing_netgraph.newest().ack_bytes, WireSize(NET_HEADERSIZE));
    SendPacket(connection, NETHDR_ACK, sequence);
    if (sequence != connection.receive_sequence) {
        counters.receivedDuplicateCount++;
        return false;
    }
    connection.receive_sequence++;
    Heard(connection, timeout);

    // The fragments of an oversized message are still acknowledged and counted, so the stream goes
    // on after it. Without the flag, the emptied buffer would take the later fragments as if they
    // began a message.
    if (payload.size() > static_cast<size_t>(connection.receive_message.room())) {
        NoteOversizedMessage(connection, sequence);
        SZ_Clear(connection.receive_message);
        connection.discarding_message = true;
    }
    if (!connection.discarding_message)
        SZ_Write(connection.receive_message, payload);
    return true;
}

// The message moves into the packet, so that `receive_message` is free for the next one and the
// reader does not point into the connection. A discarded message ends here with size 0, and gives
// a valid result with nothing to parse.
netconn_received_t FinishReliableMessage(netconn_t& connection, net_packet_t& packet)
{
    counters.reliableMessagesReceived++;
    packet.size = connection.receive_message.cursize;
    std::memcpy(packet.data, connection.receive_message.data, packet.size);
    SZ_Clear(connection.receive_message);
    connection.discarding_message = false;
    return Deliver(packet.bytes());
}

netconn_received_t ReceiveEngineFraming(netconn_t& connection, net_packet_t& packet, double timeout)
{
    msg_reader_t in = MSG_BeginReading(packet.bytes());
    const uint32_t flags = MSG_ReadBigLong(in);
    const uint32_t sequence = MSG_ReadBigLong(in);
    if (in.badread || (flags & NETHDR_CTL) || (flags & NETHDR_LENGTH_MASK) != packet.size)
        return {};
    counters.packetsReceived++;

    if (flags & NETHDR_UNRELIABLE)
        return ReceiveUnreliable(connection, sequence, in.rest(), timeout);
    if (flags & NETHDR_ACK) {
        // An acknowledgement is a header alone. One with a payload is a fragment whose flags were damaged on the way,
        // and would stand for an acknowledgement of a fragment of ours that the peer may never have had.
        if (packet.size != NET_HEADERSIZE)
            return {};
        // Acknowledgements and fragments start no graph item of their own; their bytes add to the
        // one that the last unreliable packet opened.
        AddBytes(connection.incoming_netgraph.newest().ack_bytes, WireSize(packet.size));
        ReceiveAck(connection, sequence, timeout);
        return {true};
    }
    if (flags & NETHDR_RELIABLE) {
        AddBytes(connection.incoming_netgraph.newest().reliable_bytes, WireSize(packet.size));
        // A repeated last fragment must not finish a message a second time.
        const bool complete = ReceiveFragment(connection, sequence, in.rest(), timeout) && (flags & NETHDR_EOM);
        return complete ? FinishReliableMessage(connection, packet) : netconn_received_t{true};
    }
    return {};
}

netconn_received_t ReceiveZWFraming(netconn_t& connection, const net_packet_t& packet, double timeout)
{
    netconn_t::zw_t& zw = connection.zw;
    msg_reader_t in = MSG_BeginReading(packet.bytes());
    const uint32_t sequence_word = MSG_ReadLong(in);
    const uint32_t ack_word = MSG_ReadLong(in);
    if (connection.side == net_side_t::server)
        MSG_ReadBytes(in, ZW_PORT_SIZE);
    if (in.badread)
        return {};
    counters.packetsReceived++;

    const uint32_t sequence = sequence_word & ~ZW_RELIABLE_BIT;
    // A stale packet is refused as invalid here, unlike in the engine framing, and its
    // acknowledgement word is not looked at.
    if (sequence <= zw.incoming_sequence && !RejoinsStream(connection, sequence))
        return {};
    RecordArrival(connection, Missed(connection, sequence, zw.incoming_sequence + 1), packet.size);
    Heard(connection, timeout);

    zw.incoming_sequence = sequence;
    zw.incoming_acknowledged = ack_word & ~ZW_RELIABLE_BIT;
    zw.incoming_reliable_acknowledged = ack_word & ZW_RELIABLE_BIT;
    // The peer's bit matches ours once it has taken the last message begun, which frees
    // `send_message`. With nothing in flight the clear changes nothing.
    if (zw.incoming_reliable_acknowledged == zw.reliable_sequence) {
        if (connection.reliable_in_flight())
            connection.reliable_messages_delivered++;
        SZ_Clear(connection.send_message);
        counters.reliableMessagesReceived++;
    }
    // Flipped once for each reliable message taken; our next packet returns it in its second word.
    if (sequence_word & ZW_RELIABLE_BIT)
        zw.incoming_reliable_sequence = !zw.incoming_reliable_sequence;
    // The reliable part comes first and the unreliable data follows directly, so both are parsed
    // as one message.
    return {true, MSG_BeginReading(in.rest())};
}

} // namespace

netgraphitem_t& netgraph_t::advance()
{
    packet_counter = (packet_counter + 1) % NETGRAPH_PACKETS;
    return newest() = {host_realtime};
}

int netgraph_t::lost_packets() const
{
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const netgraphitem_t& item) {
        return item.unreliable_bytes == NETGRAPH_LOSTPACKET;
    }));
}

// If 3 messages were begun, the mark is 4, even while the third is in flight, and it is reached
// when the fourth is delivered. With `message` empty the mark stands for whatever is written next.
uint32_t NetConn_MarkReliable(const netconn_t& connection)
{
    // Whatever is in flight, `message` goes out as the next one to begin.
    return connection.reliable_messages_begun + 1;
}

bool NetConn_HasDelivered(const netconn_t& connection, uint32_t mark)
{
    // The signed difference keeps the order right when the counters wrap past the highest value.
    return static_cast<int32_t>(connection.reliable_messages_delivered - mark) >= 0;
}

// Touches `message` only; a message in flight goes on being sent.
void NetConn_DiscardOverflowedMessage(netconn_t& connection)
{
    sz_buffer_t& message = connection.message;
    if (!message.overflowed)
        return;
    SZ_Clear(message);
    message.overflowed = false;
    message.dropped = 0;
}

netconn_t* NetConn_Open(net_side_t side, vqnetsocket_t socket, const vqnetaddress_t& peer)
{
    netconn_t* connection = Mem_New<netconn_t>(NetConn_Pool());
    connection->side = side;
    connection->socket = socket;
    connection->peer_address = peer;
    connection->address = VQNET_AddressToString(peer);
    connection->last_message_time = host_realtime;
    connection->timeout = host_realtime + net_connecttimeout.value;

    lock_guard_t lock(connections_mutex);
    connections.insert(connections.begin(), connection);
    return connection;
}

void NetConn_Close(netconn_t*& connection)
{
    lock_guard_t lock(connections_mutex);
    // A pointer that is not in the list, null among them, is not freed. The flood record is
    // cleared before the free because the address is read from the connection. Only the caller's
    // pointer is set to null; other copies must be dropped by their holders.
    if (std::erase(connections, connection) > 0) {
        NetConn_ClearConnectFlood(connection->peer_address);
        Mem_Free(connection);
    }
    connection = nullptr;
}

void NetConn_Restart(netconn_t*& connection)
{
    // Copied out first, because closing frees the connection. The rest starts from defaults,
    // `address_proven` and `zw.port` included, so the caller must set again what differs.
    const net_side_t side = connection->side;
    const vqnetsocket_t socket = connection->socket;
    const vqnetaddress_t peer = connection->peer_address;
    const uint32_t earlier = connection->unreliable_receive_sequence;
    NetConn_Close(connection);
    connection = NetConn_Open(side, socket, peer);
    connection->earlier_unreliable_sequence = earlier;
}

size_t NetConn_ZWMessageCapacity(const netconn_t& connection)
{
    return MAX_PACKETFRAGMENT - ZWHeaderSize(connection);
}

bool NetConn_CanSend(netconn_t& connection)
{
    // Strictly later: a packet that sets `cleartime` to the present time blocks another until the
    // clock moves.
    const bool clear = host_realtime > connection.cleartime;
    connection.outgoing_netgraph.advance().unreliable_bytes = clear ? 0 : NETGRAPH_CHOKEDPACKET;
    return clear;
}

bool NetConn_SendUnreliableMessage(netconn_t& connection, bytes_t unreliable, protocolversion_t protocol, int rate,
                                   bool hold_reliable)
{
    // A caller may send although NetConn_CanSend refused; the mark of -2 must go before bytes are
    // added to it.
    if (int& bytes = connection.outgoing_netgraph.newest().unreliable_bytes; bytes == NETGRAPH_CHOKEDPACKET)
        bytes = 0;
    connection.zw.in_use = protocol == PROTOCOL_ZW;
    const std::optional<int> sent = connection.zw.in_use ? SendZWFraming(connection, unreliable)
                                                         : SendEngineFraming(connection, unreliable, hold_reliable);
    if (!sent)
        return false;

    // Each packet pushes `cleartime` on by its size over the rate, starting at most BURST_SECONDS
    // back. At 10000 bytes a second and after a pause, 3000 bytes sent at 100.0 give 99.9 + 0.3 =
    // 100.2, while 500 bytes give 99.95, raised to 100.0. A rate of 0 or less counts as 1.
    const double start = std::max(connection.cleartime, host_realtime - BURST_SECONDS);
    connection.cleartime = std::max(host_realtime, start + static_cast<double>(*sent) / std::max(rate, 1));
    return true;
}

netconn_received_t NetConn_ReceivedMessage(netconn_t& connection, net_packet_t& packet, protocolversion_t protocol,
                                           double timeout)
{
    return protocol == PROTOCOL_ZW ? ReceiveZWFraming(connection, packet, timeout)
                                   : ReceiveEngineFraming(connection, packet, timeout);
}

void NetConn_Stats_f()
{
    Con_Printf("unreliable messages sent   = %i\n", counters.unreliableMessagesSent.load());
    Con_Printf("unreliable messages recv   = %i\n", counters.unreliableMessagesReceived.load());
    Con_Printf("reliable messages sent     = %i\n", counters.reliableMessagesSent.load());
    Con_Printf("reliable messages received = %i\n", counters.reliableMessagesReceived.load());
    Con_Printf("packetsSent                = %i\n", counters.packetsSent.load());
    Con_Printf("packetsReSent              = %i\n", counters.packetsReSent.load());
    Con_Printf("packetsReceived            = %i\n", counters.packetsReceived.load());
    Con_Printf("receivedDuplicateCount     = %i\n", counters.receivedDuplicateCount.load());
    Con_Printf("droppedDatagrams           = %i\n", counters.droppedDatagrams.load());
    Con_Print("connections                =\n");

    // Held through the printing, so that no connection is freed while its line is written.
    lock_guard_t lock(connections_mutex);
    for (const netconn_t* c : connections) {
        // For ZW the columns are the next packet to send and the last one taken; for the engine
        // framing, the next reliable fragment each way.
        Con_Printf("address=%21s canSend=%u sendSeq=%6u recvSeq=%6u\n", c->address.c_str(), !c->reliable_in_flight(),
                   c->zw.in_use ? c->outgoing_sequence : c->send_sequence,
                   c->zw.in_use ? c->zw.incoming_sequence : c->receive_sequence);
    }
}
