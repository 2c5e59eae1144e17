// Everything that arrives on the server's sockets.
#pragma once

#include "server/client.h"

// Handles the waiting packets, and drops the clients that have gone silent.
void NetConn_ServerFrame();
// Needs a running level. The remote console may end or replace it.
void NetConn_ServerParsePacket(net_packet_t& packet);

// The client connected from this host and port, or null.
sv_client_t* SV_FindClient(const vqnetaddress_t& peer);
