// The order of start-up and of shutdown.
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/progress.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "host/commands/commands.h"
#include "host/config.h"
#include "host/host.h"
#include "host/local_client.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/browser/masters.h"
#include "net/http/downloads.h"
#include "net/net.h"
#include "server/server.h"
#include "server/thread.h"
#include "vm/prog.h"

#include <ctime>
#include <sys/utsname.h>

namespace {

constexpr int DEFAULT_CLIENT_SLOTS = 8;

// Shutdown undoes only what start-up has done: a fatal error can come at any point of it.
enum class stage_t { nothing, files, server, client };
stage_t started = stage_t::nothing;

void PrintBanner()
{
    utsname system{};
    uname(&system);
    engineversion.appendf("%s %s %s", gamename, system.sysname, buildstring);
    Con_Printf("%s\n", engineversion.c_str());
}

void InitFiles()
{
    Curl_Init_Commands();
    FS_Init_Commands();
    FS_Init_SelfPack();
    COM_InitGameType();
    PrintBanner();
    host_dedicated = COM_CheckParm("-dedicated");
    FS_Init();
    started = stage_t::files;
}

// The number that may follow -dedicated or -listen is that of the client slots.
void Host_ServerOptions()
{
    const bool listen = COM_CheckParm("-listen");
    if (host_dedicated && listen)
        Con_Print("Only one of -dedicated or -listen can be specified\n");
    if (host_dedicated)
        Cvar_SetQuick(sv_public, "1");

    const int wanted = COM_ToInt(COM_ParmValue(host_dedicated ? "-dedicated" : "-listen").value_or(""));
    const bool multiplayer = host_dedicated || listen || Game_Has(GAMETRAIT_MULTIPLAYER);
    SV_SetMaxClients(wanted > 0 ? wanted : multiplayer ? DEFAULT_CLIENT_SLOTS : 1);
    if (sv_static.maxclients > 1 && !deathmatch && !coop)
        Cvar_SetQuick(deathmatch, "1");
}

void InitServer()
{
    NetConn_Init();
    Curl_Init();
    PRVM_Init();
    Mod_Init();
    World_Init();
    SV_Init();
    Host_InitCommands();
    Host_Config_Init();
    Host_ServerOptions();
    started = stage_t::server;
}

// An error in one line must not keep the lines behind it from running.
void Execute(std::string_view text)
{
    Cbuf_AddText(text);
    for (;;) {
        try {
            return Cbuf_Execute();
        } catch (const frame_abort_t&) {
            SV_RecoverFromError();
        }
    }
}

void RunStartupScripts()
{
    const gamemode_info_t& game = Game_Info();
    Execute(COM_Format("alias startmap_sp \"map %s\"\nalias startmap_dm \"map %s\"\nexec %s\n", game.singleplayer_map,
                       game.deathmatch_map, game.startup_script));
    if (!host_stuffcmdsrun)
        Execute("exec default.cfg\nexec config.cfg\nexec autoexec.cfg\nstuffcmds\n");
}

bool NothingIsPlaying()
{
    return !sv.active && !local_client.playing_demo() && !local_client.connecting();
}

// Unless the scripts or the command line have started something already.
void StartPlaying()
{
    if ((host_dedicated || COM_CheckParm("-listen")) && NothingIsPlaying())
        Execute("startmap_dm\n");
}

void ShutDownInOrder()
{
    if (started >= stage_t::server) {
        SV_StopThread();
        local_client.disconnect();
        Host_ShutdownServer();
        Host_SaveConfig();
        Curl_Shutdown();
        NetConn_Shutdown();
    }
    Sys_Shutdown();
    Log_Close();
    if (started >= stage_t::files)
        FS_Shutdown();
    Con_Shutdown();
}

} // namespace

void Host_Init()
{
    if (COM_CheckParm("-profilegameonly"))
        Sys_AllowProfiling(false);
    Random_Seed(COM_CheckParm("-benchmark") ? 0 : static_cast<unsigned>(std::time(nullptr)));

    Host_WireHooks();
    Core_Init();
    InitFiles();
    InitServer();
    COM_PublishCommandLine();

    RunStartupScripts();
    Log_Start();
    Progress_BeginLoadingPlaque();
    StartPlaying();
    Con_DevPrint("========Initialized=========\n");
    SV_StartThread();
}

void Host_Shutdown()
{
    static bool host_shutdowndone;
    if (std::exchange(host_shutdowndone, true)) {
        Con_Print("recursive shutdown\n");
        return;
    }
    try {
        ShutDownInOrder();
    } catch (const frame_abort_t&) {
        Con_Print("aborted the quitting frame?!?\n");
    }
}
