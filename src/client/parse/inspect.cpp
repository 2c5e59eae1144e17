/*
 * Watches text printed by the server, line by line, for ping reports and status listings, and
 * keeps a log of player addresses and names. CL_InspectPrint is a small state machine:
 * cl.print_parse_mode says what kind of line is expected next and cl.print_parse_player which slot
 * it concerns. Pings go to the scoreboard, while addresses go through CL_IPLog_Add to the log in
 * memory and its file. The file is read on the first add or listing, and again after
 * CL_IPLog_Clear.
 */
#include "client/parse/inspect.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/host_state.h"
#include "fs/file.h"

#include <algorithm>
#include <unordered_set>

cvar_t cl_iplog_name{CVAR_SAVE | CVAR_PLAYERS_OWN, "cl_iplog_name", "grimhollow_iplog.txt",
                     "name of iplog file containing player addresses for iplog_list command and automatic ip logging "
                     "when parsing status command"};

namespace {

constexpr int MAX_PING = 9999;
constexpr size_t LISTED_ADDRESS_WIDTH = 14;
// A bracketed IPv6 address with a zone and a port is well under this; longer text in a status line is no address.
constexpr size_t MAX_LOGGED_ADDRESS = 64;
// Any server may print what looks like status output, with a new name or address on every line: what one run adds to
// the log and its file is bounded, far above what real servers' players come to.
constexpr int MAX_LOGGED_PER_RUN = 8192;

struct iplog_entry_t {
    std::string address, name;
};

// `entries` and `known` are filled together, but `entries` keeps the order and any duplicates of
// the file for listing, while `known` holds each pair once.
struct iplog_t {
    bool loaded = false;
    std::vector<iplog_entry_t> entries;
    // "address\nname" of every entry: the log grows by every run's status lines, and each address line of a status
    // asks whether its player is in it already, so a look-up must not walk the whole log.
    std::unordered_set<std::string> known;
    int logged_this_run = 0; // entries that went to the file
    bool full_reported = false;
};
iplog_t iplog;

// Returns cl.maxclients when no named slot is left, which callers take as the end. That value is
// not a valid index into cl.scores.
int FirstNamedSlot(int from)
{
    for (int slot = std::max(from, 0); slot < cl.maxclients; slot++) {
        if (!cl.scores[slot].name.empty())
            return slot;
    }
    return cl.maxclients;
}

// Returns whether the header line is to be shown. It is hidden if the report state was already set
// when it arrived, or if a demo is playing; with the state at none the report stays visible.
bool StartPingReport()
{
    cl.print_parse_mode = print_parse_t::ping_lines;
    if (cl_static.demo_playing)
        cl.ping_report_state = ping_report_t::requested;
    cl.print_parse_player = FirstNamedSlot(0);
    if (cl.print_parse_player >= cl.maxclients) {
        Con_Print("ping reply but empty scoreboard?!?\n");
        cl.print_parse_mode = print_parse_t::none;
        cl.ping_report_state = ping_report_t::none;
        return true;
    }
    if (cl.ping_report_state == ping_report_t::none)
        return true;
    cl.ping_report_state = ping_report_t::hiding;
    return false;
}

struct ping_line_t {
    int ping = 0;
    std::string_view name; // with its line break
};

// "  12 name\n"
std::optional<ping_line_t> ParsePingLine(std::string_view text)
{
    // With nothing but spaces the search finds no position, and the minimum then removes the whole
    // text instead of running past its end. For "  12 name\n" the steps leave "12 name\n", then "
    // name\n", and return 12 with "name\n".
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (text.empty() || !(IsDigit(text[0]) || text[0] == '-'))
        return {};
    const int ping = COM_ToInt(text);
    text.remove_prefix(std::min(text.find_first_not_of("0123456789-"), text.size()));
    if (!text.starts_with(' '))
        return {};
    return ping_line_t{ping, text.substr(1)};
}

// The line's name, without its line break, is the player's name or its beginning.
bool NameMatches(std::string_view player, std::string_view line_name)
{
    // The line may hold a shortened name: "Longf\n" matches the player "Longfellow". Without a
    // line break there is no match.
    const size_t end = line_name.find('\n');
    return end != std::string_view::npos && player.starts_with(line_name.substr(0, end));
}

bool InspectPingLine(std::string_view text)
{
    // Nothing announces the end of a report, so both states are cleared first and set again only
    // if this line belongs to it. The first line that does not fit thus ends the report and is
    // shown.
    cl.print_parse_mode = print_parse_t::none;
    const bool hiding = cl.ping_report_state != ping_report_t::none;
    cl.ping_report_state = ping_report_t::none;
    const std::optional<ping_line_t> line = ParsePingLine(text);
    if (!line)
        return true;
    const int slot = cl.print_parse_player;
    const bool known = slot >= 0 && slot < cl.maxclients;
    if (known && NameMatches(cl.scores[slot].name.view(), line->name)) {
        // A negative number passes the parser and is stored as 0. The search then goes on from the
        // next slot, as the report is expected in slot order, with unnamed slots left out.
        cl.scores[slot].ping = std::clamp(line->ping, 0, MAX_PING);
        cl.print_parse_player = FirstNamedSlot(slot + 1);
    } else if (!line->name.starts_with("unconnected\n")) {
        const std::string_view name = line->name.substr(0, line->name.find('\n'));
        Con_DevPrintf("player names '%s' and '%.*s' didn't match\n", known ? cl.scores[slot].name.c_str() : "",
                      static_cast<int>(name.size()), name.data());
        return true;
    }
    cl.print_parse_mode = print_parse_t::ping_lines;
    if (hiding)
        cl.ping_report_state = ping_report_t::requested;
    // "unconnected" lines come here too: they keep the report going, and hidden if it was, but do
    // not move on to another slot.
    return !hiding;
}

void InspectStatusHeader(std::string_view text)
{
    // Header lines are recognised by their ": ". The "players: " line closes the header, and
    // another line without that mark ends the parsing.
    if (text.starts_with("players: ")) {
        cl.print_parse_player = 0;
        cl.print_parse_mode = print_parse_t::status_players;
    } else if (!Contains(text, ": ")) {
        cl.print_parse_mode = print_parse_t::none;
    }
}

void InspectStatusPlayer(std::string_view text)
{
    cl.print_parse_mode = print_parse_t::none;
    if (text.size() < 2 || text[0] != '#' || !IsDigit(text[1]))
        return;
    // "#3 name" leaves "3 name": the digits end at a space, and the number becomes slot 2, since
    // status counts from 1. "#0 " would give -1, which InspectStatusAddress turns down by its
    // range check.
    const std::string_view rest = text.substr(1);
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits == std::string_view::npos || rest[digits] != ' ')
        return;
    cl.print_parse_player = COM_ToInt(rest) - 1;
    cl.print_parse_mode = print_parse_t::status_address;
}

