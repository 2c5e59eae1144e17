/*
 * Keeps the servers that the browser knows of and a sorted, filtered view of them. An address
 * enters the cache when it is to be queried, or when an answer comes from one not yet known; the
 * answer fixes its ping, and once its details are filled in, ServerList_FinishEntry formats its
 * lines and puts it in its place in the view. Compatibility, favorites and masks decide what the
 * view takes, the sort field and flags where it goes. All of it works on the one global
 * `serverlist`, whose view holds indices into its cache. Entries already in view are not judged
 * again when masks, sorting or favorites change, so such a change needs
 * ServerList_RebuildViewList.
 */
#include "net/browser/list.h"

#include "core/console.h"
#include "core/host_state.h"
#include "core/text/color_codes.h"
#include "core/text/tokenizer.h"
#include "net/protocol/limits.h"

#include <algorithm>

cvar_t gameversion{0, "gameversion", "0", "version of game data (mod-specific) to be sent to querying clients"};
cvar_t gameversion_min{
    0, "gameversion_min", "-1",
    "minimum version of game data (mod-specific), when client and server gameversion mismatch in the "
    "server browser the server is shown as incompatible; if -1, gameversion is used alone"};
cvar_t gameversion_max{
    0, "gameversion_max", "-1",
    "maximum version of game data (mod-specific), when client and server gameversion mismatch in the "
    "server browser the server is shown as incompatible; if -1, gameversion is used alone"};
// The player's own: a server's could have every player's browser ask addresses of its choosing.
cvar_t net_slist_favorites{CVAR_SAVE | CVAR_NZUSERINFOHACK | CVAR_PLAYERS_OWN, "net_slist_favorites", "",
                           "contains a list of IP addresses and ports to always query explicitly"};
cvar_t net_slist_pause{0, "net_slist_pause", "0",
                       "when set to 1, the server list won't update until it is set back to 0"};

// The view stores places in the cache, not pointers or copies. The functions here only append to
// the cache; taking an entry out of it or reordering it would make the view's indices mean other
// servers, unless the view is cleared or rebuilt with it.
serverlist_t serverlist;

