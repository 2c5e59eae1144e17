/*
 * Owns the loopback and network sockets of the client and the server, opens them as the port and
 * address cvars say, and picks one to suit a destination. Opening a side closes its old sockets,
 * corrects its port cvar and notes the port. NetConn_UpdateSockets compares the cvars with those
 * notes: an unconnected client gets its sockets opened anew, while a connected client or a running
 * server only causes a message. Other code receives copies of the handles, through NetConn_Sockets
 * or the functions that choose one.
 */
#include "net/transport/ports.h"

#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/numeric.h"
#include "core/text/tokenizer.h"
#include "net/hooks.h"
#include "net/protocol/limits.h"
#include "net/rcon/authenticate.h"

#include <atomic>

cvar_t cl_port{0, "cl_port", "0", "forces client to use chosen port number if not 0"};
// Where the player's machine listens: a server's lines may not widen it, or move it.
cvar_t sv_netport{CVAR_PLAYERS_OWN, "port", "26000", "server port for players to connect to"};
cvar_t net_address{CVAR_PLAYERS_OWN, "net_address", "",
                   "network address to open ipv4 ports on (if empty, use default interfaces)"};
cvar_t net_address_ipv6{CVAR_PLAYERS_OWN, "net_address_ipv6", "",
                        "network address to open ipv6 ports on (if empty, use default interfaces)"};

namespace {

constexpr int SERVER_LOOPBACK_PORT = 1;
constexpr int CLIENT_LOOPBACK_PORT = 2;
// How many ports after the configured one a server tries.
constexpr int SERVER_PORT_RANGE = 100;
constexpr size_t MAX_LOG_DESTINATIONS = 64;

// Atomic, since any thread that prints may look for a socket to send the log through.
struct socket_set_t {
    std::atomic<vqnetsocket_t> loopback;
    std::atomic<vqnetsocket_t> network;

    bool any() const { return loopback.load() || network.load(); }
};

socket_set_t client_sockets;
socket_set_t server_sockets;

int seen_client_port = 0;
// The port last asked for on opening. It lags behind seen_client_port when cl_port changes during
// a connection, and that difference is what brings about the reopening afterwards.
int opened_client_port = 0;
int seen_server_port = DEFAULT_SERVER_PORT;

void CloseSockets(socket_set_t& set)
{
    for (std::atomic<vqnetsocket_t>* slot : {&set.network, &set.loopback}) {
        rcon_redirect_t::end_for(*slot);
        // The slot is emptied before the socket closes, so a printing thread that looks from then
        // on finds no socket instead of a closed one.
        VQNET_CloseSocket(slot->exchange({}));
    }
}

std::optional<vqnetaddress_t> BindAddress(vqnetaddresstype_t type, int port)
{
    if (type == vqnetaddresstype_t::ipv4 && !net_address.string.empty())
        return VQNET_StringToAddress(net_address.string, port);
    return VQNET_AddressFromPort(type, port);
}

vqnetsocket_t NetConn_OpenClientPort(vqnetaddresstype_t type, int port)
{
    const auto address = BindAddress(type, port);
    if (!address) {
        Con_Printf("Client unable to parse address %s\n", net_address.string.c_str());
        return {};
    }
    const vqnetsocket_t socket = VQNET_OpenSocket_Connectionless(*address);
    // Success is reported with the socket's own address, because port 0 leaves the choice to the
    // system and `address` would still say 0.
    if (!socket)
        Con_Printf("Client failed to open a socket on address %s\n", VQNET_AddressToString(*address).c_str());
    else if (!address->is_loopback())
        Con_Printf("Client opened a socket on address %s\n",
                   VQNET_AddressToString(VQNET_SocketGetAddress(socket)).c_str());
    return socket;
}

// On the first free one of the ports from `first_port` to `range` above it.
vqnetsocket_t NetConn_OpenServerPort(vqnetaddresstype_t type, int first_port, int range)
{
    // Both ends are tried, so a range of 100 means up to 101 ports. Near the top the limit cuts it
    // short: from 65500 the last one is 65535.
    for (int port = first_port; port <= std::min(first_port + range, UINT16_MAX); port++) {
        const auto address = BindAddress(type, port);
        // The configured address text is the same for each port, so once it fails to parse,
        // further ports are not worth trying.
        if (!address) {
            Con_Printf("Server unable to parse address %s\n", net_address.string.c_str());
            break;
        }
        const address_text_t text = VQNET_AddressToString(*address);
        if (const vqnetsocket_t socket = VQNET_OpenSocket_Connectionless(*address)) {
            if (!address->is_loopback())
                Con_Printf("Server listening on address %s\n", text.c_str());
            return socket;
        }
        Con_Printf("Server failed to open socket on address %s\n", text.c_str());
    }
    return {};
}

void CorrectPort(cvar_t& var, int port)
{
    if (var.integer != port)
        Cvar_CorrectValue(var, static_cast<float>(port));
}

void UpdateClientSockets()
{
    const bool connected = net_hooks.server_address().has_value();
    // The exchange stands before the test of `connected` so that it happens on every call; a
    // change is then reported once, and one made while unconnected is noted too.
    if (std::exchange(seen_client_port, cl_port.integer) != cl_port.integer && connected)
        Con_Print("Changing \"cl_port\" will not take effect until you reconnect.\n");
    // A change made during a connection is picked up here by the first update after it ends. When
    // neither socket could be opened, each update tries again.
    if (!client_sockets.any() || (!connected && seen_client_port != opened_client_port))
        NetConn_OpenClientPorts();
}

vqnetsocket_t ChooseSocket(net_side_t side, const vqnetaddress_t& address)
{
    for (const vqnetsocket_t socket : NetConn_Sockets(side)) {
        if (socket && VQNET_SocketGetAddress(socket).type == address.type)
            return socket;
    }
    return {};
}

} // namespace

