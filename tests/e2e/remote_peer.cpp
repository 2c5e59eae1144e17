#include "remote_peer.h"

#include "core/host_state.h"
#include "core/system.h"
#include "net/protocol/opcodes.h"
#include "support/console.h"

#include <gtest/gtest.h>

namespace test {
namespace {

constexpr int RATE = 1000000;

// Every peer of this process keeps its connection going while any one of them waits: a player who has fallen silent
// would resend nothing that the network lost.
std::vector<remote_peer_t*> peers;

std::string SignonStage(char stage)
{
    return {svc_signonnum, stage};
}

} // namespace

remote_peer_t::remote_peer_t(const engine_t& server, std::string_view host)
{
    StartCore();
    socket = VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress(host, 0));
    address = *VQNET_StringToAddress(server.address(), 0);
    peers.push_back(this);
}

remote_peer_t::~remote_peer_t()
{
    std::erase(peers, this);
    NetConn_Close(connection);
    VQNET_CloseSocket(socket);
}

void remote_peer_t::pump()
{
    VQNET_WaitForPacket(10000);
    host_realtime = Sys_DoubleTime();
    for (remote_peer_t* peer : peers)
        peer->receive();
}

// Like a client's frame: what came first, then what is due, so that an acknowledgement just read lets the next
// reliable message go out at once.
void remote_peer_t::receive()
{
    for (net_packet_t packet; NetConn_Read(socket, packet) > 0;) {
        if (const auto text = packet.connectionless_text())
            replies.emplace_back(*text);
        else if (const auto payload = !connection ? packet.control_payload() : std::nullopt)
            replies.emplace_back(AsText(payload->rest()));
        else if (static_cast<int>(packets_seen++ * 37 % 100) < loss_percent)
            continue;
        else if (const auto message =
                     connection ? NetConn_ReceivedMessage(*connection, packet, PROTOCOL_KV7, PEER_PATIENCE).message
                                : std::nullopt)
            received += AsText(message->rest());
    }
    if (connection)
        send_unreliable({});
}

void remote_peer_t::tell(std::string_view text)
{
    NetConn_WriteConnectionless(socket, text, address);
}

void remote_peer_t::tell_control_connect()
{
    NetConn_WriteControlRequest(socket, CCREQ_CONNECT, address);
}

std::string remote_peer_t::ask(std::string_view text, double seconds)
{
    replies.clear();
    tell(text);
    return first_reply(seconds);
}

std::string remote_peer_t::ask_control(bytes_t payload, double seconds)
{
    replies.clear();
    NetConn_WriteControl(socket, payload, address);
    return first_reply(seconds);
}

std::string remote_peer_t::first_reply(double seconds)
{
    for (const double deadline = Sys_DoubleTime() + seconds; replies.empty() && Sys_DoubleTime() < deadline;)
        pump();
    return replies.empty() ? "no reply" : replies.front();
}

// A server that gives no challenge gives that answer in place of a reply to the request.
std::string remote_peer_t::request_connection(double seconds)
{
    constexpr std::string_view CHALLENGE = "challenge ";
    const std::string challenge = ask("getchallenge");
    if (!challenge.starts_with(CHALLENGE))
        return challenge;
    connection = NetConn_Open(net_side_t::client, socket, address);
    return ask("connect\\protocol\\grimhollow 3\\challenge\\" + challenge.substr(CHALLENGE.size()), seconds);
}

void remote_peer_t::connect()
{
    ASSERT_EQ(request_connection(PEER_PATIENCE), "accept");
}

bool remote_peer_t::try_connect(double seconds)
{
    if (request_connection(seconds) == "accept")
        return true;
    NetConn_Close(connection);
    return false;
}

// Of this peer alone: another that failed before has no say in it.
bool remote_peer_t::join(std::string_view name)
{
    const std::string reply = request_connection(PEER_PATIENCE);
    EXPECT_EQ(reply, "accept");
    return reply == "accept" && sign_on(name);
}

// Each step waits for the one before: after a failed one, the rest would only wait out their time.
bool remote_peer_t::sign_on(std::string_view name)
{
    if (wait_for(std::string{'\0', svc_signonnum, 1}).empty())
        return false;
    command("prespawn");
    if (wait_for(SignonStage(2)).empty())
        return false;
    command("name " + std::string(name));
    command("spawn");
    if (wait_for(SignonStage(3)).empty())
        return false;
    command("begin");
    command("ping");
    return !wait_for("Client ping times").empty();
}

void remote_peer_t::leave()
{
    const uint8_t goodbye[] = {clc_disconnect};
    send_unreliable(goodbye);
    NetConn_Close(connection);
}

void remote_peer_t::crash()
{
    NetConn_Close(connection);
    received.clear();
}

void remote_peer_t::command(std::string_view line)
{
    MSG_WriteByte(connection->message, clc_stringcmd);
    MSG_WriteString(connection->message, line);
    send_unreliable({});
}

void remote_peer_t::send_unreliable(bytes_t message)
{
    NetConn_SendUnreliableMessage(*connection, message, PROTOCOL_KV7, RATE);
}

bool remote_peer_t::pump_until_server_prints(server_t& server, std::string_view text)
{
    for (const double deadline = Sys_DoubleTime() + PEER_PATIENCE; Sys_DoubleTime() < deadline;) {
        pump();
        if (server.process.wait_for(text, 0.05))
            return true;
    }
    return false;
}

std::string remote_peer_t::wait_for(std::string_view bytes, double seconds)
{
    // At least one pump, so that what was written since the last one goes out even when the bytes are here.
    const double deadline = Sys_DoubleTime() + seconds;
    for (pump(); !Contains(received, bytes); pump()) {
        if (Sys_DoubleTime() > deadline) {
            ADD_FAILURE() << "never received " << testing::PrintToString(std::string(bytes)) << " in " << seconds
                          << " s";
            return {};
        }
    }
    const std::string used = received.substr(0, received.find(bytes) + bytes.size());
    received.erase(0, used.size());
    return used;
}

} // namespace test
