#include "hostile_server.h"

#include "datagrams.h"

#include "core/host_state.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "support/console.h"

#include <cstring>

namespace test {

namespace {

// As fast as loopback takes it: the client's rate does not hold this server back.
constexpr int RATE = 1000000000;

bool Holds(bytes_t message, std::string_view command)
{
    const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    return text.find(command) != std::string_view::npos;
}

// What keeps the client in the game: an empty frame, or under the fast updates the player's entity, without which the
// client never sees the game begin.
void WriteKeepingFrame(sz_buffer_t& out, protocolversion_t protocol, uint32_t frame_number)
{
    if (!Protocol_IsKV(protocol)) {
        MSG_WriteByte(out, U_FASTBIT);
        MSG_WriteByte(out, 1);
        return;
    }
    MSG_WriteByte(out, svc_entities);
    if (Protocol_IsKV(protocol, 1, 3)) {
        MSG_WriteLong(out, -1);
        MSG_WriteLong(out, static_cast<int>(frame_number));
        for (int axis = 0; axis < 3; axis++)
            MSG_WriteFloat(out, 0);
        MSG_WriteShort(out, 0xFFFF);
    } else if (protocol == PROTOCOL_KV4) {
        MSG_WriteLong(out, -1);
        MSG_WriteLong(out, static_cast<int>(frame_number));
        MSG_WriteShort(out, 1);
        MSG_WriteShort(out, 0x8000);
        MSG_WriteShort(out, 1);
    } else {
        MSG_WriteLong(out, static_cast<int>(frame_number));
        MSG_WriteLong(out, 0);
        MSG_WriteShort(out, 0x8000);
    }
}

} // namespace

void WriteServerInfo(sz_buffer_t& out, int maxclients, const std::vector<std::string>& models,
                     protocolversion_t protocol)
{
    MSG_WriteByte(out, svc_serverinfo);
    MSG_WriteLong(out, Protocol_NumberForEnum(protocol));
    MSG_WriteByte(out, maxclients);
    MSG_WriteByte(out, 0);
    MSG_WriteString(out, "Hostile");
    MSG_WriteString(out, "maps/start.bsp");
    for (const std::string& model : models)
        MSG_WriteString(out, model);
    MSG_WriteByte(out, 0);
    MSG_WriteByte(out, 0);
}

hostile_server_t::hostile_server_t(protocolversion_t protocol) : protocol(protocol)
{
    StartCore();
    socket = VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress("127.0.0.1", 0));
    port = VQNET_SocketGetAddress(socket).port;
    thread = std::thread([this] { run(); });
}

hostile_server_t::~hostile_server_t()
{
    stopping = true;
    thread.join();
    NetConn_Close(connection);
    VQNET_CloseSocket(socket);
}

void hostile_server_t::attack(std::function<void(hostile_turn_t&)> next)
{
    const std::lock_guard lock(attack_mutex);
    turn = std::move(next);
}

void hostile_server_t::use_models(std::vector<std::string> names)
{
    const std::lock_guard lock(attack_mutex);
    models = std::move(names);
}

void hostile_server_t::sign_on_with(std::function<void(sz_buffer_t&)> write)
{
    const std::lock_guard lock(attack_mutex);
    signon = std::move(write);
}

void hostile_server_t::run()
{
    while (!stopping)
        pump();
}

void hostile_server_t::pump()
{
    ServeDatagrams(
        socket, 2000, connection,
        [this](const net_packet_t& packet, std::string_view text) { connectionless(packet, text); },
        [this](net_packet_t& packet) { received(packet); });
    if (connection)
        send_frame();
}

void hostile_server_t::connectionless(const net_packet_t& packet, std::string_view text)
{
    if (text.starts_with("getchallenge")) {
        NetConn_WriteConnectionless(socket, "challenge 4242", packet.from);
    } else if (text.starts_with("connect")) {
        NetConn_Close(connection);
        began = false;
        connection = NetConn_Open(net_side_t::server, socket, packet.from);
        NetConn_WriteConnectionless(socket, "accept", packet.from);
        sz_buffer_t& out = connection->message;
        const std::lock_guard lock(attack_mutex);
        if (signon)
            return signon(out);
        WriteServerInfo(out, 1, models, protocol);
        MSG_WriteByte(out, svc_setview);
        MSG_WriteShort(out, 1);
        MSG_WriteByte(out, svc_signonnum);
        MSG_WriteByte(out, 1);
    }
}

void hostile_server_t::received(net_packet_t& packet)
{
    const std::optional<msg_reader_t> message = NetConn_ReceivedMessage(*connection, packet, protocol, 30).message;
    messages_delivered = connection->reliable_messages_delivered;
    if (!message)
        return;
    // The commands of the sign-on, found in whatever else the message holds.
    const bytes_t bytes = message->data;
    sz_buffer_t& out = connection->message;
    if (leave_during_loading && Holds(bytes, "\x04name")) {
        MSG_WriteByte(out, svc_disconnect);
    } else if (Holds(bytes, "\x04prespawn")) {
        MSG_WriteByte(out, svc_signonnum);
        MSG_WriteByte(out, 2);
    } else if (Holds(bytes, "\x04spawn")) {
        MSG_WriteByte(out, svc_signonnum);
        MSG_WriteByte(out, 3);
    } else if (Holds(bytes, "\x04"
                            "begin")) {
        began = true;
    }
}

// The time and an empty entity frame keep the client in the game; what the attack adds goes with them.
void hostile_server_t::send_frame()
{
    static uint8_t unreliable_storage[NET_MAXUDPMESSAGE];
    sz_buffer_t unreliable(unreliable_storage, overflow_t::allowed);
    MSG_WriteByte(unreliable, svc_time);
    MSG_WriteFloat(unreliable, static_cast<float>(host_realtime));
    if (began)
        WriteKeepingFrame(unreliable, protocol, ++frame_number);
    static uint8_t reliable_storage[NET_MAXMESSAGE - 16];
    sz_buffer_t reliable(reliable_storage, overflow_t::allowed);
    {
        const std::lock_guard lock(attack_mutex);
        hostile_turn_t now{reliable, unreliable, *connection, random, frame_number};
        if (turn && began)
            turn(now);
    }
    if (!connection->reliable_in_flight() && connection->message.empty() && !reliable.overflowed)
        SZ_Write(connection->message, reliable.bytes());
    NetConn_SendUnreliableMessage(*connection, unreliable.overflowed ? bytes_t{} : unreliable.bytes(), protocol, RATE);
}

} // namespace test
