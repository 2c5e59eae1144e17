#include "server/client.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/scope.h"
#include "net/browser/masters.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "server/demo.h"
#include "server/download.h"
#include "server/requirements.h"
#include "server/server.h"

#include <algorithm>
#include <utility>

sv_client_t* host_client;

namespace {

// Prints leave this much of a reliable message alone, so that one player's flood of chat cannot make the others'
// messages overflow, which would drop them.
constexpr int RELIABLE_RESERVE = 8192;
// What may wait ahead of a player's chat line in another's reliable stream, which carries about a kilobyte a round
// trip. One player's flood of lines would otherwise stand ahead of the game's own messages to everyone else for as
// long as the whole stream takes, seconds on the internet; lines typed at a human rate never wait behind that much.
constexpr int CHAT_BACKLOG_BYTES = 4096;

// A player may send thousands of chat lines or commands in one packet, and a line for each would fill the console's
// log and its disk: the lines that one player causes may come ten at once, and one a second beyond that.
constexpr double CLIENT_LINES_AT_ONCE = 10;
constexpr double CLIENT_LINES_PER_SECOND = 1;

void NoteLeftOutLines(sv_client_t& client)
{
    if (client.console_lines.refused > 0)
        Con_Printf("%i more lines from %s were left out\n", std::exchange(client.console_lines.refused, 0),
                   client.name.c_str());
}

void ResetLevelState(sv_client_t& client)
{
    client.spawned = client.spawn_received = client.prespawn_answered = client.greeted_again = false;
    client.signonsend = signon_send_t::sending;
    client.cmd = {};
    client.movesequence = 0;
    client.tick_moved_until = client.move_clock = 0;
    client.movement_log = {};
    client.clmovement_disabletimeout = 0;
    client.ping = 0;
    client.clientcamera = client.entity_number();
    client.weaponmodel.clear();
    client.weaponmodelindex = 0;
    client.stats = {};
    client.entity_writer = entity_writer_t(sv.protocol);
    client.cszc = {};
    client.seenuntil.clear();
    client.unreliable = {};
}

void AnnounceClientProgram(sv_client_t& client)
{
    if (!sv.cszc_checksum)
        return;
    SV_ClientCommands(client, COM_FormatTemp("cszc_progname %s\n", sv.cszc_progname.c_str()));
    SV_ClientCommands(client, COM_FormatTemp("cszc_progsize %i\n", static_cast<int>(sv.cszc_checksum->size)));
    SV_ClientCommands(client, COM_FormatTemp("cszc_progcrc %i\n", sv.cszc_checksum->crc));
}

void WriteNames(sz_buffer_t& out, std::span<const game_path_t> precache)
{
    for (size_t i = 1; i < precache.size() && !precache[i].empty(); i++)
        MSG_WriteString(out, precache[i]);
    MSG_WriteByte(out, 0);
}

void WriteLevelDescription(sz_buffer_t& out)
{
    const sv_edict_t world = prog->world();
    MSG_WriteByte(out, svc_serverinfo);
    MSG_WriteLong(out, Protocol_NumberForEnum(sv.protocol));
    MSG_WriteByte(out, sv_static.maxclients);
    MSG_WriteByte(out, !coop && deathmatch);
    MSG_WriteString(out, PRVM_GetString(world.message()));
    WriteNames(out, sv.model_precache);
    WriteNames(out, sv.sound_precache);

    const int track = SaturateToInt(world.sounds());
    MSG_WriteByte(out, svc_cdtrack);
    MSG_WriteByte(out, track);
    MSG_WriteByte(out, track);
}

// Called when the reliable message has just been emptied for the greeting.
void NoteGreeting(sv_client_t& client)
{
    // Nothing has gone out on a new connection, so the client on it knows of no level: it has only this one to speak.
    if (client.connection->reliable_messages_begun == 0) {
        client.protocol = sv.protocol;
        client.greetings = {};
    }
    SV_ClientProtocol(client);
    const uint32_t mark = NetConn_MarkReliable(*client.connection);
    auto& [in_flight, waiting] = client.greetings;
    // A greeting still in the emptied message is gone with it.
    if (waiting.protocol != PROTOCOL_UNKNOWN && waiting.mark != mark)
        in_flight = waiting;
    waiting = {mark, sv.protocol};
}

// Of the reliable data that rides along with a goodbye: what fits one packet of a common link.
constexpr size_t GOODBYE_CAPACITY = 1200;

// Also ends the client's demo, with what the goodbye carries: that is the last the client is sent.
void SendGoodbye(sv_client_t& client)
{
    netconn_t& connection = *client.connection;
    NetConn_DiscardOverflowedMessage(connection);
    // The connection closes at once, so reliable data not yet sent (a kick's reason, the last prints) would go out in
    // one packet, never to be sent again, or not at all while an earlier message waits for its acknowledgement. Each
    // goodbye carries it ahead of the disconnect instead: any one of them arriving is enough.
    fixed_buffer_t<GOODBYE_CAPACITY> goodbye;
    if (connection.message.bytes().size() < GOODBYE_CAPACITY) {
        SZ_Write(goodbye, connection.message.bytes());
        SZ_Clear(connection.message);
    }
    SV_WriteDemoMessage(client, goodbye.bytes());
    SV_StopDemoRecording(client);
    MSG_WriteByte(goodbye, svc_disconnect);
    for (int i = 0; i < 3; i++)
        NetConn_SendUnreliableMessage(connection, goodbye.bytes(), sv.protocol, NET_DEFAULT_RATE);
}

} // namespace

