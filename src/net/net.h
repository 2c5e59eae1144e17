// Starting and stopping the network.
#pragma once

struct cvar_t;
struct mem_pool_t;

// Registers the cvars and commands of this folder (all but the download manager's), and reads -ip and -port.
void NetConn_Init();
// Sets net_address from -ip and port from -port (or -ipport, -udpport); a word that is no port number is reported and
// left out.
void NetConn_ReadCommandLine();
void NetConn_Shutdown();

// For core_hooks.cvar_changed: rereads the favourites, and forgets a password that would now travel in the clear.
void NetConn_CvarChanged(const cvar_t& var);

// Holds the connections and the browser's cache.
mem_pool_t* NetConn_Pool();
