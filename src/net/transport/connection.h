// A connection to one peer: a reliable stream of messages, and unreliable ones of which stale copies are dropped.
// A connection belongs to one thread at a time.
#pragma once

#include "net/transport/packet.h"

#include <optional>

extern cvar_t net_messagetimeout;
extern cvar_t net_connecttimeout;

// Sizes include the UDP and IP headers.
struct netgraphitem_t {
    double time = 0;
    int reliable_bytes = 0;
    int unreliable_bytes = 0; // or one of the two values below
    int ack_bytes = 0;
};

inline constexpr int NETGRAPH_LOSTPACKET = -1;
inline constexpr int NETGRAPH_CHOKEDPACKET = -2;
inline constexpr int NETGRAPH_PACKETS = 256;

// A ring of the last packets in one direction.
struct netgraph_t {
    std::array<netgraphitem_t, NETGRAPH_PACKETS> items;
    int packet_counter = 0; // the index of the newest

    netgraphitem_t& newest() { return items[packet_counter]; }
    // Starts a new item, at the present time.
    netgraphitem_t& advance();
    // Of NETGRAPH_PACKETS.
    int lost_packets() const;
};

struct netconn_t {
    net_side_t side = net_side_t::server; // the end that we are
    vqnetsocket_t socket;
    vqnetaddress_t peer_address;
    address_text_t address;

    // All on the host_realtime clock.
    double timeout = 0; // the owner gives up on the peer then
    double last_message_time = 0;
    double last_send_time = 0; // of a reliable fragment
    double cleartime = 0;      // the rate limit forbids sending until then

    // Write reliable data here. The owner must close the connection when it has overflowed.
    fixed_buffer_t<NET_MAXMESSAGE> message{overflow_t::allowed};
    // What the peer has not yet acknowledged of the reliable message in flight.
    fixed_buffer_t<NET_MAXMESSAGE> send_message;
    fixed_buffer_t<NET_MAXMESSAGE> receive_message;
    bool discarding_message = false; // the one being received has outgrown its buffer
    // A peer may send one oversized message after another, each of which would be two lines of the console and of its
    // log: they are noted at most once a second, and the next note tells how many were left out.
    std::optional<double> oversized_noted_at;
    int oversized_unnoted = 0;

    uint32_t outgoing_sequence = 0; // of the next unreliable or ZW packet
    uint32_t send_sequence = 0;     // of the next new reliable fragment
    uint32_t ack_sequence = 0;      // of the fragment that awaits acknowledgement
    uint32_t receive_sequence = 0;
    uint32_t unreliable_receive_sequence = 0;
    // The packets refused as stale since the last one taken, while each came with a higher sequence than the one
    // before it: unreliable ones, or those of the ZW framing.
    uint32_t stale_sequence = 0; // the highest of them
    int stale_run = 0;
    // A peer may jump ahead and take its stream up again from below as often as it likes, and each time would be a line
    // of the log: it is noted at most once a second.
    std::optional<double> rejoin_noted_at;
    // Whether a packet of the peer's has been taken since the opening.
    bool heard_from_peer = false;
    // Whether the request that opened the connection proved that the peer receives at its address (it answered a
    // challenge). Until a peer that did not is heard on the connection, a lost fragment is not repeated: the address
    // may be a stranger's, who would be sent the message again every second until the connection times out.
    bool address_proven = true;
    // In a connection begun afresh in place of one to the same peer: the unreliable sequence that the earlier one
    // expected next. What the peer sent before it began afresh is still on the way, numbered from there on; until our
    // own count comes so far, such packets are the earlier stream's and not taken. 0 for none.
    uint32_t earlier_unreliable_sequence = 0;
    // Reliable messages counted from the opening: those put on the way, and those that the peer has had whole.
    uint32_t reliable_messages_begun = 0;
    uint32_t reliable_messages_delivered = 0;

    // The ZW framing's own.
    struct zw_t {
        bool in_use = false;
        uint16_t port = 0; // the client sets this to its "zport"
        uint32_t incoming_sequence = 0;
        uint32_t incoming_acknowledged = 0;
        uint32_t last_reliable_sequence = 0;
        bool incoming_reliable_acknowledged = false;
        bool incoming_reliable_sequence = false;
        bool reliable_sequence = false;
    } zw;

    netgraph_t incoming_netgraph;
    netgraph_t outgoing_netgraph;

    bool reliable_in_flight() const { return !send_message.empty(); }
};

// Never null.
netconn_t* NetConn_Open(net_side_t side, vqnetsocket_t socket, const vqnetaddress_t& peer);
// Sets `connection` to null; a null one is accepted. The peer's host may connect again at once.
void NetConn_Close(netconn_t*& connection);
// Closes the connection and opens one to the same peer in its place, for a peer that has begun its side afresh.
void NetConn_Restart(netconn_t*& connection);

// Marks what is now written to `message`: the peer has had it once NetConn_HasDelivered gives true for the mark.
uint32_t NetConn_MarkReliable(const netconn_t& connection);
bool NetConn_HasDelivered(const netconn_t& connection, uint32_t mark);

// Gives up a reliable message that outgrew its buffer, which would be refused and keep back whatever is sent beside it,
// such as a goodbye.
void NetConn_DiscardOverflowedMessage(netconn_t& connection);

// The most that a reliable message may hold in the ZW framing, whose packets carry it whole.
size_t NetConn_ZWMessageCapacity(const netconn_t& connection);

// Whether the rate limit allows a packet. Each call opens the next item of the outgoing graph.
bool NetConn_CanSend(netconn_t& connection);

// Sends the reliable data that is due, and then `unreliable` unless it is empty. `rate` is in bytes a second. With
// `hold_reliable` no new reliable message is begun. False when a message was too big.
bool NetConn_SendUnreliableMessage(netconn_t& connection, bytes_t unreliable, protocolversion_t protocol, int rate,
                                   bool hold_reliable = false);

struct netconn_received_t {
    bool valid = false; // it was a packet of this connection's framing
    // What there is to parse now. It lies in the packet, so the connection may be closed while it is read.
    std::optional<msg_reader_t> message;
};

// Takes a packet that came from the peer, and may overwrite it. `timeout` is how long the peer may now stay silent.
netconn_received_t NetConn_ReceivedMessage(netconn_t& connection, net_packet_t& packet, protocolversion_t protocol,
                                           double timeout);

void NetConn_Stats_f();
