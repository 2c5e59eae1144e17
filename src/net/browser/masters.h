// The master servers, and the heartbeat by which a public server stays on their lists.
#pragma once

#include "core/cvar.h"
#include "net/transport/address.h"

extern cvar_t hostname;
// 1: sends heartbeats; 0: answers queries; -1: only accepts players; -2: not even that.
extern cvar_t sv_public;
extern cvar_t sv_heartbeatperiod;

enum class heartbeat_t {
    when_due, // after each server frame
    soon,     // a player came or went
    now,      // a level began or ended
};

// `server_slots` is the number of client slots, or 0 while no level runs. Call it with server_mutex held.
void NetConn_Heartbeat(heartbeat_t priority, int server_slots);
void NetConn_Heartbeat_f();

// The engine's masters whose names resolve.
std::vector<vqnetaddress_t> NetConn_MasterAddresses();
void NetConn_RegisterMasterVariables();

// The ZW masters cannot be configured, and this build names none.
extern std::array<zstring_t, 9> zw_master_names;
