// What arrives on the client's sockets: the server's packets, control replies of the older connection protocol, and
// the connectionless replies to our requests and queries.
#pragma once

#include "net/transport/packet.h"

// Whether the datagram was taken.
bool NetConn_ClientParsePacket(net_packet_t& packet);

// Makes an accepted attempt the client's connection to its server.
void NetConn_ConnectionEstablished(vqnetsocket_t socket, const vqnetaddress_t& address, protocolversion_t protocol);
