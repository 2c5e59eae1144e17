// What masters and servers answer to the browser's queries.
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/text/info_string.h"
#include "net/browser/list.h"
#include "net/browser/query.h"

#include <algorithm>

namespace {

constexpr std::array<uint8_t, 4> BROADCAST_HOST = {255, 255, 255, 255};
// Four address bytes and two of port; for IPv6, sixteen and two. The byte that introduces each
// entry of an engine list is not included.
constexpr size_t IPV4_ENTRY_SIZE = 6;
constexpr size_t IPV6_ENTRY_SIZE = 18;
// Keeps the sums over all servers far from overflow.
constexpr int MAX_REPORTED_COUNT = 65535;

// The two tests stay apart because a ZW list ends at a mark but merely skips an address that names
// no single host.
struct listed_ipv4_t {
    vqnetaddress_t address;
    // Marks for "no server here": skipped in an engine list, the end of a ZW list.
    bool is_end_mark() const { return address.port == 0 || address.host == BROADCAST_HOST; }
    // A query sent to "this network" (0.x.x.x), a multicast group (224..239) or the reserved block above it would
    // reach this machine or many hosts at once, never the one server that a list names.
    bool names_one_host() const { return address.host[0] != 0 && address.host[0] < 224; }
    std::string text() const { return std::string(VQNET_AddressToString(address).view()); }
};

listed_ipv4_t ReadIPv4Entry(byte_reader_t& in)
{
    return {{vqnetaddresstype_t::ipv4, {in.u8(), in.u8(), in.u8(), in.u8()}, in.u16()}};
}

// Spells out all eight groups, padded to at least three hex digits and never shortened: 0x2001,
// 0xdb8 and 1 become "2001", "db8" and "001". The caller makes sure that 18 bytes remain.
std::optional<std::string> ReadIPv6Entry(byte_reader_t& in)
{
    std::string text;
    for (int group = 0; group < 8; group++)
        text += COM_Format("%c%03x", group == 0 ? '[' : ':', in.u16());
    // Read even when the entry is then refused, so that the reader stands at the next entry. Port
    // 0 means that there is no server here.
    const uint16_t port = in.u16();
    return port != 0 ? std::optional(text + COM_Format("]:%hu", port)) : std::nullopt;
}

// False tells the caller to stop reading the list, either because this query has seen its fill of
// names or because the cache is full. Names are counted before the lookup, so servers already
// known use up the allowance too.
bool AddListed(protocolversion_t protocol, const std::string& address)
{
    if (!ServerList_CountListed())
        return false;
    if (serverlist.console_output && developer_networking)
        Con_Printf("Requesting info from %s server %s\n", protocol == PROTOCOL_ZW ? "ZorvaWorld" : "Grimhollow",
                   address.c_str());
    return ServerList_Add(protocol, address, false);
}

void NetConn_ParseMasterList(const vqnetaddress_t& from, std::string_view list, bool extended)
{
    // Comes before any reading: a list from an address that was not asked is dropped whole, and an
    // accepted one postpones the server queries while lists are arriving.
    if (!ServerList_AcceptMasterReply(from))
        return;
    if (serverlist.console_output)
        Con_Printf("received Grimhollow %sserver list...\n", extended ? "extended " : "");

    byte_reader_t in(AsBytes(list), std::endian::big);
    // Strictly greater, since the smallest entry is its kind byte and six more. A shorter tail is
    // ignored without a message.
    while (in.remaining() > IPV4_ENTRY_SIZE) {
        const uint8_t kind = in.u8();
        // The kind byte has been taken by now, so the remaining bytes are compared with the bare
        // entry size. A backslash introduces IPv4; a slash introduces IPv6 and is valid only in an
        // extended list with 18 bytes left. After anything else the entry boundaries are lost, so
        // reading stops, but servers already added stay queued.
        if (kind != '\\' && !(kind == '/' && extended && in.remaining() >= IPV6_ENTRY_SIZE)) {
            Con_Print("Error while parsing the server list\n");
            return;
        }
        // Stays empty for an entry to be skipped; the loop then goes on with the next one.
        std::optional<std::string> address;
        if (kind == '/') {
            address = ReadIPv6Entry(in);
        } else if (const listed_ipv4_t entry = ReadIPv4Entry(in); !entry.is_end_mark() && entry.names_one_host()) {
            address = entry.text();
        }
        if (address && !AddListed(PROTOCOL_KV7, *address))
            return;
    }
}

void ParseZWMasterList(const vqnetaddress_t& from, std::string_view list)
{
    if (!ServerList_AcceptMasterReply(from))
        return;
    if (serverlist.console_output)
        Con_Printf("received ZorvaWorld server list from %s...\n", VQNET_AddressToString(from).c_str());

    byte_reader_t in(AsBytes(list), std::endian::big);
    // Entries follow one another without a kind byte, so exactly six remaining bytes still make
    // one, unlike in an engine list.
    while (in.remaining() >= IPV4_ENTRY_SIZE) {
        const listed_ipv4_t entry = ReadIPv4Entry(in);
        if (entry.is_end_mark())
            return;
        if (entry.names_one_host() && !AddListed(PROTOCOL_ZW, entry.text()))
            return;
    }
}

// Replaces all that a server told before, and works out what follows from it.
void StoreAnswer(const vqnetaddress_t& from, serverlist_info_t told)
{
    // Finds or creates the entry and measures its ping, so it has to run before the answer is
    // copied over.
    serverlist_entry_t* entry = ServerList_EntryForAddress(VQNET_AddressToString(from).view());
    if (!entry)
        return;
    // A count below zero would show as a ten-digit number; bots alone may be -1, for "not reported".
    told.numplayers = Clamp(told.numplayers, 0, MAX_REPORTED_COUNT);
    told.maxplayers = Clamp(told.maxplayers, 0, MAX_REPORTED_COUNT);
    told.numbots = Clamp(told.numbots, -1, MAX_REPORTED_COUNT);
    // Works on the clamped counts, so it has to follow them. 8 players with 3 bots leave 5 humans;
    // with bots at -1 all 8 count as human, and with more bots than players the result is 0.
    told.numhumans = std::max(told.numplayers - std::max(told.numbots, 0), 0);
    told.freeslots = told.maxplayers - told.numplayers;
    // These three belong to the browser and not to the server's answer. They are carried over
    // because the next assignment replaces the whole info.
    told.cname = entry->info.cname;
    told.ping = entry->info.ping;
    told.isfavorite = entry->info.isfavorite;
    entry->info = told;
    // Comes last, because the drawn lines and the place in the view are made from the stored info.
    ServerList_FinishEntry(*entry);
}

// The first line of a reply is an info string; one line for each player may follow.
struct status_text_t {
    // Both members are views into the text given to the constructor, which must outlive this
    // object.
    std::string_view info;
    std::optional<std::string_view> players;

