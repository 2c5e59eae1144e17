#include "server/receive/packets.h"

#include "core/console.h"
#include "core/text/info_string.h"
#include "net/browser/masters.h"
#include "net/protocol/version.h"
#include "net/transport/peers.h"
#include "server/receive/messages.h"
#include "server/receive/rcon.h"
#include "server/receive/status.h"
#include "server/server.h"

#include <algorithm>

namespace {

bool MayConnect(const net_packet_t& packet)
{
    return packet.from.is_loopback() || sv_public.integer >= -1;
}

bool MayQuery(const net_packet_t& packet)
{
    return packet.from.is_loopback() || sv_public.integer >= 0;
}

void Trace(const net_packet_t& packet, zstring_t event)
{
    if (developer_extra)
        Con_DevPrintf("Datagram_ParseConnectionless: %s %s.\n", event.c_str(),
                      VQNET_AddressToString(packet.from).c_str());
}

void Reply(const net_packet_t& packet, std::string_view text)
{
    NetConn_WriteConnectionless(packet.socket, text, packet.from);
}

// Whether the peer holds a slot already, and whether the request begins the connection there afresh or repeats one.
enum class attempt_t { first, repeated, afresh };

// How one of the two connection protocols answers an attempt to connect.
struct handshake_t {
    void (*accept)(const net_packet_t& packet, attempt_t attempt);
    void (*reject)(const net_packet_t& packet, const char* reason);
    // The request answered a challenge, which only reaches the real owner of its address.
    bool proven;
};

constexpr handshake_t text_handshake = {
    .accept =
        [](const net_packet_t& packet, attempt_t attempt) {
            Trace(packet, attempt == attempt_t::repeated ? "sending duplicate accept to" : "sending \"accept\" to");
            Reply(packet, "accept");
        },
    .reject =
        [](const net_packet_t& packet, const char* reason) {
            Trace(packet, COM_FormatTemp("sending \"reject %s\" to", reason));
            Reply(packet, COM_FormatTemp("reject %s", reason));
        },
    .proven = true,
};

constexpr handshake_t control_handshake = {
    .accept =
        [](const net_packet_t& packet, attempt_t attempt) {
            Trace(packet,
                  attempt != attempt_t::first ? "sending duplicate CCREP_ACCEPT to" : "sending CCREP_ACCEPT to");
            fixed_buffer_t<8> reply;
            MSG_WriteByte(reply, CCREP_ACCEPT);
            MSG_WriteLong(reply, VQNET_SocketGetAddress(packet.socket).port);
            NetConn_WriteControl(packet.socket, reply.bytes(), packet.from);
        },
    // The request proves nothing of its sender, and a refusal is several times the size of the shortest one.
    .reject =
        [](const net_packet_t& packet, const char* reason) {
            if (NetConn_CheckQueryFlood(packet.from))
                return;
            Trace(packet, COM_FormatTemp("sending CCREP_REJECT \"%s\" to", reason));
            fixed_buffer_t<64> reply;
            MSG_WriteByte(reply, CCREP_REJECT);
            MSG_WriteString(reply, COM_FormatTemp("%s\n", reason));
            NetConn_WriteControl(packet.socket, reply.bytes(), packet.from);
        },
    .proven = false,
};

// Whether the host holds as many slots as it may that have not entered the game. Without a bound, one host that
// connects from port after port and never signs on keeps every slot, and nobody else can join. Players behind one
// address (a house, a LAN party) seldom wait together: the connect-flood block spaces out a host's attempts, and a
// sign-on takes seconds, so one who finds the share taken gets in on a later try of its client. A quarter of the
// slots leaves the rest to everyone else; at least one, so that even a small server takes a player from any host.
bool HostHasItsShareWaiting(const vqnetaddress_t& peer)
{
    const auto waiting = std::count_if(sv_static.clients.begin(), sv_static.clients.end(), [&](const sv_client_t& c) {
        return c.active && c.connection && !c.spawned && c.connection->peer_address.same_host(peer);
    });
    return waiting >= std::max<ptrdiff_t>(1, std::ssize(sv_static.clients) / 4);
}

// A request from the address of a slot that is in use.
void AnswerKnownClient(const net_packet_t& packet, const handshake_t& handshake, sv_client_t& known)
{
    // Anyone can send a control request in a player's name, so that one leaves the connection and the game as they
    // are. Greeted again, a player in the game would sign on anew and be put in at a spawn point as often as a
    // stranger liked; and a game that was started again could not read a greeting on the connection it left.
    if (!handshake.proven)
        return handshake.accept(packet, known.spawned ? attempt_t::afresh : attempt_t::repeated);
    // A challenge proves one request that a slot takes. A copy of it that comes late, or that someone who saw it
    // on the way sends again, would otherwise start a player's connection afresh while his game goes on with the
    // old one. A client that asks again asks for a challenge first, and gets a new one.
    NetConn_UseUpChallenge(packet.from);
    // A game that has not been heard on its connection yet asks again until an accept comes, and each of its tries
    // may be answered. It is the accept that it waits for.
    if (!known.connection->heard_from_peer) {
        handshake.accept(packet, attempt_t::repeated);
        return;
    }
    // One that asks again from the port of a player, in the game or signing on, has begun its side of the
    // connection afresh (it connected again, was started again, or its goodbye was lost): ours must too, or each
    // would take the other's packets for stale ones, and the sign-on starts again on it.
    handshake.accept(packet, attempt_t::afresh);
    NetConn_Restart(known.connection);
    // The client dropped the file it was being sent with its side of the connection. Sent on, its slices would find no
    // transfer, and the client's first request of the new sign-on would stop it, a stop that the client takes for the
    // refusal of that very request.
    known.download = {};
    known.download_end = {};
    known.download_begins = {};
    SV_SendServerinfo(known);
    known.greeted_again = true;
}

void Admit(const net_packet_t& packet, const handshake_t& handshake)
{
    const sv_vm_scope_t scope;
    if (sv_client_t* known = SV_FindClient(packet.from))
        return AnswerKnownClient(packet, handshake, *known);
    if (HostHasItsShareWaiting(packet.from)) {
        Trace(packet, "ignoring a connect, while others of its host sign on, from");
        return;
    }
    if (NetConn_CheckConnectFlood(packet.from))
        return;

    const auto slot = std::find_if(sv_static.clients.begin(), sv_static.clients.end(),
                                   [](const sv_client_t& client) { return !client.active; });
    if (slot == sv_static.clients.end())
        return handshake.reject(packet, "Server is full.");
    if (handshake.proven)
        NetConn_UseUpChallenge(packet.from);
    handshake.accept(packet, attempt_t::first);
    netconn_t* connection = NetConn_Open(net_side_t::server, packet.socket, packet.from);
    connection->address_proven = handshake.proven;
    SV_ConnectClient(*slot, connection);
    NetConn_Heartbeat(heartbeat_t::soon, sv_static.maxclients);
}

void HandleConnect(const net_packet_t& packet, std::string_view info)
{
    if (!NetConn_CheckChallenge(packet.from, InfoString_FindValue(info, "challenge").value_or("")))
        return;
    if (InfoString_FindValue(info, "protocol") == "grimhollow 3")
        Admit(packet, text_handshake);
    else
        text_handshake.reject(packet, "Wrong game protocol.");
}

void HandleQuery(const net_packet_t& packet, std::string_view argument, bool with_players)
{
    const bool has_challenge = argument.size() > 1 && argument[0] == ' ';
    const auto response =
        NetConn_BuildStatusResponse(has_challenge ? std::optional(argument.substr(1)) : std::nullopt, with_players);
    if (!response)
        return;
    if (developer_extra)
        Con_DevPrintf("Sending reply to %s %s - %s\n", with_players ? "client" : "master",
                      VQNET_AddressToString(packet.from).c_str(), response->c_str());
    Reply(packet, *response);
}

void HandleConnectionless(const net_packet_t& packet, std::string_view whole_text)
{
    if (developer_extra) {
        Con_DevPrintf("NetConn_ServerParsePacket: %s sent us a command:\n", VQNET_AddressToString(packet.from).c_str());
        COM_HexDumpToConsole(AsBytes(NetConn_HidePassword(AsBytes(whole_text))));
    }

    const std::string_view text = UpToZero(whole_text);
    std::string_view rest;
    const auto is = [&](std::string_view request) {
        rest = text.substr(std::min(request.size(), text.size()));
        return text.starts_with(request);
    };
    if (is("getchallenge") && MayConnect(packet)) {
        if (!NetConn_CheckChallengeFlood(packet.from))
            Reply(packet, COM_FormatTemp("challenge %s", NetConn_IssueChallenge(packet.from).c_str()));
    } else if (is("connect") && rest.starts_with('\\') && MayConnect(packet)) {
        HandleConnect(packet, rest);
    } else if (is("getinfo") && MayQuery(packet)) {
        if (!NetConn_CheckQueryFlood(packet.from))
            HandleQuery(packet, rest, false);
    } else if (is("getstatus") && MayQuery(packet)) {
        if (!NetConn_CheckQueryFlood(packet.from))
            HandleQuery(packet, rest, true);
    } else if (auto request = NetConn_RconAuthenticate(whole_text, packet.from)) {
        NetConn_RconExecute(packet.socket, packet.from, std::move(*request));
    } else if (is("extResponse ")) {
        NetConn_StoreExtResponse(net_side_t::server, packet.from, rest);
    } else if (is("ping") && !NetConn_CheckQueryFlood(packet.from)) {
        if (developer_extra)
            Con_DevPrintf("Received ping from %s, sending ack\n", VQNET_AddressToString(packet.from).c_str());
        Reply(packet, "ack");
    }
}

void HandleControlQuery(const net_packet_t& packet, int code, msg_reader_t& request)
{
    fixed_buffer_t<MAX_PACKETFRAGMENT + MAX_INPUTLINE> reply(overflow_t::allowed);
    if (code == CCREQ_SERVER_INFO) {
        Trace(packet, "received CCREQ_SERVER_INFO from");
        SV_WriteServerInfoReply(request, VQNET_AddressToString(VQNET_SocketGetAddress(packet.socket)), reply);
        if (!reply.empty())
            Trace(packet, "sending CCREP_SERVER_INFO to");
    } else if (code == CCREQ_PLAYER_INFO) {
        Trace(packet, "received CCREQ_PLAYER_INFO from");
        SV_WritePlayerInfoReply(request, reply);
    } else if (code == CCREQ_RULE_INFO) {
        Trace(packet, "received CCREQ_RULE_INFO from");
        SV_WriteRuleInfoReply(request, reply);
    }
    if (!reply.empty() && !reply.overflowed && !NetConn_CheckQueryFlood(packet.from))
        NetConn_WriteControl(packet.socket, reply.bytes(), packet.from);
}

void HandleControl(const net_packet_t& packet, msg_reader_t request)
{
    const int code = MSG_ReadByte(request);
    if (code == CCREQ_CONNECT && MayConnect(packet)) {
        Trace(packet, "received CCREQ_CONNECT from");
        if (MSG_ReadString(request) == NET_CONTROL_GAME && MSG_ReadByte(request) == NET_PROTOCOL_VERSION)
            Admit(packet, control_handshake);
        else
            control_handshake.reject(packet, "Incompatible version.");
    } else if (MayQuery(packet)) {
        HandleControlQuery(packet, code, request);
    }
}

void HandleClientPacket(sv_client_t& client, net_packet_t& packet)
{
    const cvar_t& timeout = client.spawned ? net_messagetimeout : net_connecttimeout;
    netconn_received_t received = NetConn_ReceivedMessage(*client.connection, packet, sv.protocol, timeout.value);
    if (received.message) {
        const sv_vm_scope_t scope;
        SV_ReadClientMessage(client, *received.message);
    }
}

void DropSilentClients()
{
    for (sv_client_t& client : sv_static.clients) {
        const netconn_t* connection = client.connection;
        if (connection && connection->timeout < host_realtime && !connection->peer_address.is_loopback()) {
            Con_Printf("Client \"%s\" connection timed out\n", client.name.c_str());
            const sv_vm_scope_t scope;
            SV_DropClient(client);
        }
    }
}

} // namespace

sv_client_t* SV_FindClient(const vqnetaddress_t& peer)
{
    for (sv_client_t& client : sv_static.clients) {
        if (client.connection && client.connection->peer_address == peer)
            return &client;
    }
    return nullptr;
}

void NetConn_ServerParsePacket(net_packet_t& packet)
{
    const bool speaks_control = Protocol_IsZorvaFamily(sv.protocol) || Protocol_IsKV(sv.protocol, 1, 3);
    if (const auto text = packet.connectionless_text())
        HandleConnectionless(packet, *text);
    else if (const auto request = speaks_control ? packet.control_payload() : std::nullopt)
        HandleControl(packet, *request);
    else if (sv_client_t* client = SV_FindClient(packet.from); client && client->connection->socket == packet.socket)
        HandleClientPacket(*client, packet);
}

void NetConn_ServerFrame()
{
    NetConn_ReadPackets(net_side_t::server, [](net_packet_t& packet) {
        if (sv.active)
            NetConn_ServerParsePacket(packet);
        return true;
    });
    DropSilentClients();
}
