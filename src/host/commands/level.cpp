// Starting, changing and ending levels.
#include "core/console.h"
#include "core/game_mode.h"
#include "host/commands/commands.h"
#include "host/local_client.h"
#include "server/server.h"

#include <string>

namespace {

// A remote server's lines may not start a game here, nor widen the next one, nor start the player's own again: the
// player's machine would host a game open to the network, or play the player's own game program on a map that the
// server has sent; and a key that the server bound would throw away the player's later game. None of these does
// anything while the player plays on that server. This process's own server may still move its player on, as a
// single-player program does.
bool RefusedToStartAGame()
{
    return Cmd_RefusedForRemoteServer();
}

bool PlayLevel(std::string_view name)
{
    const bool started = Host_StartLevel(name);
    if (sv.active)
        local_client.join_local_server();
    return started;
}

void Host_Map_f()
{
    if (RefusedToStartAGame())
        return;
    if (Cmd_Argc() != 2)
        return Con_Print("map <levelname> : start a new game (kicks off all players)\n");
    if (gamemode == GAME_STROVIK)
        Cvar_Set("warpmark", "");

    local_client.stop_demo_loop();
    // Asked before anything ends, so that a mistyped name keeps the game, its players and the server's sockets.
    if (!SV_LevelExists(Cmd_Argv(1)))
        return;
    local_client.disconnect();
    Host_ShutdownServer();
    SV_SetMaxClients(sv_static.maxclients_next);
    sv_static.persistentflags = 0;
    PlayLevel(Cmd_Argv(1));
}

void Host_Restart_f()
{
    if (RefusedToStartAGame())
        return;
    if (Cmd_Argc() != 1)
        return Con_Print("restart : restart current level\n");
    if (!sv.active)
        return Con_Print("Only the server may restart\n");
    PlayLevel(sv.levelname);
}

void Host_Changelevel_f()
{
    if (RefusedToStartAGame())
        return;
    if (Cmd_Argc() != 2)
        return Con_Print("changelevel <levelname> : continue game on a new level\n");
    if (!sv.active)
        return Host_Map_f();
    // Asked before the program stores what the players would take along. An admin's mistake changes nothing; the
    // program's, which has ended the level, would leave the players at its end: the level starts again instead. A
    // damaged file is found only as it is loaded, after which the running level goes on as it is.
    const std::string wanted(Cmd_Argv(1));
    const bool exists = SV_LevelExists(wanted);
    if (!exists && !sv_static.changelevelpending)
        return;
    SV_SaveSpawnParms();
    if ((exists && PlayLevel(wanted)) || !sv.active || !sv_static.changelevelpending)
        return;
    PlayLevel(sv.levelname.view());
    // After the greeting of the level, which would have taken the place of anything sent before it.
    if (sv.active)
        SV_BroadcastPrintf(exists ? "The level %s cannot be played: %s starts again\n"
                                  : "There is no level %s: %s starts again\n",
                           wanted.c_str(), sv.levelname.c_str());
}

void Host_MaxPlayers_f()
{
    if (Cmd_Argc() != 2)
        return Con_Printf("\"maxplayers\" is \"%u\"\n", sv_static.maxclients_next);
    if (RefusedToStartAGame())
        return;
    if (sv.active) {
        Con_Print("maxplayers can not be changed while a server is running.\n");
        Con_Print("It will be changed on next server startup (\"map\" command).\n");
    }
    sv_static.maxclients_next = Clamp(COM_ToInt(Cmd_Argv(1)), 1, MAX_SCOREBOARD);
    Con_Printf("\"maxplayers\" set to \"%u\"\n", sv_static.maxclients_next);
    Cvar_SetQuick(deathmatch, sv_static.maxclients_next == 1 ? "0" : "1");
}

} // namespace

bool Host_StartLevel(std::string_view name)
{
    if (!SV_LevelExists(name))
        return false; // sv_cheats still waits for a level that starts
    Host_LatchCheats();
    local_client.give_keys_to_game();
    return SpawnServer(name);
}

void Host_InitLevelCommands()
{
    Cmd_AddCommand("map", Host_Map_f, "kick everyone off the server and start a new level");
    Cmd_AddCommand("restart", Host_Restart_f, "restart current level");
    Cmd_AddCommand("changelevel", Host_Changelevel_f, "change to another level, bringing along all connected clients");
    Cmd_AddCommand("maxplayers", Host_MaxPlayers_f,
                   "sets limit on how many players (or bots) may be connected to the server at once");
    if (host_dedicated)
        Cmd_AddCommand("disconnect", Host_ShutdownServer,
                       "disconnect from server (or disconnect all clients if running a server)");
}
