#include "net/browser/query.h"

#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "net/browser/list.h"
#include "net/browser/masters.h"
#include "net/hooks.h"
#include "net/net.h"

#include <algorithm>

// These four are the player's own: a server's could have its players' browsers ask every server they know over and
// over, as fast as they draw frames.
cvar_t net_slist_queriespersecond{CVAR_PLAYERS_OWN, "net_slist_queriespersecond", "20",
                                  "how many server information requests to send per second"};
cvar_t net_slist_queriesperframe{CVAR_PLAYERS_OWN, "net_slist_queriesperframe", "4",
                                 "maximum number of server information requests to send each rendered frame (guards "
                                 "against low framerates causing problems)"};
cvar_t net_slist_timeout{CVAR_PLAYERS_OWN, "net_slist_timeout", "4",
                         "how long to listen for a server information response before giving up"};
cvar_t net_slist_maxtries{CVAR_PLAYERS_OWN, "net_slist_maxtries", "3",
                          "how many times to ask the same server for information (more times gives better ping reports "
                          "but takes longer)"};

namespace {

constexpr int ZW_MASTER_PORT = 27000;
constexpr vqnetaddress_t LAN_BROADCAST{vqnetaddresstype_t::ipv4, {255, 255, 255, 255}, DEFAULT_SERVER_PORT};
// Lists that are still arriving would spoil the pings.
constexpr double WAIT_AFTER_MASTER_LIST = 3;
// Masters send their lists at once. One that goes on sending them would otherwise put off every query for good.
constexpr double LONGEST_WAIT_FOR_MASTERS = 10;
// All the masters together name no more servers than the cache holds, each a few times over at most. Past that a
// master's lists are not read, so that one that sends them without end costs a bounded amount of searching.
constexpr size_t MAX_LISTED_PER_QUERY = 8 * SERVERLIST_TOTALSIZE;

std::vector<vqnetaddress_t> asked_masters;
// The masters asked whose lists have not been counted yet: one for each time a master was asked. A master splits a long
// list into many datagrams, and the browser would otherwise show more masters answering than it asked.
std::vector<vqnetaddress_t> uncounted_masters;
bool asleep = true;
double query_start_time = 0;
size_t listed_in_query = 0;
double query_wait_time = 0;
double query_allowance = 0;

// False when no socket suits the address.
bool Send(std::string_view datagram, const vqnetaddress_t& to)
{
    const vqnetsocket_t socket = NetConn_ChooseClientSocketForAddress(to);
    if (socket)
        NetConn_WriteString(socket, datagram, to);
    return static_cast<bool>(socket);
}

void AskForStatus(protocolversion_t protocol, const vqnetaddress_t& server)
{
    Send(std::string(CONNECTIONLESS_PREFIX) + (protocol == PROTOCOL_ZW ? "status\n" : "getstatus"), server);
}

bool AskMaster(std::string_view query, const vqnetaddress_t& master)
{
    if (!Send(query, master))
        return false;
    asked_masters.push_back(master);
    uncounted_masters.push_back(master);
    serverlist.master_queries++;
    return true;
}

void QueryEngineMasters()
{
    if (const vqnetsocket_t socket = NetConn_ChooseClientSocketForAddress(LAN_BROADCAST))
        NetConn_WriteControlRequest(socket, CCREQ_SERVER_INFO, LAN_BROADCAST);
    const std::string query =
        std::string(CONNECTIONLESS_PREFIX) + COM_Format("getservers %s %u empty full", gamename, NET_PROTOCOL_VERSION);
    for (const vqnetaddress_t& master : NetConn_MasterAddresses())
        AskMaster(query, master);
}

void QueryZWMasters()
{
    constexpr std::string_view query("c\n\0", 3);
    for (const zstring_t name : zw_master_names) {
        const auto master = VQNET_StringToAddress(name, ZW_MASTER_PORT);
        if (master && AskMaster(query, *master) && !net_hooks.browser_screen_open())
            Con_Printf("Querying master %s (resolved from %s)\n", VQNET_AddressToString(*master).c_str(), name.c_str());
    }
}

void NetConn_QueryMasters(master_family_t family)
{
    const protocolversion_t protocol = family == master_family_t::zw ? PROTOCOL_ZW : PROTOCOL_KV7;
    protocol == PROTOCOL_ZW ? QueryZWMasters() : QueryEngineMasters();
    AskForStatus(protocol, LAN_BROADCAST);

    for (const vqnetaddress_t& favorite : ServerList_Favorites()) {
        if (protocol == PROTOCOL_ZW)
            AskForStatus(protocol, favorite);
        ServerList_Add(protocol, VQNET_AddressToString(favorite).view(), true);
    }
    // Without masters, which is how the engine comes, the local network and the favourites are still searched.
    if (!NetConn_ChooseClientSocketForAddress(LAN_BROADCAST)) {
        Con_Print("Unable to query master servers, no suitable network sockets active.\n");
        net_hooks.set_return_reason("No network");
    }
}

// A server that has not answered has nothing to show meanwhile, so it starts afresh. The search of the local network
// asks it now too, and its ping runs from here until its own query goes out.
void AskAgain(serverlist_entry_t& entry)
{
    entry.query_count = 0;
    entry.query_time = host_realtime;
    if (entry.query_state == query_state_t::answered)
        entry.query_state = query_state_t::refreshing;
    else if (entry.query_state == query_state_t::timed_out)
        entry.query_state = query_state_t::queued;
}

void GiveUp(serverlist_entry_t& entry)
{
    if (std::exchange(entry.query_state, query_state_t::timed_out) == query_state_t::refreshing) {
        if (!serverlist.paused)
            ServerList_ViewList_Remove(entry);
        serverlist.server_replies--;
    }
}

void Query(serverlist_entry_t& entry)
{
    if (const auto address = VQNET_StringToAddress(entry.info.cname.view(), 0))
        AskForStatus(entry.query_protocol, *address);
    entry.query_count++;
    entry.query_time = host_realtime;
    if (serverlist.console_output)
        Con_Printf("querying %25s (%i. try)\n", entry.info.cname.c_str(), entry.query_count);
}

void NetConn_QueryQueueFrame(double frametime)
{
    if (host_realtime < query_wait_time)
        return;
    // What a slow frame could not send under the cap is not owed to the frames after it, which would then send the
    // most a frame may, frame after frame, far faster than the rate.
    query_allowance = std::min(query_allowance + frametime * net_slist_queriespersecond.value,
                               std::max(net_slist_queriesperframe.value, 0.0f) + 1.0);
    int queries = std::min(SaturateToInt(query_allowance), net_slist_queriesperframe.integer);
    if (queries <= 0)
        return;
    query_allowance -= queries;

    asleep = true;
    for (serverlist_entry_t& entry : serverlist.cache) {
        if (entry.query_state != query_state_t::queued && entry.query_state != query_state_t::refreshing)
            continue;
        asleep = false;
        if (entry.query_count > 0 && host_realtime - entry.query_time < net_slist_timeout.value)
            continue;
        if (entry.query_count >= net_slist_maxtries.integer) {
            GiveUp(entry);
            continue;
        }
        Query(entry);
        if (--queries == 0)
            break;
    }
}

void QueryFromConsole(bool reset, master_family_t family, const char* announcement)
{
    const bool verbose = !net_hooks.browser_screen_open();
    if (verbose)
        Con_Print(announcement);
    ServerList_QueryList(reset, family, verbose);
    if (verbose)
        Con_Print("Listening for replies...\n");
}

void ListByPing(master_family_t family)
{
    ServerList_ResetMasks();
    serverlist.sortbyfield = SLIF_PING;
    serverlist.sortflags = 0;
    QueryFromConsole(true, family, "Sending requests to master servers\n");
}

} // namespace