std::string SV_NameOnOneLine(std::string_view name)
{
    std::string line(name);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

sv_client_t* SV_ClientOfEntity(int number)
{
    const bool in_use = number >= 1 && number <= sv_static.maxclients && sv_static.clients[number - 1].active;
    return in_use ? &sv_static.clients[number - 1] : nullptr;
}

sv_client_t* SV_ClientNamed(std::string_view name)
{
    for (sv_client_t& client : sv_static.clients) {
        if (client.active && EqualsNoCase(client.name, name))
            return &client;
    }
    return nullptr;
}

int SV_CountActiveClients()
{
    return static_cast<int>(std::count_if(sv_static.clients.begin(), sv_static.clients.end(),
                                          [](const sv_client_t& client) { return client.active; }));
}

void SV_ConnectClient(sv_client_t& client, netconn_t* connection)
{
    const spawn_parms_t saved_parms = client.spawnparms;
    client = {};
    client.active = true;
    client.connection = connection;
    client.name = client.lastname = player_name_t(UNCONNECTED_NAME);
    client.rate = NET_UNLIMITED_RATE;
    client.connectedat = host_realtime;
    Con_DevPrintf("Client %s connected\n", SV_ClientAddress(client).c_str());

    if (sv.loadgame) {
        // The restored entity holds the address of whoever was in the slot when the game was saved.
        client.spawnparms = saved_parms;
        SV_SetClientAddress(client);
    } else {
        const scoped_value_t as_world(sv_globals.self(), {});
        PRVM_Call(sv_globals.SetNewParms(), "ZC function SetNewParms is missing");
        std::copy_n(sv_globals.spawnparms().begin(), NUM_SPAWN_PARMS, client.spawnparms.begin());
        PRVM_ED_ClearEdict(*client.edict());
    }

    if (client.connection)
        SV_SendServerinfo(client);
    else
        client.spawned = client.active;
}

void SV_SendServerinfo(sv_client_t& client, greeting_t greeting)
{
    ResetLevelState(client);
    if (greeting == greeting_t::of_level)
        SV_RestartAutoDemo(client);

    sz_buffer_t& out = client.connection->message;
    SV_ForgetUnsentDownloadBegins(client);
    SZ_Clear(out);
    NoteGreeting(client);
    SV_ClientPrintf(client, "\nServer: %s build %s (progs %i crc)\n", gamename, buildstring, prog->filecrc);
    AnnounceClientProgram(client);
    SV_ClientCommands(client, "cl_serverextension_download 2\n");
    Curl_SendRequirements(client);
    WriteLevelDescription(out);
    MSG_WriteByte(out, svc_setview);
    MSG_WriteShort(out, client.clientcamera);
    MSG_WriteByte(out, svc_signonnum);
    MSG_WriteByte(out, 1);
    // Behind the greeting, the end runs after the level's cl_begindownloads, which waits for it: ahead of it, it would
    // begin the loading before the level's download setting and required files have come.
    SV_RewriteUnsentDownloadEnd(client);

    client.connection->timeout = host_realtime + net_connecttimeout.value;
}

protocolversion_t SV_ClientProtocol(sv_client_t& client)
{
    if (!client.connection)
        return client.protocol;
    for (pending_greeting_t& greeting : client.greetings) {
        if (greeting.protocol != PROTOCOL_UNKNOWN && NetConn_HasDelivered(*client.connection, greeting.mark))
            client.protocol = std::exchange(greeting, {}).protocol;
    }
    return client.protocol;
}

void SV_PutClientInGame(sv_client_t& client)
{
    std::copy(client.spawnparms.begin(), client.spawnparms.end(), sv_globals.spawnparms().begin());
    sv_globals.self() = client.edict();
    sv_globals.time() = static_cast<float>(sv.time);
    if (!std::exchange(client.connectcalled, true)) {
        PRVM_Call(sv_globals.ClientConnect(), "ZC function ClientConnect is missing");
        if (host_dedicated && client.connection)
            Con_Printf("%s connected\n", client.name.c_str());
    }
    if (client.active)
        PRVM_Call(sv_globals.PutClientInServer(), "ZC function PutClientInServer is missing");
}

void SV_CloseClient(sv_client_t& client, bool crash)
{
    // A player who leaves before his next line would be printed has no later line to carry these counts, and the
    // console would seem to show him dropped part-way through what he sent.
    SV_NoteIgnoredCommands(client);
    NoteLeftOutLines(client);
    Con_Printf("Client \"%s\" dropped\n", client.name.c_str());
    if (client.connection && !crash)
        SendGoodbye(client);
    SV_StopDemoRecording(client);
    NetConn_Close(client.connection);
    if (client.download.file)
        Con_DevPrintf("Download of %s aborted when %s dropped\n", client.download.name.c_str(), client.name.c_str());
    client.download = {};
}

void SV_DropClient(sv_client_t& client, bool crash)
{
    SV_CloseClient(client, crash);
    if (std::exchange(client.connectcalled, false) && prog->func.ClientDisconnect) {
        const scoped_value_t as_player(sv_globals.self(), client.edict());
        PRVM_Call(prog->func.ClientDisconnect, "ZC function ClientDisconnect is missing");
    }

    client = {};
    SV_WriteScoreboardEntry(sv.reliablebroadcast, client);
    World_UnlinkEdict(sv.world, client.entity_number());
    PRVM_ED_ClearEdict(*client.edict());
    NetConn_Heartbeat(heartbeat_t::soon, sv_static.maxclients);
    SV_UnpauseWhenAllRejoined();
}

void SV_UnpauseWhenAllRejoined()
{
    const auto signing_on = [](const sv_client_t& client) { return client.active && !client.spawned; };
    if (!sv.loadgame || std::any_of(sv_static.clients.begin(), sv_static.clients.end(), signing_on))
        return;
    Con_Print("Loaded game, everyone rejoined - unpausing\n");
    sv.loadgame = sv.paused = false;
}

zstring_t SV_ClientAddress(const sv_client_t& client)
{
    return client.connection ? client.connection->address.view() : "botclient";
}

void SV_SetClientColors(sv_client_t& client, int colors)
{
    client.colors = colors;
    client.edict().clientcolors() = static_cast<float>(colors);
    client.edict().teamnumber() = static_cast<float>((colors & 15) + 1);
}

void SV_SetClientAddress(sv_client_t& client)
{
    client.netaddress = client.connection ? client.connection->address.view() : "null/botclient";
    client.edict().netaddress() = PRVM_SetEngineString(client.netaddress.c_str());
}

void SV_WriteScoreboardEntry(sz_buffer_t& out, const sv_client_t& client)
{
    MSG_WriteByte(out, svc_updatename);
    MSG_WriteByte(out, client.slot());
    MSG_WriteString(out, client.name);
    MSG_WriteByte(out, svc_updatefrags);
    MSG_WriteByte(out, client.slot());
    MSG_WriteShort(out, client.frags);
    MSG_WriteByte(out, svc_updatecolors);
    MSG_WriteByte(out, client.slot());
    MSG_WriteByte(out, client.colors);
}

void SV_AnnounceName(sv_client_t& client)
{
    if (client.name == client.lastname)
        return;
    // A bot is in the game before the program names it: its first name is no change, as a player's is not. A player
    // names himself before he is in, and may take that name again later: a change from it is still told.
    if (client.spawned && (client.connection || client.lastname != UNCONNECTED_NAME))
        SV_BroadcastPrintf("%s ^7changed name to %s\n", SV_NameOnOneLine(client.lastname.view()).c_str(),
                           SV_NameOnOneLine(client.name.view()).c_str());
    client.lastname = client.name;
    MSG_WriteByte(sv.reliablebroadcast, svc_updatename);
    MSG_WriteByte(sv.reliablebroadcast, client.slot());
    MSG_WriteString(sv.reliablebroadcast, client.name);
    SV_WriteDemoViewerName(client);
}

void SV_AnnounceColors(sv_client_t& client)
{
    if (std::exchange(client.lastcolors, client.colors) == client.colors)
        return;
    MSG_WriteByte(sv.reliablebroadcast, svc_updatecolors);
    MSG_WriteByte(sv.reliablebroadcast, client.slot());
    MSG_WriteByte(sv.reliablebroadcast, client.colors);
}

void SV_NoteForcedViewAngles(sv_client_t& client)
{
    const sv_edict_t player = client.edict();
    if (std::exchange(player.forceviewangles(), 0.0f) != 0)
        client.viewangles_request = player.angles();
}

void SV_ClientPrint(sv_client_t& client, std::string_view text)
{
    if (!client.connection || client.connection->message.room() < RELIABLE_RESERVE + std::ssize(text))
        return;
    MSG_WriteByte(client.connection->message, svc_print);
    MSG_WriteString(client.connection->message, text);
}

void SV_ClientPrintChat(sv_client_t& client, std::string_view text)
{
    const netconn_t* connection = client.connection;
    if (connection && connection->send_message.cursize + connection->message.cursize <= CHAT_BACKLOG_BYTES)
        SV_ClientPrint(client, text);
}

void SV_ClientPrintf(sv_client_t& client, const char* format, ...)
{
    char text[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);
    SV_ClientPrint(client, text);
}

void SV_ClientCommands(sv_client_t& client, std::string_view text)
{
    if (!client.connection)
        return;
    MSG_WriteByte(client.connection->message, svc_stufftext);
    MSG_WriteString(client.connection->message, text);
}

bool SV_BroadcastPrint(std::string_view text)
{
    for (sv_client_t& client : sv_static.clients)
        SV_ClientPrint(client, text);
    const bool echoed = sv_echobprint && host_dedicated;
    if (echoed)
        Con_Print(text);
    return echoed;
}

bool client_allowance_t::take(double at_once, double per_second)
{
    spent = std::max(0.0, spent - std::max(0.0, host_realtime - counted_at) * per_second);
    counted_at = host_realtime;
    if (spent + 1 > at_once) {
        refused++;
        return false;
    }
    spent++;
    return true;
}

bool SV_MayPrintFromClient(sv_client_t& client)
{
    if (!client.console_lines.take(CLIENT_LINES_AT_ONCE, CLIENT_LINES_PER_SECOND))
        return false;
    NoteLeftOutLines(client);
    return true;
}

void SV_NoteIgnoredCommands(sv_client_t& client)
{
    if (client.commands.refused > 0)
        Con_Printf("%i commands from %s were ignored\n", std::exchange(client.commands.refused, 0),
                   client.name.c_str());
}

void SV_BroadcastPrintf(const char* format, ...)
{
    char text[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);
    SV_BroadcastPrint(text);
}

void SV_ExecuteClientCommand(sv_client_t& client, std::string_view line)
{
    const scoped_value_t sender(host_client, &client);
    Cmd_ExecuteString(line, src_client);
}
