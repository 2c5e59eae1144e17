// The server browser: a cache of every server heard of, and a filtered, sorted view of those that answered.
// Main thread only.
#pragma once

#include "core/cvar.h"
#include "core/memory.h"
#include "core/message.h"
#include "net/transport/address.h"

extern cvar_t gameversion;
extern cvar_t gameversion_min;
extern cvar_t gameversion_max;
extern cvar_t net_slist_favorites;
extern cvar_t net_slist_pause;

inline constexpr size_t SERVERLIST_TOTALSIZE = 2048;
inline constexpr size_t SERVERLIST_MASKCOUNT = 16;

// Menu programs use these numbers, and those of the operators.
enum serverlist_field_t : int {
    SLIF_CNAME,
    SLIF_PING,
    SLIF_GAME,
    SLIF_MOD,
    SLIF_MAP,
    SLIF_NAME,
    SLIF_MAXPLAYERS,
    SLIF_NUMPLAYERS,
    SLIF_PROTOCOL,
    SLIF_NUMBOTS,
    SLIF_NUMHUMANS,
    SLIF_FREESLOTS,
    SLIF_ZCSTATUS,
    SLIF_PLAYERS,
    SLIF_ISFAVORITE,
    SLIF_COUNT,
};

// On numbers, the four that are meant for texts all mean "at least".
enum serverlist_operator_t : int {
    SLMO_CONTAINS,
    SLMO_NOTCONTAIN,
    SLMO_LESSEQUAL,
    SLMO_LESS,
    SLMO_EQUAL,
    SLMO_GREATER,
    SLMO_GREATEREQUAL,
    SLMO_NOTEQUAL,
    SLMO_STARTSWITH,
    SLMO_NOTSTARTSWITH,
};

inline constexpr int SLSF_DESCENDING = 1;
inline constexpr int SLSF_FAVORITES_FIRST = 2;

// The field that a menu program calls "cname", "ping"...; -1 for an unknown key.
int ServerList_FieldForKey(std::string_view key);

struct serverlist_info_t {
    fixed_string_t<128> cname; // the address
    fixed_string_t<32> game;
    fixed_string_t<32> mod;
    fixed_string_t<32> map;
    fixed_string_t<128> name;
    fixed_string_t<128> zcstatus;
    fixed_string_t<1400> players;
    int ping = 0; // milliseconds; -1 before the first answer
    int maxplayers = 0;
    int numplayers = 0;
    int numbots = 0; // -1 when not reported
    int numhumans = 0;
    int freeslots = 0;
    int protocol = 0; // -1 when not reported
    int gameversion = 0;
    int isfavorite = 0;

    // By field number. Nothing, or false, when there is no such field of that kind.
    std::optional<zstring_t> text(int field) const;
    std::optional<int> number(int field) const;
    bool set_text(int field, std::string_view value);
    bool set_number(int field, int value);
};

enum class query_state_t { queued, answered, timed_out, refreshing };

struct serverlist_entry_t {
    query_state_t query_state = query_state_t::queued;
    int query_count = 0;
    double query_time = 0;
    protocolversion_t query_protocol = PROTOCOL_KV7; // or ZW
    serverlist_info_t info;
    fixed_string_t<128> line1, line2; // ready to draw
};

struct serverlist_mask_t {
    bool active = false;
    std::array<int, SLIF_COUNT> operators{};
    serverlist_info_t info{.numbots = -1}; // empty texts are not tested
};

struct serverlist_t {
    pool_vector_t<serverlist_entry_t> cache;
    pool_vector_t<uint16_t> view; // indices into the cache
    bool paused = false;          // the view stands still
    bool console_output = false;

    // Changes to these show after ServerList_RebuildViewList. Each table counts up to its first inactive mask.
    std::array<serverlist_mask_t, SERVERLIST_MASKCOUNT> and_masks, or_masks;
    int sortbyfield = SLIF_CNAME;
    int sortflags = 0;

    int master_queries = 0;
    int master_replies = 0;
    int server_queries = 0;
    int server_replies = 0;

    // Null outside the view.
    const serverlist_entry_t* shown(int position) const
    {
        return IsValidIndex(position, view) ? &cache[view[position]] : nullptr;
    }
};

extern serverlist_t serverlist;

// Queues a server for querying unless it is known. False when the cache is full.
bool ServerList_Add(protocolversion_t query_protocol, std::string_view address, bool favorite);

// The entry that a reply from this address is to fill, with its ping measured; null when the cache is full.
serverlist_entry_t* ServerList_EntryForAddress(std::string_view address);
// After filling it: makes its lines and puts it into the view.
void ServerList_FinishEntry(serverlist_entry_t& entry);

void ServerList_ViewList_Remove(const serverlist_entry_t& entry);
void ServerList_RebuildViewList();
void ServerList_ResetMasks();

struct player_statistics_t {
    int players = 0;
    int slots = 0;
};
player_statistics_t ServerList_GetPlayerStatistics();

// Reads net_slist_favorites.
void NetConn_UpdateFavorites();
std::span<const vqnetaddress_t> ServerList_Favorites();
