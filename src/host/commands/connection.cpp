// The local client's commands: joining a server, what the server tells it of the players, and the loop of demos.
#include "client/connection.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/demo.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/text/info_string.h"
#include "core/text/tokenizer.h"
#include "host/commands/commands.h"
#include "net/rcon/authenticate.h"
#include "server/server.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Stored in demo_list_next, which otherwise holds a position in demo_list, so a negative value
// cannot be mistaken for one.
constexpr int DEMO_LOOP_OFF = -1;

void Host_Connect_f()
{
    if (Cmd_Argc() != 2)
        return Con_Print("connect <serveraddress> : connect to a multiplayer game\n");
    // It would go to the new server in the clear.
    if (rcon_secure.integer <= 0)
        Cvar_SetQuick(rcon_password, "");
    // A connect that did not come from a server discards what the old server left in the command
    // buffer, so that its lines do not run after the player has moved on.
    if (!Cmd_FromServer())
        Cbuf_DropServerText();
    CL_ConnectToServer(Cmd_Argv(1));
}

void ReconnectToLastServer()
{
    // Copied into a string of its own, so the address stays valid even if connecting rewrites
    // userinfo.
    const std::string address(InfoString_GetValue(cl_static.userinfo, "*ip"));
    if (address.empty())
        Con_Print("Reconnect to what server?  (you have not connected to a server yet)\n");
    else
        CL_ConnectToServer(address);
}

// Asks the server to begin signon again by sending "new". Nothing happens while transfer_name is
// set, and a client that has finished signon only has its sounds stopped.
void RestartZWSignon()
{
    if (!cl_static.transfer_name.empty())
        return;
    S_StopAllSounds();
    if (cl_static.state == ca_connected && cl_static.signon < SIGNONS) {
        Con_Print("reconnecting...\n");
        CL_SendCommand("new");
    }
}

// Without a connection this joins the last address again. On a ZW connection it restarts signon,
// and on other protocols it only sets signon back to 0, so that the client waits for the server's
// messages.
void Host_Reconnect_f()
{
    if (!cl_static.server_connection)
        ReconnectToLastServer();
    else if (cl_static.protocol == PROTOCOL_ZW)
        RestartZWSignon();
    else if (Cmd_Argc() != 1)
        Con_Print("reconnect : wait for signon messages again\n");
    else if (std::exchange(cl_static.signon, 0) == 0)
        Con_Print("reconnect: no signon, ignoring reconnect\n");
}

// Reads the arguments of the command being run. The team play setting is derived from the info
// string, so both are replaced together.
void Host_SetServerInfo()
{
    cl.zw_server_info = Cmd_Argv(1);
    cl.zw_team_play = COM_ToInt(InfoString_GetValue(cl.zw_server_info, "teamplay"));
}

void Host_FullServerinfo_f()
{
    // The info string must arrive as one quoted argument; unquoted spaces would split it and the
    // count would not match.
    if (Cmd_Argc() != 2)
        return Con_Print("usage: fullserverinfo <complete info string>\n");
    Host_SetServerInfo();
}

// A full server reports two values for each of up to 255 slots, more than a command keeps as arguments, so the
// words are taken from the whole line.
void Host_PingPLReport_f()
{
    // The command's own name takes index 0, so that the words keep the numbering of Cmd_Argv.
    std::vector<std::string> words = {std::string(Cmd_Argv(0))};
    for (std::string_view line = Cmd_Args(); const auto word = COM_ParseToken_Console(line);)
        words.emplace_back(*word);
    const int count = static_cast<int>(words.size());
    // Words past the end read as empty text, so a report shorter than the scoreboard never reads
    // outside the vector.
    const auto argument = [&](int n) { return n < count ? words[n].c_str() : ""; };

    // Slot i has its ping at word 2i + 1 and its loss at 2i + 2. From "pingplreport 50 3,2 80 0",
    // slot 0 gets ping 50, loss 3 and movement loss 2, and slot 1 gets 80, 0 and 0.
    for (int i = 0; i < cl.maxclients && i < count; i++) {
        char* rest;
        const auto number = [&](const char* text) {
            return static_cast<int>(Clamp(std::strtol(text, &rest, 0), 0, 255));
        };
        scoreboard_t& player = cl.scores[i];
        player.ping = COM_ToInt(argument(2 * i + 1));
        player.packetloss = number(argument(2 * i + 2));
        // Relies on the packet loss having just been parsed: strtol left rest at the first
        // character after that number, which is a comma only when a movement loss follows.
        player.movementloss = *rest == ',' ? number(rest + 1) : 0;
    }
}

