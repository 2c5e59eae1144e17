/*
 * Answers questions about the running server, as text for the browser queries and as binary
 * messages for the older protocol. The text replies are put together from an info line of
 * backslash-separated keys and values and, on request, one line for each active client. Program
 * strings, player names and the requester's challenge lose the characters that would break that
 * layout before they are added. Nothing is cached: each call reads the present state of sv,
 * sv_static and the console variables.
 */
#include "server/receive/status.h"

#include "core/game_mode.h"
#include "fs/gamedir.h"
#include "net/browser/list.h"
#include "net/browser/masters.h"
#include "server/server.h"

#include <algorithm>

cvar_t sv_status_privacy{CVAR_SAVE, "sv_status_privacy", "0",
                         "do not show IP addresses in 'status' replies to clients"};

namespace {

// What a packet fragment leaves for the text after the connectionless prefix and one more byte.
constexpr size_t MAX_RESPONSE_LENGTH = MAX_PACKETFRAGMENT - CONNECTIONLESS_PREFIX.size() - 1;
// Keeps one long name or status from using up the packet that all players share.
constexpr size_t MAX_STATUS_LENGTH = 255;

std::string Stripped(std::string_view text, std::string_view unwanted)
{
    std::string kept(text);
    std::erase_if(kept, [unwanted](char c) { return unwanted.find(c) != std::string_view::npos; });
    return kept;
}

// Cuts after stripping, so removed characters do not count towards the 255.
std::string Without(std::string_view text, std::string_view unwanted)
{
    return Stripped(text, unwanted).substr(0, MAX_STATUS_LENGTH);
}

// A backslash would end the value and begin a key, a line feed the info line, and a reader would lose the keys after.
std::string InfoValue(std::string_view text)
{
    return Stripped(text, "\\\n");
}

// Reads the program's globals through `prog`, so the caller opens the sv_vm_scope_t first.
std::string InfoText(std::optional<std::string_view> challenge)
{
    // An active client without a connection is counted as a bot.
    const auto bots = std::count_if(sv_static.clients.begin(), sv_static.clients.end(),
                                    [](const sv_client_t& client) { return client.active && !client.connection; });
    std::string info =
        COM_Format("\\gamename\\%s\\modname\\%s\\gameversion\\%d\\sv_maxclients\\%d\\clients\\%d\\bots\\%d"
                   "\\mapname\\%s\\hostname\\%s\\protocol\\%d",
                   gamename, fs_modname.c_str(), gameversion.integer, sv_static.maxclients, SV_CountActiveClients(),
                   static_cast<int>(bots), InfoValue(sv.levelname).c_str(), InfoValue(hostname.string).c_str(),
                   NET_PROTOCOL_VERSION);
    const std::string status = Without(PRVM_GetString(prog->globals.get(prog->global.worldstatus)), "\\\n");
    if (!status.empty())
        info.append("\\zcstatus\\").append(status);
    // The requester's own text, and the reply may go to a host that he named as the sender.
    if (challenge)
        info.append("\\challenge\\").append(InfoValue(*challenge));
    return info;
}

// Empty outside team games, so the line then has no such column. Otherwise the place in
// team_colors plus one: colors 0xCC is at index 2 and gives " 3". Spectators and other colors give
// " 0". The leading space belongs to the result because PlayerLine puts it straight after the
// ping.
std::string TeamColumn(const sv_client_t& client)
{
    if (gamemode != GAME_VAELIX || teamplay.integer <= 0)
        return {};
    constexpr std::array team_colors = {0x44, 0xDD, 0xCC, 0x99};
    const auto team = std::find(team_colors.begin(), team_colors.end(), client.colors);
    const bool playing = team != team_colors.end() && client.frags != VAELIX_SPECTATOR_FRAGS;
    return COM_Format(" %d", playing ? static_cast<int>(team - team_colors.begin()) + 1 : 0);
}

// A browser reads a line for each player and the name between its quotes. A player's own name has no line ends, but
// the program may name its players (its bots) as it likes.
std::string NameInLine(const sv_client_t& client)
{
    return Without(client.name, "\"\\\r\n");
}

std::string PlayerLine(const sv_client_t& client)
{
    const std::string status = SV_ClientStatusWord(client);
    // Seconds become milliseconds: 0.25 is shown as 250. A connected client shows at least 1,
    // which leaves 0 to mark a bot.
    const int ping = client.connection ? Clamp(SaturateToInt(client.ping * 1000), 1, 9999) : 0;
    return COM_Format("%s %d%s \"%s\"\n", (status.empty() ? std::to_string(client.frags) : status).c_str(), ping,
                      TeamColumn(client).c_str(), NameInLine(client).c_str());
}

} // namespace

