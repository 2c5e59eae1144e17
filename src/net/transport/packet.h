// Sending and receiving single datagrams, with simulated loss and traffic dumps; and the two kinds that need no
// connection: texts behind four 0xFF bytes, and the control packets of the older connection protocol.
#pragma once

#include "core/function_ref.h"
#include "core/message.h"
#include "net/protocol/limits.h"
#include "net/transport/ports.h"

extern cvar_t developer_networking;
extern cvar_t cl_netpacketloss_send;
extern cvar_t cl_netpacketloss_receive;

// The first, big-endian, word of connection and control packets. The length includes the header.
inline constexpr uint32_t NETHDR_LENGTH_MASK = 0x0000FFFF;
inline constexpr uint32_t NETHDR_RELIABLE = 0x00010000;
inline constexpr uint32_t NETHDR_ACK = 0x00020000;
inline constexpr uint32_t NETHDR_EOM = 0x00080000;
inline constexpr uint32_t NETHDR_UNRELIABLE = 0x00100000;
inline constexpr uint32_t NETHDR_CTL = 0x80000000;
inline constexpr int NET_HEADERSIZE = 8;

inline constexpr std::string_view CONNECTIONLESS_PREFIX = "\xFF\xFF\xFF\xFF";

// The first byte of a control packet's payload.
enum control_code_t : int {
    CCREQ_CONNECT = 1,
    CCREQ_SERVER_INFO,
    CCREQ_PLAYER_INFO,
    CCREQ_RULE_INFO,
    CCREQ_RCON,
    CCREP_ACCEPT = 129,
    CCREP_REJECT,
    CCREP_SERVER_INFO,
    CCREP_PLAYER_INFO,
    CCREP_RULE_INFO,
    CCREP_RCON,
};

// What control requests, status replies and master queries name as the game and the connection protocol.
inline constexpr const char* NET_CONTROL_GAME = "ZORVA";
inline constexpr int NET_PROTOCOL_VERSION = 3;

// A datagram as it was received, in storage of its own.
struct net_packet_t {
    vqnetsocket_t socket;
    vqnetaddress_t from;
    size_t size = 0;
    uint8_t data[NET_HEADERSIZE + NET_MAXMESSAGE];

    bytes_t bytes() const { return {data, size}; }
    // What follows the four 0xFF bytes, cut to 16,383 bytes. It may hold zero bytes and is not terminated.
    std::optional<std::string_view> connectionless_text() const;
    // What follows the header of a control packet.
    std::optional<msg_reader_t> control_payload() const;
};

// Hands every datagram waiting on one side's sockets to `handle`, less those that the loss simulation drops, and
// `handle` may close sockets or call this again. A flood cannot keep it from returning. When `handle` returns false,
// the datagrams still waiting stay there for the next call.
void NetConn_ReadPackets(net_side_t side, function_ref_t<bool(net_packet_t& packet)> handle);

// Results as VQNET_Read and VQNET_Write give them; a datagram that the loss simulation drops reads as none (0).
int NetConn_Read(vqnetsocket_t socket, net_packet_t& packet);
int NetConn_Write(vqnetsocket_t socket, bytes_t data, const vqnetaddress_t& to);
// No zero byte is added.
int NetConn_WriteString(vqnetsocket_t socket, std::string_view text, const vqnetaddress_t& to);

// A datagram or connectionless text as a traffic dump may show it: the password of a plain remote-console
// request, and the values that the commands of any remote-console request give to private cvars (a new password),
// are blanked out, since dumps go to the console and its log.
std::string NetConn_HidePassword(bytes_t packet);

// These put the four 0xFF bytes, or the control header, in front.
void NetConn_WriteConnectionless(vqnetsocket_t socket, std::string_view text, const vqnetaddress_t& to);
void NetConn_WriteControl(vqnetsocket_t socket, bytes_t payload, const vqnetaddress_t& to);
// CCREQ_CONNECT or CCREQ_SERVER_INFO, with the game and the version.
void NetConn_WriteControlRequest(vqnetsocket_t socket, control_code_t code, const vqnetaddress_t& to);