namespace {

constexpr size_t MAX_FAVORITES = 256;
constexpr int MAX_PING = 9999;
// Marks an entry without an answer. It has to be told apart before taking the smaller of two
// pings, since -1 would win against each real one.
constexpr int NO_PING = -1;

// Listed in the order of the field numbers: ServerList_FieldForKey returns a key's place here as
// its field, so "ping", second in the table, is field 1.
constexpr std::string_view field_keys[SLIF_COUNT] = {
    "cname",    "ping",    "game",      "mod",       "map",      "name",    "maxplayers", "numplayers",
    "protocol", "numbots", "numhumans", "freeslots", "zcstatus", "players", "isfavorite",
};

// Parsed from net_slist_favorites by NetConn_UpdateFavorites, so that placing an entry compares
// addresses and does not parse the setting each time.
std::vector<vqnetaddress_t> favorites;

// The texts differ in type, so `visit` is handed the one that is meant. False when the field is no text.
bool VisitText(auto& info, int field, auto visit)
{
    // `info` is const when a text is read and not const when one is set, and this one switch
    // serves both. A text field left out here can be neither read, set, masked nor sorted by.
    switch (field) {
    case SLIF_CNAME: visit(info.cname); return true;
    case SLIF_GAME: visit(info.game); return true;
    case SLIF_MOD: visit(info.mod); return true;
    case SLIF_MAP: visit(info.map); return true;
    case SLIF_NAME: visit(info.name); return true;
    case SLIF_ZCSTATUS: visit(info.zcstatus); return true;
    case SLIF_PLAYERS: visit(info.players); return true;
    default: return false;
    }
}

// A pointer to the member lets reading, writing, masks and sorting share this one table. Null
// means that the field is a text or unknown.
int serverlist_info_t::*NumberMember(int field)
{
    switch (field) {
    case SLIF_PING: return &serverlist_info_t::ping;
    case SLIF_MAXPLAYERS: return &serverlist_info_t::maxplayers;
    case SLIF_NUMPLAYERS: return &serverlist_info_t::numplayers;
    case SLIF_PROTOCOL: return &serverlist_info_t::protocol;
    case SLIF_NUMBOTS: return &serverlist_info_t::numbots;
    case SLIF_NUMHUMANS: return &serverlist_info_t::numhumans;
    case SLIF_FREESLOTS: return &serverlist_info_t::freeslots;
    case SLIF_ISFAVORITE: return &serverlist_info_t::isfavorite;
    default: return nullptr;
    }
}

// Nothing for an operator that is not one of order.
template <typename T>
std::optional<bool> TestOrder(const T& value, int op, const T& wanted)
{
    switch (op) {
    case SLMO_LESSEQUAL: return value <= wanted;
    case SLMO_LESS: return value < wanted;
    case SLMO_EQUAL: return value == wanted;
    case SLMO_GREATER: return value > wanted;
    case SLMO_GREATEREQUAL: return value >= wanted;
    case SLMO_NOTEQUAL: return value != wanted;
    default: return {};
    }
}

// The operators meant for texts have no meaning for a number, and TestOrder gives nothing for
// them: they count as "at least", so 5 passes against a wanted 3. An operator outside the range
// fails the test, and with it the whole mask.
bool TestNumber(int value, int op, int wanted)
{
    if (op >= SLMO_CONTAINS && op <= SLMO_NOTSTARTSWITH)
        return TestOrder(value, op, wanted).value_or(value >= wanted);
    Con_DevPrint("_ServerList_CompareInt: Bad op!\n");
    return false;
}

bool TestText(std::string_view text, int op, std::string_view wanted_text)
{
    // Case never matters, and color codes are taken out of the server's text but not out of the
    // wanted one. A server named "^1Duel" thus starts with "duel". Both are made std::string
    // because TestOrder takes two values of one type.
    const std::string value = COM_ToLowerString(COM_StringDecolorize(text));
    const std::string wanted = COM_ToLowerString(wanted_text);
    switch (op) {
    case SLMO_CONTAINS: return Contains(value, wanted);
    case SLMO_NOTCONTAIN: return !Contains(value, wanted);
    case SLMO_STARTSWITH: return value.starts_with(wanted);
    case SLMO_NOTSTARTSWITH: return !value.starts_with(wanted);
    }
    const std::optional<bool> result = TestOrder(value, op, wanted);
    if (!result)
        Con_DevPrint("_ServerList_CompareStr: Bad op!\n");
    return result.value_or(false);
}

bool MatchesMask(const serverlist_info_t& info, const serverlist_mask_t& mask)
{
    // Each field must be known to either NumberMember or VisitText: one that is in neither would
    // reach the text branch and dereference an empty optional.
    for (int field = 0; field < SLIF_COUNT; field++) {
        const int op = mask.operators[field];
        // A number field always has a value in the mask, so it is always tested, even when nobody
        // set it. A text takes part only when the mask's text is not empty, so a mask cannot ask
        // for an empty name.
        if (const auto wanted = mask.info.number(field)) {
            if (!TestNumber(*info.number(field), op, *wanted))
                return false;
        } else if (const zstring_t text = *mask.info.text(field); !text.empty()) {
            if (!TestText(*info.text(field), op, text))
                return false;
        }
    }
    return true;
}

// Each list of masks ends at its first inactive one; an active mask after a gap is ignored. A
// server must match all the `and` masks and at least one of the `or` masks, but when the first
// `or` mask is inactive that half asks nothing.
bool PassesMasks(const serverlist_info_t& info)
{
    const auto matches = [&](const serverlist_mask_t& mask) { return MatchesMask(info, mask); };
    const auto active_end = [](const auto& masks) {
        return std::find_if(masks.begin(), masks.end(), [](const serverlist_mask_t& mask) { return !mask.active; });
    };
    const auto &all = serverlist.and_masks, &any = serverlist.or_masks;
    return std::all_of(all.begin(), active_end(all), matches) &&
           (!any.front().active || std::any_of(any.begin(), active_end(any), matches));
}

// The two bounds are used the other way round than their names say, and games' settings rely on it.
bool IsCompatible(int version)
{
    // With gameversion 5, gameversion_max 3 and gameversion_min 7, versions 3 to 7 are compatible.
    // When either bound is negative, as both are by default, only an equal version is.
    const int lowest = gameversion_max.integer, highest = gameversion_min.integer;
    return version == gameversion.integer || (lowest >= 0 && highest >= 0 && version >= lowest && version <= highest);
}

// Negative when `a` comes first in ascending order, in which texts run from z to a.
int CompareBySortField(const serverlist_info_t& a, const serverlist_info_t& b)
{
    // Favorites are handled before the other numbers because they run the other way: ascending
    // order puts them first. Addresses compare with regard to case, the other texts without.
    const int field = serverlist.sortbyfield;
    if (field == SLIF_ISFAVORITE)
        return b.isfavorite - a.isfavorite;
    if (field == SLIF_CNAME)
        return b.cname.view().compare(a.cname.view());
    // Two comparisons in place of a subtraction, which could overflow for numbers far apart.
    if (const auto member = NumberMember(field))
        return (a.*member > b.*member) - (a.*member < b.*member);
    // The list of players is a text but no sort key. It ends in the message below and a tie, which
    // leaves the servers in cache order.
    if (const auto text = a.text(field); text && field != SLIF_PLAYERS)
        return CompareNoCase(*b.text(field), *text);
    Con_DevPrint("_ServerList_Entry_Compare: Bad serverlist_sortbyfield!\n");
    return 0;
}

// The strict order that the binary search of the view needs. Favorites are split off before the
// direction is looked at, so they stay on top in descending order too. Ties go by cache index in
// both directions, so no two different servers are equal and their order does not waver.
bool ComesBefore(uint16_t index_a, uint16_t index_b)
{
    const serverlist_info_t &a = serverlist.cache[index_a].info, &b = serverlist.cache[index_b].info;
    if ((serverlist.sortflags & SLSF_FAVORITES_FIRST) && a.isfavorite != b.isfavorite)
        return a.isfavorite;
    const int order = CompareBySortField(a, b);
    if (order == 0)
        return index_a < index_b;
    return serverlist.sortflags & SLSF_DESCENDING ? order > 0 : order < 0;
}

// The entry must be the element in the cache itself: the index comes from its address, and a copy
// would give a meaningless one.
uint16_t IndexOf(const serverlist_entry_t& entry)
{
    return static_cast<uint16_t>(&entry - serverlist.cache.data());
}

void ServerList_ViewList_Insert(serverlist_entry_t& entry)
{
    if (!IsCompatible(entry.info.gameversion))
        return;
    // Worked out before the masks and the sorting, since both may look at it. It replaces whatever
    // ServerList_Add was told, and an address that cannot be parsed is no favorite.
    const auto address = VQNET_StringToAddress(entry.info.cname.view(), DEFAULT_SERVER_PORT);
    entry.info.isfavorite = address && std::find(favorites.begin(), favorites.end(), *address) != favorites.end();
    if (PassesMasks(entry.info)) {
        auto& view = serverlist.view;
        // Does not look whether the entry is there already: callers first remove it or clear the
        // view, or it would be listed twice.
        view.insert(std::upper_bound(view.begin(), view.end(), IndexOf(entry), ComesBefore), IndexOf(entry));
    }
}

void FormatLines(serverlist_entry_t& entry)
{
    const serverlist_info_t& info = entry.info;
    // A ping of 199 gets color 7, 200 gets 3 and 300 gets 1.
    const char ping_color = info.ping < 200 ? '7' : info.ping < 300 ? '3' : '1';
    // Bots do not count here, though the line prints numplayers: a server with 8 bots and no
    // humans is colored as empty.
    const bool empty_or_full = info.numhumans <= 0 || info.numhumans >= info.maxplayers;
    const char player_color = empty_or_full ? '1' : info.numhumans < 4 ? '3' : '7';
    entry.line1.clear();
    entry.line1.appendf("^%c%5d^7 ^%c%3u^7/%3u %-65.65s", ping_color, info.ping, player_color, info.numplayers,
                        info.maxplayers, info.name.c_str());
    entry.line2.clear();
    entry.line2.appendf("^4%-21.21s %-19.19s ^%c%-17.17s^4 %-20.20s", info.cname.c_str(), info.game.c_str(),
                        IsCompatible(info.gameversion) ? '4' : '1', info.mod.c_str(), info.map.c_str());
}

serverlist_entry_t* FindEntry(std::string_view address)
{
    // Addresses are compared as text, so two spellings of one address make two entries.
    for (serverlist_entry_t& entry : serverlist.cache) {
        if (entry.info.cname == address)
            return &entry;
    }
    return nullptr;
}

serverlist_entry_t* NewEntry(std::string_view address)
{
    if (serverlist.cache.size() == SERVERLIST_TOTALSIZE)
        return nullptr;
    serverlist_entry_t& entry = serverlist.cache.emplace_back();
    // Pings are measured from this moment unless query_time is set again later.
    entry.query_time = host_realtime;
    entry.info.cname = address;
    entry.info.ping = NO_PING;
    return &entry;
}

} // namespace