std::string SV_ClientStatusWord(const sv_client_t& client)
{
    // Blanks go as well as quotes, since the word stands in the score's column and a space would
    // shift the columns after it: "not ready" becomes "notready".
    return Without(PRVM_GetString(client.edict()->get(prog->field.clientstatus)), "\\\t\n\r \"");
}

std::optional<std::string> NetConn_BuildStatusResponse(std::optional<std::string_view> challenge, bool with_players)
{
    const sv_vm_scope_t scope;
    std::string info = InfoText(challenge);
    if (with_players) {
        info += '\n';
        std::string response = "statusResponse\n" + info;
        for (const sv_client_t& client : sv_static.clients) {
            if (client.active)
                response += PlayerLine(client);
        }
        // A list that is too long is dropped whole, not cut in the middle of a line, and the
        // shorter info reply is tried instead.
        if (response.size() <= MAX_RESPONSE_LENGTH)
            return response;
    }
    std::string response = "infoResponse\n" + info;
    return response.size() <= MAX_RESPONSE_LENGTH ? std::optional(std::move(response)) : std::nullopt;
}

void SV_WriteServerInfoReply(msg_reader_t& request, zstring_t own_address, sz_buffer_t& reply)
{
    // A request that names another game gets no answer, as nothing has been written yet.
    if (MSG_ReadString(request) != NET_CONTROL_GAME)
        return;
    MSG_WriteByte(reply, CCREP_SERVER_INFO);
    MSG_WriteString(reply, own_address);
    MSG_WriteString(reply, hostname.string);
    MSG_WriteString(reply, sv.levelname);
    MSG_WriteByte(reply, SV_CountActiveClients());
    MSG_WriteByte(reply, sv_static.maxclients);
    MSG_WriteByte(reply, NET_PROTOCOL_VERSION);
}

void SV_WritePlayerInfoReply(msg_reader_t& request, sz_buffer_t& reply)
{
    // Counts active clients, not slots: with slots 0, 2 and 5 active, 1 means slot 2. A number
    // past the last active client leaves the reply empty.
    const int wanted = MSG_ReadByte(request);
    int player = 0;
    for (const sv_client_t& client : sv_static.clients) {
        if (!client.active || player++ != wanted)
            continue;
        MSG_WriteByte(reply, CCREP_PLAYER_INFO);
        MSG_WriteByte(reply, wanted);
        MSG_WriteString(reply, client.name);
        MSG_WriteLong(reply, client.colors);
        MSG_WriteLong(reply, client.frags);
        MSG_WriteLong(reply, SaturateToInt(host_realtime - client.connectedat));
        // Bots have no connection, so the privacy setting does not apply to them.
        MSG_WriteString(reply, client.connection && sv_status_privacy ? "hidden" : SV_ClientAddress(client));
    }
}

void SV_WriteRuleInfoReply(msg_reader_t& request, sz_buffer_t& reply)
{
    MSG_WriteByte(reply, CCREP_RULE_INFO);
    // Each request names a variable and gets the one after it, so a requester can walk through the
    // list. When there is none left, the reply is the opcode alone.
    if (const cvar_t* rule = Cvar_FindVarAfter(MSG_ReadString(request), CVAR_NOTIFY)) {
        MSG_WriteString(reply, rule->name);
        MSG_WriteString(reply, Cvar_ShownValue(*rule));
    }
}
