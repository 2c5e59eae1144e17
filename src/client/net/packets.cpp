#include "client/net/packets.h"

#include "client/client.h"
#include "client/cvars.h"
#include "client/parse/parser.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/info_string.h"
#include "net/browser/query.h"
#include "net/protocol/version.h"
#include "net/rcon/send.h"
#include "net/transport/connection.h"
#include "net/transport/peers.h"
#include "progs/menu/router.h"

#include <utility>

namespace {

constexpr int ZW_PROTOCOL_NUMBER = 28;
constexpr size_t MAX_REJECT_REASON = 31;

// Replies that complete, or end, an attempt to connect are only believed from the server we are asking. Another port
// of its host may be another server, one that the player asked before: its challenge would be answered, and the
// player would join that game.
bool FromConnectPeer(const net_packet_t& packet)
{
    return cl_static.connect_pending && packet.from == cl_static.connect_peer;
}

// An accept of the challenge protocols answers the connect request that answered a challenge of this attempt.
bool AnswersOwnRequest(const net_packet_t& packet)
{
    return FromConnectPeer(packet) && cl_static.connect_request_sent;
}

// A text from anyone, to print. The codes that mark chat and highlighted lines are left out: a stranger's line would
// otherwise pass for a player's chat, at the start of the text, after any of its line ends, or where a long line wraps.
std::string Printable(std::string_view text)
{
    std::string kept(text);
    std::erase_if(kept, [](char c) { return c == CON_CHAT_CODE || c == CON_HIGHLIGHT_CODE; });
    return kept;
}

// Reconnect, pzrcon and the downloads read the server's address back from here. User information too full to take it
// (a server may fill it with setinfo) must not go on naming the server before: pzrcon would send that one the password.
void SetServerIP(const net_packet_t& packet)
{
    if (!InfoString_SetValue(cl_static.userinfo, "*ip", VQNET_AddressToString(packet.from).view()))
        InfoString_SetValue(cl_static.userinfo, "*ip", "");
}

void AnswerChallenge(const net_packet_t& packet, std::string_view text)
{
    if (std::exchange(cl_static.challenge_answered, true))
        return;
    const std::string_view challenge = text.substr(std::size("challenge ") - 1);
    const address_text_t sender = VQNET_AddressToString(packet.from);
    Con_DevPrintf("\"%s\" received, sending connect request back to %s\n", Printable(text).c_str(), sender.c_str());
    M_Update_Return_Reason("Got challenge response");
    SetServerIP(packet);
    cl_static.connect_request_sent = true;
    const std::string names = Protocol_Names().substr(0, 1399);
    NetConn_WriteString(packet.socket,
                        COM_Format("%sconnect\\protocol\\grimhollow %d\\protocols\\%s\\challenge\\%.*s",
                                   std::string(CONNECTIONLESS_PREFIX).c_str(), NET_PROTOCOL_VERSION, names.c_str(),
                                   static_cast<int>(challenge.size()), challenge.data()),
                        packet.from);
}

void AnswerZWChallenge(const net_packet_t& packet, std::string_view number)
{
    if (std::exchange(cl_static.challenge_answered, true))
        return;
    const address_text_t sender = VQNET_AddressToString(packet.from);
    Con_Printf("challenge %s received, sending ZorvaWorld connect request back to %s\n", Printable(number).c_str(),
               sender.c_str());
    M_Update_Return_Reason("Got ZorvaWorld challenge response");
    SetServerIP(packet);
    cl_static.connect_request_sent = true;
    NetConn_WriteConnectionless(packet.socket,
                                COM_Format("connect %i %i %i \"%s\"\n", ZW_PROTOCOL_NUMBER, zport.integer,
                                           COM_ToInt(number), cl_static.userinfo.c_str()),
                                packet.from);
}

// Replies of ZW servers: a single letter, then what it says.
bool ParseZWReply(const net_packet_t& packet, std::string_view text)
{
    if (text.starts_with('j') && AnswersOwnRequest(packet)) {
        M_Update_Return_Reason("ZorvaWorld Accepted");
        NetConn_ConnectionEstablished(packet.socket, packet.from, PROTOCOL_ZW);
    } else if (text.size() > 1 && text[0] == 'c' && (IsDigit(text[1]) || text[1] == '-') && FromConnectPeer(packet)) {
        AnswerZWChallenge(packet, text.substr(1));
    } else if (text.starts_with('n') && !text.starts_with("n\\")) {
        Con_Printf("ZW print command from server at %s:\n%s\n", VQNET_AddressToString(packet.from).c_str(),
                   Printable(text.substr(1)).c_str());
    } else {
        return false;
    }
    return true;
}

void ParseConnectionless(const net_packet_t& packet, std::string_view datagram_text)
{
    if (developer_networking.integer) {
        Con_Printf("NetConn_ClientParsePacket: %s sent us a command:\n", VQNET_AddressToString(packet.from).c_str());
        COM_HexDumpToConsole(packet.bytes());
    }
    // A master's list of addresses runs to the end of the datagram. Every other reply is a text, which a server may
    // send with its terminating zero.
    const std::string_view text = UpToZero(datagram_text);
    if (text.size() > 10 && text.starts_with("challenge ")) {
        if (NetConn_RconAnswerChallenge(packet, text.substr(10)))
            return;
        if (FromConnectPeer(packet))
            AnswerChallenge(packet, text);
    } else if (text == "accept") {
        if (AnswersOwnRequest(packet)) {
            M_Update_Return_Reason("Accepted");
            NetConn_ConnectionEstablished(packet.socket, packet.from, PROTOCOL_KV3);
        }
    } else if (text.size() >= 8 && text.starts_with("reject ")) {
        if (FromConnectPeer(packet)) {
            cl_static.connect_pending = false;
            M_Update_Return_Reason(Printable(text.substr(7, MAX_REJECT_REASON)));
        }
    } else if (text.starts_with("extResponse ")) {
        NetConn_StoreExtResponse(net_side_t::client, packet.from, text.substr(12));
    } else if (text.starts_with("ping")) {
        if (developer_extra.integer)
            Con_Printf("Received ping from %s, sending ack\n", VQNET_AddressToString(packet.from).c_str());
        NetConn_WriteConnectionless(packet.socket, "ack", packet.from);
    } else if (text.starts_with("ack") || ServerList_ParseReply(packet.from, datagram_text)) {
        return;
    } else {
        ParseZWReply(packet, text);
    }
}

void TraceControl(const net_packet_t& packet, const char* name)
{
    if (developer_extra.integer)
        Con_Printf("Datagram_ParseConnectionless: received %s from %s.\n", name,
                   VQNET_AddressToString(packet.from).c_str());
}

void Accept(const net_packet_t& packet, msg_reader_t& in)
{
    TraceControl(packet, "CCREP_ACCEPT");
    if (!FromConnectPeer(packet))
        return;
    vqnetaddress_t server = packet.from;
    const int port = MSG_ReadLong(in);
    if (in.badread || port <= 0 || port > 65535)
        return;
    server.port = static_cast<uint16_t>(port);
    SetServerIP(packet);
    M_Update_Return_Reason("Accepted");
    NetConn_ConnectionEstablished(packet.socket, server, PROTOCOL_ZORVA);
}

void ParseControl(const net_packet_t& packet, msg_reader_t in)
{
    switch (MSG_ReadByte(in)) {
    case CCREP_ACCEPT: return Accept(packet, in);
    case CCREP_REJECT:
        TraceControl(packet, "CCREP_REJECT");
        if (FromConnectPeer(packet)) {
            cl_static.connect_pending = false;
            M_Update_Return_Reason(Printable(MSG_ReadString(in)));
        }
        return;
    case CCREP_SERVER_INFO:
        TraceControl(packet, "CCREP_SERVER_INFO");
        return ServerList_ParseControlReply(packet.from, in);
    case CCREP_PLAYER_INFO:
        Con_Printf("Datagram_ParseConnectionless: received CCREP_PLAYER_INFO from %s.\n",
                   VQNET_AddressToString(packet.from).c_str());
        return;
    case CCREP_RULE_INFO:
        Con_Printf("Datagram_ParseConnectionless: received CCREP_RULE_INFO from %s.\n",
                   VQNET_AddressToString(packet.from).c_str());
        return;
    case CCREP_RCON:
        TraceControl(packet, "CCREP_RCON");
        Con_Printf("%s\n", Printable(MSG_ReadString(in)).c_str());
        return;
    default: return;
    }
}

bool FromServer(const net_packet_t& packet)
{
    const netconn_t* connection = cl_static.server_connection;
    return connection && connection->socket == packet.socket && connection->peer_address == packet.from;
}

// Hands the message over, if the packet held one.
bool ReceiveFromServer(net_packet_t& packet, protocolversion_t protocol)
{
    netconn_received_t received =
        NetConn_ReceivedMessage(*cl_static.server_connection, packet, protocol, net_messagetimeout.value);
    if (received.message)
        CL_ParseServerMessage(*received.message);
    return received.valid;
}

} // namespace

bool NetConn_ClientParsePacket(net_packet_t& packet)
{
    const bool from_server = FromServer(packet);
    if (const std::optional<std::string_view> text = packet.connectionless_text()) {
        ParseConnectionless(packet, *text);
        return true;
    }
    if (from_server && cl_static.protocol == PROTOCOL_ZW && packet.size >= NET_HEADERSIZE &&
        ReceiveFromServer(packet, PROTOCOL_ZW))
        return false;
    if (const std::optional<msg_reader_t> control = packet.control_payload()) {
        ParseControl(packet, *control);
        return true;
    }
    if (from_server && cl_static.protocol != PROTOCOL_ZW && packet.size >= NET_HEADERSIZE)
        return ReceiveFromServer(packet, cl_static.protocol);
    return false;
}