int ServerList_FieldForKey(std::string_view key)
{
    const auto found = std::find(std::begin(field_keys), std::end(field_keys), key);
    return found != std::end(field_keys) ? static_cast<int>(found - field_keys) : -1;
}

std::optional<zstring_t> serverlist_info_t::text(int field) const
{
    std::optional<zstring_t> result;
    VisitText(*this, field, [&](const auto& value) { result = value.view(); });
    return result;
}

bool serverlist_info_t::set_text(int field, std::string_view value)
{
    return VisitText(*this, field, [&](auto& stored) { stored = value; });
}

std::optional<int> serverlist_info_t::number(int field) const
{
    const auto member = NumberMember(field);
    return member ? std::optional(this->*member) : std::nullopt;
}

bool serverlist_info_t::set_number(int field, int value)
{
    const auto member = NumberMember(field);
    if (member)
        this->*member = field == SLIF_ISFAVORITE ? value != 0 : value;
    return member != nullptr;
}

// A full cache ends the list before any search, so that a master that sends a full list again and again costs little.
bool ServerList_Add(protocolversion_t query_protocol, std::string_view address, bool favorite)
{
    if (serverlist.cache.size() == SERVERLIST_TOTALSIZE)
        return false;
    if (FindEntry(address))
        return true;
    // Cannot be null: a full cache, the one case in which NewEntry fails, has returned above.
    serverlist_entry_t* entry = NewEntry(address);
    entry->query_protocol = query_protocol;
    entry->info.isfavorite = favorite;
    serverlist.server_queries++;
    return true;
}