    explicit status_text_t(std::string_view text)
    {
        text = UpToZero(text);
        info = text.substr(0, text.find('\n'));
        // Without a newline the info string is the whole text and players stays unset. A newline
        // at the very end gives a block that is present but empty, which callers can tell apart.
        if (info.size() < text.size())
            players = text.substr(info.size() + 1);
    }

    std::string_view value(std::string_view key) const { return InfoString_FindValue(info, key).value_or(""); }
    // The fallback serves both a missing key and an empty value, so a server that omits "bots"
    // yields -1, or "not reported", and not 0.
    int number(std::string_view key, int fallback = 0) const
    {
        return value(key).empty() ? fallback : COM_ToInt(value(key));
    }
};

// Serves both engine replies, which share their keys; only the status form carries player lines.
// When those are missing the console says so, and the rest of the answer is still stored.
void ParseStatus(const vqnetaddress_t& from, const status_text_t& status, bool with_players)
{
    if (with_players && !status.players)
        Con_Print("statusResponse without players block?\n");

    serverlist_info_t told;
    told.game = status.value("gamename");
    told.mod = status.value("modname");
    told.map = status.value("mapname");
    told.name = status.value("hostname");
    told.zcstatus = status.value("zcstatus");
    told.players = with_players ? status.players.value_or("") : "";
    told.protocol = status.number("protocol", -1);
    told.numplayers = status.number("clients");
    told.numbots = status.number("bots", -1);
    told.maxplayers = status.number("sv_maxclients");
    told.gameversion = status.number("gameversion");
    StoreAnswer(from, told);
}

void ParseZWStatus(const vqnetaddress_t& from, std::string_view text)
{
    if (serverlist.console_output && developer_networking.integer > 1)
        Con_Printf("ZW server status from server at %s:\n%s\n", VQNET_AddressToString(from).c_str(),
                   std::string(text).c_str());

    const status_text_t status(text);
    const std::string_view players = status.players.value_or("");
    serverlist_info_t told;
    told.game = "ZorvaWorld";
    told.mod = status.value("*gamedir");
    told.map = status.value("map");
    told.name = status.value("hostname");
    // This reply is not asked for a player count; the newlines are counted instead, so "a\nb\n"
    // makes two players and no block makes none.
    told.numplayers = static_cast<int>(std::count(players.begin(), players.end(), '\n'));
    told.numbots = -1;
    told.maxplayers = status.number("maxclients");
    told.gameversion = status.number("gameversion");
    StoreAnswer(from, told);
}

} // namespace

// True means that the kind of text was recognised, not that it was used: a list from a master that
// was not asked, or an answer that finds the cache full, still returns true.
bool ServerList_ParseReply(const vqnetaddress_t& from, std::string_view text)
{
    // Takes the word off the front of the text if it stands there, and `next` behind it.
    const auto take = [&](std::string_view word, std::string_view next = {}) {
        // `next` is required but left in place, because the list parser needs that backslash as
        // the kind byte of its first entry. The extended list names no `next`, as it may begin
        // with either kind. A failed match leaves the text untouched for the following test.
        const bool found = text.starts_with(word) && text.substr(word.size()).starts_with(next);
        if (found)
            text.remove_prefix(word.size());
        return found;
    };

    if (take("statusResponse\n"))
        ParseStatus(from, status_text_t(text), true);
    else if (take("infoResponse\n"))
        ParseStatus(from, status_text_t(text), false);
    else if (take("getserversResponse", "\\"))
        NetConn_ParseMasterList(from, text, false);
    else if (take("getserversExtResponse"))
        NetConn_ParseMasterList(from, text, true);
    else if (take("d\n"))
        ParseZWMasterList(from, text);
    else if (take("n", "\\"))
        ParseZWStatus(from, text);
    else
        return false;
    return true;
}

void ServerList_ParseControlReply(const vqnetaddress_t& from, msg_reader_t& in)
{
    // Read only to move on to the fields behind it; the reads below must keep the order of the
    // message.
    MSG_ReadString(in); // the address by which the server knows itself
    serverlist_info_t told;
    told.game = "Zorva";
    told.name = MSG_ReadString(in);
    told.map = MSG_ReadString(in);
    told.numplayers = MSG_ReadByte(in);
    told.maxplayers = MSG_ReadByte(in);
    told.protocol = MSG_ReadByte(in);
    told.numbots = -1;
    // One check after all the reads is enough: a message that ended early stores nothing, so no
    // half-filled answer replaces an earlier one.
    if (!in.badread)
        StoreAnswer(from, told);
}