void NetConn_OpenClientPorts()
{
    NetConn_CloseClientPorts();
    const int port = Clamp(cl_port.integer, 0, UINT16_MAX);
    // Writing the clamped port back keeps cvar and notes equal. With -5 left in the cvar and 0 in
    // opened_client_port, each update while unconnected would open the sockets anew.
    CorrectPort(cl_port, port);
    seen_client_port = opened_client_port = port;
    if (port != 0)
        Con_Printf("Client using port %i\n", port);
    else
        Con_Print("Client using an automatically assigned port\n");

    client_sockets.loopback = NetConn_OpenClientPort(vqnetaddresstype_t::loopback, CLIENT_LOOPBACK_PORT);
    client_sockets.network = NetConn_OpenClientPort(vqnetaddresstype_t::ipv4, port);
}

void NetConn_OpenServerPorts(bool network)
{
    NetConn_CloseServerPorts();
    NetConn_UpdateSockets();
    // Unlike the client's, a port of 0 does not mean an automatic choice: 0 and below become the
    // default.
    const int port = sv_netport.integer > 0 ? std::min(sv_netport.integer, UINT16_MAX) : DEFAULT_SERVER_PORT;
    Con_Printf("Server using port %i\n", port);
    // The cvar keeps the port where the search starts, not the one it ends on: if 26000 is taken
    // and 26001 is free, the server listens on 26001 and the cvar still says 26000.
    CorrectPort(sv_netport, port);
    seen_server_port = port;

    // A dedicated host has no loopback socket, so opening one without `network` ends in the error
    // below. Otherwise one open socket of the two is enough to go on.
    if (!host_dedicated)
        server_sockets.loopback = NetConn_OpenServerPort(vqnetaddresstype_t::loopback, SERVER_LOOPBACK_PORT, 1);
    if (network)
        server_sockets.network = NetConn_OpenServerPort(vqnetaddresstype_t::ipv4, port, SERVER_PORT_RANGE);
    if (!server_sockets.any())
        Host_Error("NetConn_OpenServerPorts: unable to open any ports!");
}

void NetConn_CloseClientPorts()
{
    CloseSockets(client_sockets);
}

void NetConn_CloseServerPorts()
{
    CloseSockets(server_sockets);
}

void NetConn_UpdateSockets()
{
    if (!host_dedicated)
        UpdateClientSockets();
    if (std::exchange(seen_server_port, sv_netport.integer) != sv_netport.integer && net_hooks.server_slots() > 0)
        Con_Print("Changing \"port\" will not take effect until \"map\" command is executed.\n");
}

bool NetConn_HaveClientPorts()
{
    return client_sockets.any();
}

bool NetConn_HaveServerPorts()
{
    return server_sockets.any();
}

std::array<vqnetsocket_t, 2> NetConn_Sockets(net_side_t side)
{
    const socket_set_t& set = side == net_side_t::client ? client_sockets : server_sockets;
    // Loopback comes first, then network. Either handle may be empty, so callers test each before
    // use.
    return {set.loopback.load(), set.network.load()};
}

vqnetsocket_t NetConn_ChooseClientSocketForAddress(const vqnetaddress_t& address)
{
    return ChooseSocket(net_side_t::client, address);
}

vqnetsocket_t NetConn_ChooseServerSocketForAddress(const vqnetaddress_t& address)
{
    return ChooseSocket(net_side_t::server, address);
}

vqnetsocket_t NetConn_ChooseSocketForAddress(const vqnetaddress_t& address)
{
    const vqnetsocket_t socket = NetConn_ChooseClientSocketForAddress(address);
    return socket ? socket : NetConn_ChooseServerSocketForAddress(address);
}

// This runs inside any print, so it leaves the tokenizer's buffer alone and dumps no traffic.
void NetConn_SendLogPacket(zstring_t destinations, std::string_view packet)
{
    std::array<std::string_view, MAX_LOG_DESTINATIONS> words;
    std::string_view text = destinations;
    const size_t count = COM_ReadAndTokenizeLine(text, words).value_or(0);
    for (const std::string_view word : std::span(words).first(count)) {
        const auto address = VQNET_StringToAddress(word, DEFAULT_SERVER_PORT);
        // Skipped without a message, since printing one from inside a print would lead back here.
        if (!address)
            continue;
        if (const vqnetsocket_t socket = NetConn_ChooseSocketForAddress(*address)) {
            VQNET_Write(socket, AsBytes(packet), *address);
        } else if (const auto own = BindAddress(address->type, 0)) {
            // With no fitting socket open, as before the ports are opened, the line goes out
            // through one made for this datagram alone. Port 0 lets the system pick a free port,
            // so it does not compete for the configured one.
            const vqnetsocket_t temporary = VQNET_OpenSocket_Connectionless(*own);
            VQNET_Write(temporary, AsBytes(packet), *address);
            VQNET_CloseSocket(temporary);
        }
    }
}