serverlist_entry_t* ServerList_EntryForAddress(std::string_view address)
{
    serverlist_entry_t* entry = FindEntry(address);
    if (!entry) {
        entry = NewEntry(address);
        if (!entry)
            return nullptr;
        // An answer to the search of the local network comes from a server that the broadcast asked: it counts among
        // the servers asked as well as among those that answered.
        serverlist.server_queries++;
        if (serverlist.console_output)
            Con_Printf("querying %s\n", entry->info.cname.c_str());
    }

    // In milliseconds: an answer after 0.0456 seconds gives 46. The upper limit keeps a very late
    // answer within the five columns of the printed line.
    const int ping = Clamp(RoundToInt((host_realtime - entry->query_time) * 1000), 0, MAX_PING);
    if (entry->query_state == query_state_t::refreshing) {
        // A refresh replaces the old ping even by a worse one, and is not counted as a new reply.
        // As the state becomes answered here, ServerList_FinishEntry will not print the server
        // again.
        entry->info.ping = ping;
        entry->query_state = query_state_t::answered;
        return entry;
    }
    // Otherwise the best ping is kept: answers of 80, 60 and 90 leave 60.
    entry->info.ping = entry->info.ping == NO_PING ? ping : std::min(entry->info.ping, ping);
    // A server is counted once however often it answers: a late answer to an earlier try, or a flood from one
    // address, would otherwise show more servers answering than were asked.
    if (entry->query_state != query_state_t::answered)
        serverlist.server_replies++;
    // The state is still not answered for a first reply. ServerList_FinishEntry sets it and should
    // follow, or the next answer would be counted once more.
    return entry;
}

void ServerList_FinishEntry(serverlist_entry_t& entry)
{
    FormatLines(entry);
    // The exchange makes the server printed on its first answer only, while its state is set
    // whether or not there is output to the console.
    if (std::exchange(entry.query_state, query_state_t::answered) != query_state_t::answered &&
        serverlist.console_output)
        Con_Printf("%s\n%s\n", entry.line1.c_str(), entry.line2.c_str());
    if (!serverlist.paused) {
        // Taken out even when it is listed already, because its new details may sort it elsewhere
        // or fail the masks. While paused the view stays as it is, though the entry and its lines
        // are up to date.
        ServerList_ViewList_Remove(entry);
        ServerList_ViewList_Insert(entry);
    }
}

void ServerList_ViewList_Remove(const serverlist_entry_t& entry)
{
    // Searches the whole view for the index and not by sort order: the entry's ping may have
    // changed since it was placed, and a binary search could miss it.
    std::erase(serverlist.view, IndexOf(entry));
}

void ServerList_RebuildViewList()
{
    serverlist.view.clear();
    for (serverlist_entry_t& entry : serverlist.cache) {
        // A server being refreshed keeps its place with what it last told; one that has not
        // answered yet has nothing to show. A pause is not looked at here.
        if (entry.query_state == query_state_t::answered || entry.query_state == query_state_t::refreshing)
            ServerList_ViewList_Insert(entry);
    }
}

void ServerList_ResetMasks()
{
    serverlist.and_masks.fill({});
    serverlist.or_masks.fill({});
}

player_statistics_t ServerList_GetPlayerStatistics()
{
    player_statistics_t total;
    for (const serverlist_entry_t& entry : serverlist.cache) {
        // Servers being refreshed are left out until they answer again, so the totals can dip
        // meanwhile. Masks and the view play no part.
        if (entry.query_state == query_state_t::answered) {
            total.players += entry.info.numhumans;
            total.slots += entry.info.maxplayers;
        }
    }
    return total;
}

void NetConn_UpdateFavorites()
{
    // Read anew from the start each time. Words that are no address are dropped and do not count
    // toward the limit. Entries in the cache keep their old favorite mark until they are next
    // placed in the view.
    favorites.clear();
    std::string_view words = net_slist_favorites.string;
    while (const auto word = COM_ParseToken_Console(words)) {
        if (favorites.size() == MAX_FAVORITES)
            break;
        if (const auto address = VQNET_StringToAddress(*word, DEFAULT_SERVER_PORT))
            favorites.push_back(*address);
    }
}

std::span<const vqnetaddress_t> ServerList_Favorites()
{
    // Refers to the vector itself, so the span must not be kept across a call of
    // NetConn_UpdateFavorites.
    return favorites;
}
