// Running the commands of the remote console.
#pragma once

#include "net/rcon/authenticate.h"

// The commands may do anything, up to replacing the level and closing the socket; so the server thread leaves them
// to the main thread.
void NetConn_RconExecute(vqnetsocket_t socket, const vqnetaddress_t& peer, rcon_request_t request);
// On the main thread: runs those.
void SV_RunDeferredRcon();
