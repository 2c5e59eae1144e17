// Who is on the server and how well they are connected; and removing them.
#include "server/receive/status.h"

#include "core/console/log.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "core/text/tokenizer.h"
#include "core/text/utf8.h"
#include "host/commands/commands.h"
#include "net/browser/masters.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "server/frame.h"
#include "server/server.h"

namespace {

cvar_t sv_status_show_zcstatus{
    CVAR_SAVE, "sv_status_show_zcstatus", "0",
    "show the 'zcstatus' field in status replies, not the 'frags' field. Turn this on if your mod uses this field, and "
    "the 'frags' field on the other hand has no meaningful value."};

enum class layout_t { two_lines, table, addresses };

// In characters as they are seen, so that coloured names and those of several-byte characters line up too.
constexpr size_t STATUS_NAME_WIDTH = 16;

int PingMilliseconds(const sv_client_t& client)
{
    return Clamp(RoundToInt(client.ping * 1000.0), 0, 9999);
}

// Rounded up, so that any loss shows.
int PercentOf256(size_t count)
{
    return static_cast<int>((count * 100 + 255) / 256);
}

int PacketLoss(const sv_client_t& client)
{
    return client.connection ? PercentOf256(client.connection->incoming_netgraph.lost_packets()) : 0;
}

// At the console of a connected client the question is for its server.
bool AnswerHere()
{
    if (cmd_source == src_command && core_hooks.client_connected() && !Con_Rcon_Redirect_Active()) {
        Cmd_ForwardToServer_f();
        return false;
    }
    return sv.active;
}

void PrintStatusRow(const sv_client_t& client, layout_t layout, const char* color)
{
    const bool hidden = client.connection && sv_status_privacy && cmd_source == src_client;
    // An address of IPv6 would break the columns.
    const fixed_string_t<22> address(hidden ? zstring_t("hidden") : SV_ClientAddress(client));
    const std::string status = sv_status_show_zcstatus ? SV_ClientStatusWord(client) : "";
    const int frags = status.empty() ? client.frags : COM_ToInt(status);
    const int seconds = SaturateToInt(host_realtime - client.connectedat);
    const zstring_t time = COM_FormatTemp("%2i:%02i:%02i", seconds / 3600, seconds / 60 % 60, seconds % 60);
    const unsigned number = client.entity_number();
    const char* name = client.name.c_str();

    if (layout == layout_t::two_lines) {
        // A line a message: a client reads the player's number from the one and the address from the next.
        Host_Answer("#%-3u %s %4i  %s\n", number, UTF8_PadVisible(name, STATUS_NAME_WIDTH).c_str(), frags,
                    time.c_str());
        Host_Answer("   %s\n", address.c_str());
    } else if (layout == layout_t::table)
        Host_Answer("%s%-21s %2i %4i %s %4i  #%-3u ^7%s\n", color, address.c_str(), PacketLoss(client),
                    PingMilliseconds(client), time.c_str(), frags, number, name);
    else
        Host_Answer("%s%-21s #%-3u ^7%s\n", color, address.c_str(), number, name);
}

void Host_Status_f()
{
    if (!AnswerHere())
        return;
    const sv_vm_scope_t scope;
    Host_Answer("host:     %s\n", hostname.string.c_str());
    Host_Answer("version:  %s build %s\n", gamename, buildstring);
    Host_Answer("protocol: %i (%s)\n", Protocol_NumberForEnum(sv.protocol), Protocol_NameForEnum(sv.protocol));
    Host_Answer("map:      %s\n", sv.levelname.c_str());
    Host_Answer("timing:   %s\n", Host_TimingReport().c_str());
    Host_Answer("players:  %i active (%i max)\n\n", SV_CountActiveClients(), sv_static.maxclients);

    const std::string_view option = Cmd_Argc() == 2 ? Cmd_Argv(1) : "";
    const layout_t layout = option == "1" ? layout_t::table : option == "2" ? layout_t::addresses : layout_t::two_lines;
    if (layout == layout_t::table)
        Host_Answer("^2IP                   %%pl ping  time   frags  no   name\n");
    else if (layout == layout_t::addresses)
        Host_Answer("^5IP                    no   name\n");
    int row = 0;
    for (const sv_client_t& client : sv_static.clients) {
        if (client.active)
            PrintStatusRow(client, layout, row++ % 2 ? "^7" : "^3");
    }
}

void Host_Ping_f()
{
    if (!AnswerHere())
        return;
    Host_Answer("Client ping times:\n");
    for (const sv_client_t& client : sv_static.clients) {
        if (client.active)
            Host_Answer("%4i %s\n", PingMilliseconds(client), client.name.c_str());
    }
}

// The protocol of that name has messages of its own for this. Each names its slot, as its reader expects.
void SendZWPings(sz_buffer_t& out)
{
    for (const sv_client_t& client : sv_static.clients) {
        MSG_WriteByte(out, zw_svc_updateping);
        MSG_WriteByte(out, client.slot());
        MSG_WriteShort(out, PingMilliseconds(client));
        MSG_WriteByte(out, zw_svc_updatepl);
        MSG_WriteByte(out, client.slot());
        MSG_WriteByte(out, PacketLoss(client));
    }
}

void Host_Pings_f()
{
    if (!host_client->connection)
        return;
    if (sv.protocol == PROTOCOL_ZW)
        return SendZWPings(host_client->connection->message);
    line_string_t report("pingplreport");
    for (const sv_client_t& client : sv_static.clients) {
        report.appendf(" %d %d", PingMilliseconds(client), PacketLoss(client));
        if (const int movement_loss = PercentOf256(client.movement_log.lost.count()))
            report.appendf(",%d", movement_loss);
    }
    SV_ClientCommands(*host_client, report += '\n');
}

void Host_Kick_f()
{
    // Only a server of the player's own runs here, so a remote server's line (a key it bound, say) would throw out
    // the player's own guests.
    if (Cmd_RefusedForRemoteServer())
        return;
    if (!sv.active)
        return;
    const bool by_number = Cmd_Argc() > 2 && Cmd_Argv(1) == "#";
    sv_client_t* client =
        by_number ? SV_ClientOfEntity(SaturateToInt(COM_ToFloat(Cmd_Argv(2)))) : SV_ClientNamed(Cmd_Argv(1));
    // Nobody kicks themselves, or the player whose server this is.
    if (!client || client == host_client || (client->connection && client->connection->peer_address.is_loopback()))
        return;

    const char* kicker = host_dedicated ? "Console" : Cvar_VariableString("_cl_name").c_str();
    std::string_view reason = Cmd_Args();
    for (int word = 0; word < (by_number ? 2 : 1); word++)
        COM_ParseToken_Console(reason);
    reason.remove_prefix(std::min(reason.size(), reason.find_first_not_of(' ')));
    if (Cmd_Argc() > 2)
        SV_ClientPrintf(*client, "Kicked by %s: %s\n", kicker, std::string(reason).c_str());
    else
        SV_ClientPrintf(*client, "Kicked by %s\n", kicker);

    const sv_vm_scope_t scope;
    SV_DropClient(*client);
}

// A client tells its server the value; a server asks its clients for theirs.
void Host_SendCvar_f()
{
    if (Cmd_Argc() != 2)
        return;
    const char* name = Cmd_Argv(1).c_str();
    if (core_hooks.client_connected()) {
        const cvar_t* var = Cvar_FindVar(name);
        const bool shown = var && !(var->flags & CVAR_PRIVATE);
        // The server takes the answer as a command line: a quote or semicolon in the value must stay in the value.
        return core_hooks.forward_to_server(
            shown ? COM_Format("sentcvar %s \"%s\"", name, Cmd_QuoteString(var->string, "\"\\").c_str())
                  : COM_Format("sentcvar %s", name));
    }
    for (sv_client_t& client : std::span(sv_static.clients).subspan(host_dedicated ? 0 : 1))
        SV_ClientCommands(client, COM_Format("sendcvar %s\n", name));
}

} // namespace

void Host_InitStatusCommands()
{
    Cvar_RegisterVariables({&sv_status_privacy, &sv_status_show_zcstatus});
    Host_AddCommands({
        {"status", Host_Status_f, Host_Status_f, "print server status information"},
        {"ping", Host_Ping_f, Host_Ping_f, "print ping times of all players on the server"},
        {"pings", nullptr, Host_Pings_f,
         "command sent by clients to request updated ping and packetloss of players on scoreboard (originally from ZW, "
         "but also used on NZ servers)"},
        {"kick", Host_Kick_f, nullptr, "kick a player off the server by number or name"},
        {"sendcvar", Host_SendCvar_f, nullptr,
         "sends the value of a cvar to the server as a sentcvar command, for use by ZorvaC"},
    });
}