void InspectStatusAddress(std::string_view text)
{
    cl.print_parse_mode = print_parse_t::none;
    // The address stands on an indented line of its own below the player. A line that is not
    // indented ends the listing.
    if (!text.starts_with(' '))
        return;
    text.remove_prefix(text.find_first_not_of(' ') == std::string_view::npos ? text.size()
                                                                             : text.find_first_not_of(' '));
    const std::string_view address = text.substr(0, std::min(text.find_first_of("\r\n"), MAX_INPUTLINE - 1));
    // The log file separates address and name by white space, so one with a space in it would read back as another.
    const bool one_word = address.size() <= MAX_LOGGED_ADDRESS && address.find_first_of(" \t") == address.npos;
    const int slot = cl.print_parse_player;
    if (address != "botclient" && one_word && slot >= 0 && slot < cl.maxclients && !cl.scores[slot].name.empty() &&
        !address.empty())
        CL_IPLog_Add(address, cl.scores[slot].name.view(), true, true);
    // Set even when the address was not logged, as for a bot, so that the players after it are
    // still read.
    cl.print_parse_mode = print_parse_t::status_players;
}

void ReadLogLine(std::string_view line, int number)
{
    if (line.starts_with("//"))
        return;
    // Only the first white space separates, so later spaces stay in the name: "a b c" gives
    // address "a" and name "b c". Lines lacking either part are reported and skipped.
    const size_t end = std::min(line.find_first_of(" \t"), line.size());
    const std::string_view address = line.substr(0, end);
    const std::string_view name = end + 1 < line.size() ? line.substr(end + 1) : std::string_view();
    if (address.empty() || name.empty())
        Con_Printf("%s:%i: could not parse address and name:\n%.*s\n", cl_iplog_name.string.c_str(), number,
                   static_cast<int>(line.size()), line.data());
    else
        CL_IPLog_Add(address, name, false, false);
}

void CL_IPLog_ReadFile()
{
    // Must be set before the lines are read: each goes to CL_IPLog_Add, which would otherwise find
    // the log not loaded and call this function again without end.
    iplog.loaded = true;
    const fs_blob_t file = FS_LoadFile(cl_iplog_name.string, true);
    std::string_view text(file.c_str(), file.size());
    for (int number = 1; !text.empty(); number++) {
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        ReadLogLine(text.substr(0, std::min(end, MAX_INPUTLINE - 1)), number);
        text.remove_prefix(end);
        // A "\r\n" pair counts as one line end. Taken as two, it would add an empty line, with a
        // parse message and a wrong line number for what follows.
        if (text.starts_with("\r\n"))
            text.remove_prefix(2);
        else if (!text.empty())
            text.remove_prefix(1);
    }
}

} // namespace