void Host_User_f()
{
    if (Cmd_Argc() != 2)
        return Con_Print("Usage: user <username / userid>\n");
    for (const scoreboard_t& player : cl.scores) {
        // An empty name marks an unused slot. The argument may be a userid or a name in any case,
        // and the first match is printed.
        if (!player.name.empty() && (player.userid == COM_ToInt(Cmd_Argv(1)) || EqualsNoCase(player.name, Cmd_Argv(1))))
            return InfoString_Print(player.userinfo);
    }
    Con_Print("User not in server.\n");
}

void Host_Users_f()
{
    Con_Print("userid frags name\n------ ----- ----\n");
    int count = 0;
    for (const scoreboard_t& player : cl.scores) {
        if (!player.name.empty()) {
            Con_Printf("%6i %4i %s\n", player.userid, player.frags, player.name.c_str());
            count++;
        }
    }
    Con_Printf("%i total users\n", count);
}

void Host_Startdemos_f()
{
    constexpr const char* other_plans[] = {"-listen", "-benchmark", "-demo", "-capturedemo"};
    // Startup demos give way when the process is dedicated or the command line already asks for
    // something else to run.
    if (host_dedicated || std::any_of(std::begin(other_plans), std::end(other_plans), COM_CheckParm))
        return;

    if (Cmd_Argc() - 1 > MAX_DEMOS)
        Con_Printf("Max %i demos in demoloop\n", MAX_DEMOS);
    Con_DevPrintf("%i demo(s) in loop\n", std::min(Cmd_Argc() - 1, MAX_DEMOS));
    // Writes every entry, not just those given, so that names from an earlier, longer list do not
    // linger.
    for (int i = 0; i < MAX_DEMOS; i++)
        cl_static.demo_list[i] = Cmd_Argv(i + 1);

    // Must be read before demo_list_next is overwritten below. If a server is active, a demo is
    // playing or the loop was off, the new list is only stored, and "demos" can start it later.
    const bool idle = !sv.active && cl_static.demo_list_next != DEMO_LOOP_OFF && !cl_static.demo_playing;
    cl_static.demo_list_next = idle ? 0 : DEMO_LOOP_OFF;
    if (idle)
        CL_NextDemo();
}

void Host_Demos_f()
{
    if (host_dedicated)
        return;
    // A loop that was off gets a valid position again; one that was on keeps its place.
    if (cl_static.demo_list_next == DEMO_LOOP_OFF)
        cl_static.demo_list_next = 1;
    CL_Disconnect_f();
    CL_NextDemo();
}

void Host_Stopdemo_f()
{
    // Without this test the command would also disconnect a player from a live game.
    if (cl_static.demo_playing)
        CL_Disconnect_f();
}

} // namespace

// These handlers work on the local client's state and none uses host_client, so each is registered
// with a single handler through Cmd_AddCommand.
void Host_InitConnectionCommands()
{
    Cmd_AddCommand("connect", Host_Connect_f, "connect to a server by IP address or hostname");
    Cmd_AddCommand(
        "reconnect", Host_Reconnect_f,
        "reconnect to the last server you were on, or resets a zorvaworld connection (do not use if currently "
        "playing on a netzorva server)");
    Cmd_AddCommand("fullserverinfo", Host_FullServerinfo_f,
                   "internal use only, sent by server to client to update client's local copy of serverinfo string");
    Cmd_AddCommand("pingplreport", Host_PingPLReport_f,
                   "command sent by server containing client ping and packet loss values for scoreboard, triggered by "
                   "pings command from client (not used by ZW servers)");
    Cmd_AddCommand("user", Host_User_f,
                   "prints additional information about a player number or name on the scoreboard");
    Cmd_AddCommand("users", Host_Users_f, "prints additional information about all players on the scoreboard");
    Cmd_AddCommand("startdemos", Host_Startdemos_f,
                   "start playing back the selected demos sequentially (used at end of startup script)");
    Cmd_AddCommand("demos", Host_Demos_f, "restart looping demos defined by the last startdemos command");
    Cmd_AddCommand("stopdemo", Host_Stopdemo_f,
                   "stop playing or recording demo (like stop command) and return to looping demos");
}
