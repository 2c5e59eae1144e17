// The client's sockets and the server's: opening them on the configured ports, and choosing one for a peer.
#pragma once

#include "core/cvar.h"
#include "net/transport/socket.h"

enum class net_side_t { client, server };

extern cvar_t cl_port;
extern cvar_t sv_netport; // "port"
extern cvar_t net_address;
extern cvar_t net_address_ipv6;

// Once a frame, and before connecting: opens the client's sockets when it has none, reacts to changed port settings,
// and times out remote-console requests.
void NetConn_UpdateSockets();

void NetConn_OpenClientPorts();
void NetConn_CloseClientPorts();
// The loopback socket (unless dedicated), and with `network` the UDP one. Raises Host_Error when none opens.
void NetConn_OpenServerPorts(bool network);
void NetConn_CloseServerPorts();

bool NetConn_HaveClientPorts();
bool NetConn_HaveServerPorts();

// A side has at most one socket of each type. The handles of missing ones test false.
std::array<vqnetsocket_t, 2> NetConn_Sockets(net_side_t side);
vqnetsocket_t NetConn_ChooseClientSocketForAddress(const vqnetaddress_t& address);
vqnetsocket_t NetConn_ChooseServerSocketForAddress(const vqnetaddress_t& address);
// The client's if there is one, else the server's.
vqnetsocket_t NetConn_ChooseSocketForAddress(const vqnetaddress_t& address);

// Returns early when a packet arrives.
inline void NetConn_Sleep(int microseconds)
{
    VQNET_WaitForPacket(microseconds);
}

// For core_hooks.send_log_packet.
void NetConn_SendLogPacket(zstring_t destinations, std::string_view packet);