bool CL_InspectPrint(std::string_view text)
{
    // The two opening lines are tested before the mode, so a new report takes over even if the one
    // before broke off halfway.
    if (text == "Client ping times:\n")
        return StartPingReport();
    if (text.starts_with("host:    ")) {
        cl.print_parse_player = 0;
        cl.print_parse_mode = print_parse_t::status_header;
        return true;
    }
    switch (cl.print_parse_mode) {
    case print_parse_t::ping_lines: return InspectPingLine(text);
    case print_parse_t::status_header: InspectStatusHeader(text); break;
    case print_parse_t::status_players: InspectStatusPlayer(text); break;
    case print_parse_t::status_address: InspectStatusAddress(text); break;
    case print_parse_t::none: break;
    }
    return true;
}

// Adds a pair to the memory log and, if asked, to the file. Lines read from the file come with
// both flags false: they are not written back, and they do not count towards the limit of this
// run.
void CL_IPLog_Add(std::string_view address, std::string_view name, bool check_existing, bool add_to_file)
{
    // Server-sent names may hold line breaks, which would forge further entries in the file.
    name = name.substr(0, std::min(name.find_first_of("\r\n"), name.size()));
    if (name.empty())
        return;
    if (!iplog.loaded)
        CL_IPLog_ReadFile();
    if (developer_extra.integer)
        Con_DevPrintf("CL_IPLog_Add(\"%.*s\", \"%.*s\", %i, %i);\n", static_cast<int>(address.size()), address.data(),
                      static_cast<int>(name.size()), name.data(), check_existing, add_to_file);
    // The name holds no line break (it was cut at the first), so the last one in a key parts the two.
    std::string key = std::string(address) + '\n' + std::string(name);
    if (check_existing && iplog.known.contains(key)) {
        if (developer_extra.integer)
            Con_DevPrintf("... found existing \"%.*s\" \"%.*s\"\n", static_cast<int>(address.size()), address.data(),
                          static_cast<int>(name.size()), name.data());
        return;
    }
    // Tested after the look-up, so a known pair passes silently even when the limit is reached.
    // The exchange makes the message appear once, not for every refused entry.
    if (add_to_file && iplog.logged_this_run >= MAX_LOGGED_PER_RUN) {
        if (!std::exchange(iplog.full_reported, true))
            Con_Printf("The address log took %i entries in this run and takes no more\n", MAX_LOGGED_PER_RUN);
        return;
    }
    iplog.entries.push_back({std::string(address), std::string(name)});
    iplog.known.insert(std::move(key));
    if (!add_to_file)
        return;
    iplog.logged_this_run++;
    Log_Printf(cl_iplog_name.string, "%.*s %.*s\n", static_cast<int>(address.size()), address.data(),
               static_cast<int>(name.size()), name.data());
    if (developer_extra.integer)
        Con_DevPrintf("CL_IPLog_Add: appending this line to %s: %.*s %.*s\n", cl_iplog_name.string.c_str(),
                      static_cast<int>(address.size()), address.data(), static_cast<int>(name.size()), name.data());
}

void CL_IPLog_List_f()
{
    if (Cmd_Argc() > 2) {
        Con_Printf("usage: %s 123.456.789.\n", Cmd_Argv(0).c_str());
        return;
    }
    if (!iplog.loaded)
        CL_IPLog_ReadFile();
    // Compared as plain text, not by address parts: a prefix without its closing dot also matches
    // addresses whose number goes on with more digits.
    const std::string_view prefix = Cmd_Argc() > 1 ? Cmd_Argv(1) : std::string_view();
    if (!prefix.empty())
        Con_Printf("Listing iplog addresses beginning with %s\n", Cmd_Argv(1).c_str());
    else
        Con_Print("Listing all iplog entries\n");
    Con_Print("address         name\n");
    for (const iplog_entry_t& entry : iplog.entries) {
        // Up to 14 characters are padded to the 15 of the heading's column; longer addresses are
        // printed whole and push the name to the right.
        if (entry.address.starts_with(prefix))
            Con_Printf(entry.address.size() <= LISTED_ADDRESS_WIDTH ? "%-15s %s\n" : "%5s %s\n", entry.address.c_str(),
                       entry.name.c_str());
    }
}

void CL_IPLog_Clear()
{
    // Also resets `loaded`, so the next add or listing reads the file that cl_iplog_name names by
    // then.
    iplog = {};
}
