// The order of start-up and of shutdown.
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "host/config.h"
#include "host/host.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/http/downloads.h"
#include "net/net.h"
#include "vm/prog.h"

#include <ctime>
#include <sys/utsname.h>

namespace {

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

void InitServer()
{
    NetConn_Init();
    Curl_Init();
    PRVM_Init();
    Mod_Init();
    World_Init();
    Host_Config_Init();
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

void ShutDownInOrder()
{
    if (started >= stage_t::server) {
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
    Con_DevPrint("========Initialized=========\n");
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