void ServerList_QueryList(bool reset, master_family_t family, bool console_output)
{
    query_start_time = host_realtime;
    listed_in_query = 0;
    serverlist.master_queries = serverlist.master_replies = 0;
    serverlist.console_output = console_output;
    asked_masters.clear();
    uncounted_masters.clear();
    if (reset) {
        serverlist.server_queries = serverlist.server_replies = 0;
        serverlist.view.clear();
        serverlist.cache = pool_vector_t<serverlist_entry_t>(NetConn_Pool());
    }
    for (serverlist_entry_t& entry : serverlist.cache)
        AskAgain(entry);

    asleep = false;
    if (serverlist.cache.size() < SERVERLIST_TOTALSIZE)
        NetConn_QueryMasters(family);
}

bool ServerList_AcceptMasterReply(const vqnetaddress_t& from)
{
    if (std::find(asked_masters.begin(), asked_masters.end(), from) == asked_masters.end())
        return false;
    if (const auto uncounted = std::find(uncounted_masters.begin(), uncounted_masters.end(), from);
        uncounted != uncounted_masters.end()) {
        uncounted_masters.erase(uncounted);
        serverlist.master_replies++;
    }
    asleep = false;
    query_wait_time = std::min(host_realtime + WAIT_AFTER_MASTER_LIST, query_start_time + LONGEST_WAIT_FOR_MASTERS);
    return true;
}

double ServerList_QueryStartTime()
{
    return query_start_time;
}

void ServerList_Frame(double frametime)
{
    if (std::exchange(serverlist.paused, static_cast<bool>(net_slist_pause)) && !serverlist.paused)
        ServerList_RebuildViewList();
    if (!asleep)
        NetConn_QueryQueueFrame(frametime);
}

void NetConn_Slist_f()
{
    ListByPing(master_family_t::engine);
}

void NetConn_SlistZW_f()
{
    ListByPing(master_family_t::zw);
}

void NetConn_Refresh_f()
{
    QueryFromConsole(false, master_family_t::engine, "Sending new requests to master servers\n");
}

bool ServerList_CountListed()
{
    if (listed_in_query == MAX_LISTED_PER_QUERY)
        return false;
    listed_in_query++;
    return true;
}
