/*
 * Announces this server to the master servers and keeps the list of their addresses, which the
 * server browser also queries. Each heartbeat request goes through one gate, which weighs its
 * priority against a shared deadline, then the public setting and the slot count, and only then
 * sends. Sending moves the deadline on by the configured period. Addresses are resolved anew on
 * each use, so a changed master variable counts from the next heartbeat or query.
 */
#include "net/browser/masters.h"

#include "core/console.h"
#include "core/host_state.h"
#include "net/hooks.h"
#include "net/transport/packet.h"

cvar_t hostname{CVAR_SAVE, "hostname", "UNNAMED", "server message to show in server browser"};
// Whether the player's own games are announced to the world is his to say, never a server's he visits.
cvar_t sv_public{
    CVAR_PLAYERS_OWN, "sv_public", "0",
    "1: advertises this server on the master server (so that players can find it in the server browser); "
    "0: allow direct queries only; -1: do not respond to direct queries; -2: do not allow anyone to connect"};
cvar_t sv_heartbeatperiod{CVAR_SAVE, "sv_heartbeatperiod", "120",
                          "how often to send heartbeat in seconds (only used if sv_public is 1)"};

std::array<zstring_t, 9> zw_master_names;

namespace {

constexpr int MASTER_PORT = 27950;
constexpr float MIN_HEARTBEAT_PERIOD = 30;
constexpr float MAX_HEARTBEAT_PERIOD = 270;

// The player's own, as sv_public is: a server's would have the browser ask, and the player's own games announce
// themselves to, an address of its choosing.
cvar_t sv_masters[] = {
    {CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_master1", "", "user-chosen master server 1"},
    {CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_master2", "", "user-chosen master server 2"},
    {CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_master3", "", "user-chosen master server 3"},
    {CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_master4", "", "user-chosen master server 4"},
    {CVAR_PLAYERS_OWN, "sv_masterextra1", "", "default master server 1, for a game to set"},
    {CVAR_PLAYERS_OWN, "sv_masterextra2", "", "default master server 2, for a game to set"},
    {CVAR_PLAYERS_OWN, "sv_masterextra3", "", "default master server 3, for a game to set"},
};

// In host_realtime seconds. Starting at 0, it makes the first eligible call due as soon as the
// clock is past zero.
double next_heartbeat_time = 0;

void NetConn_SendHeartbeat()
{
    // Moved on before any sending, so a master that cannot be resolved or reached is not tried
    // again on every server frame.
    next_heartbeat_time = host_realtime + sv_heartbeatperiod.value;
    for (const vqnetaddress_t& master : NetConn_MasterAddresses()) {
        if (const vqnetsocket_t socket = NetConn_ChooseServerSocketForAddress(master))
            NetConn_WriteConnectionless(socket, "heartbeat Grimhollow\n", master);
    }
}

} // namespace

void NetConn_Heartbeat(heartbeat_t priority, int server_slots)
{
    // Only ever brings the deadline forward. With the clock at 400 and the deadline at 500 it
    // becomes 430; a second player at 410 leaves it at 430, so a burst of arrivals shares one
    // heartbeat.
    if (priority == heartbeat_t::soon)
        next_heartbeat_time = std::min(next_heartbeat_time, host_realtime + MIN_HEARTBEAT_PERIOD);

    // Must come before sending, which adds this period to the clock.
    Cvar_Bound(sv_heartbeatperiod, MIN_HEARTBEAT_PERIOD, MAX_HEARTBEAT_PERIOD);

    // Priority overrides the timer alone: a forced heartbeat still needs a public server with more
    // than one slot.
    const bool due = priority == heartbeat_t::now || host_realtime > next_heartbeat_time;
    if (due && sv_public.integer > 0 && server_slots > 1)
        NetConn_SendHeartbeat();
}

void NetConn_Heartbeat_f()
{
    if (const int slots = net_hooks.server_slots())
        NetConn_Heartbeat(heartbeat_t::now, slots);
    else
        Con_Print("No server running, can not heartbeat to master server.\n");
}

std::vector<vqnetaddress_t> NetConn_MasterAddresses()
{
    // Duplicates are kept: a master named by two variables is listed, and so contacted, twice.
    std::vector<vqnetaddress_t> addresses;
    for (const cvar_t& master : sv_masters) {
        if (const auto address = VQNET_StringToAddress(master.string, MASTER_PORT))
            addresses.push_back(*address);
    }
    return addresses;
}

void NetConn_RegisterMasterVariables()
{
    Cvar_RegisterVariables({&hostname, &sv_public, &sv_heartbeatperiod});
    for (cvar_t& master : sv_masters)
        Cvar_RegisterVariable(master);
}
