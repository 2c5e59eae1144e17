// The order of start-up and of shutdown.
#include "audio/music.h"
#include "audio/sound.h"
#include "client/browser/browser.h"
#include "client/cinematic/player.h"
#include "client/client.h"
#include "client/keys/console_line.h"
#include "client/keys/keys.h"
#include "client/map_list.h"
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
#include "fs/images/palette.h"
#include "host/commands/commands.h"
#include "host/config.h"
#include "host/host.h"
#include "host/local_client.h"
#include "host/video.h"
#include "lighting/bake/bake.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/browser/masters.h"
#include "net/http/downloads.h"
#include "net/net.h"
#include "platform/vid.h"
#include "presentation/hud/sbar.h"
#include "presentation/particles/particles.h"
#include "presentation/view/view.h"
#include "progs/client/polygons.h"
#include "progs/menu/router.h"
#include "render/init.h"
#include "render/modules.h"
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
    FS_Init();
    started = stage_t::files;
}

// The number that may follow -dedicated or -listen is that of the client slots.
void Host_ServerOptions()
{
    const bool listen = COM_CheckParm("-listen");
    if (host_dedicated && listen)
        Con_Print("Only one of -dedicated or -listen can be specified\n");
    cl_static.state = host_dedicated ? ca_dedicated : ca_disconnected;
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
    Mod_GenerateLightmaps_Init(); // on a dedicated server too, which has no world of its own to relight
    World_Init();
    SV_Init();
    Host_InitCommands();
    Host_Config_Init();
    Host_ClientFrame_Init();
    MapList_Init();
    Host_ServerOptions();
    started = stage_t::server;
}

// Their modules start between the renderer's own.
void InitPresentationModules()
{
    Sbar_Init();
    R_Particles_Init();
    VM_Polygons_Init();
}

void InitClient()
{
    Con_DevPrint("Initializing client\n");
    R_Modules_Init();
    Palette_Init();
    Menu_Init_Commands();
    VID_Shared_Init();
    VID_Init();
    Host_Video_Init();
    Render_Init(InitPresentationModules);
    S_Init();
    CDAudio_Init_Commands();
    Key_Init();
    V_Init();
    CL_Init();
    Host_InstallLocalClient();
    started = stage_t::client;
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

// There is no frame to wait for yet. Past this many waits, as for a script that waits and runs itself again, what is
// left runs in the frames.
constexpr int MAX_STARTUP_WAITS = 100;

constexpr const char* FALLBACK_SCRIPT = "exec default.cfg\nexec config.cfg\nexec autoexec.cfg\nstuffcmds\n";

// How far start-up has gone towards the command line: the start-up script, the configs that a script ended without
// stuffcmds gets, and the command line alone.
enum class startup_stage_t { script, configs, command_line };
startup_stage_t startup_stage = startup_stage_t::script;
// The runaway passes before the start-up script began.
uint64_t runaways_before_startup = 0;
// Whether the command line had not run when the frames began: the level or the menu that starts when nothing plays
// waits for it, so that its map is not followed by another.
bool start_playing_pending = false;

// What comes next once the start-up text has ended without running the command line; null while it runs or waits,
// and once the command line is queued. A text that a runaway pass cut gets the command line alone: the configs again
// would only run the same loop again, and drop the command line with it.
const char* NextStartupText()
{
    if (host_stuffcmdsrun || Cbuf_HasText() || startup_stage == startup_stage_t::command_line)
        return nullptr;
    const bool cut = Cbuf_RunawaysDropped() != runaways_before_startup;
    startup_stage =
        startup_stage == startup_stage_t::script && !cut ? startup_stage_t::configs : startup_stage_t::command_line;
    return startup_stage == startup_stage_t::configs ? FALLBACK_SCRIPT : "stuffcmds\n";
}

void RunStartupScripts()
{
    const gamemode_info_t& game = Game_Info();
    runaways_before_startup = Cbuf_RunawaysDropped();
    Execute(COM_Format("alias startmap_sp \"map %s\"\nalias startmap_dm \"map %s\"\nexec %s\n", game.singleplayer_map,
                       game.deathmatch_map, game.startup_script));
    // A "wait" in a config holds back the rest of the start-up script, its stuffcmds too. Only a script that has ended
    // without stuffcmds needs the configs and the command line queued here: otherwise the configs would run twice,
    // the second time over the command line's settings and after its map. One still waiting gets them in the frames.
    for (int waits = 0; !host_stuffcmdsrun && Cbuf_HasText() && waits < MAX_STARTUP_WAITS; waits++)
        Execute("");
    while (const char* next = NextStartupText())
        Execute(next);
}

bool NothingIsPlaying()
{
    return !sv.active && !local_client.playing_demo() && !local_client.connecting();
}

// Each only with a name after it, and only while nothing plays yet.
void PlayDemoOfCommandLine()
{
    constexpr struct {
        const char *option, *format;
        bool records;
    } demo_options[] = {
        {"-benchmark", "timedemo %s\n", false},
        {"-demo", "playdemo %s\n", false},
        {"-capturedemo", "playdemo %s\n", true},
    };
    for (const auto& option : demo_options) {
        const auto name = COM_ParmValue(option.option);
        if (!name || !NothingIsPlaying())
            continue;
        Execute(COM_Format(option.format, name->c_str()));
        // A demo that could not be opened leaves the menu, whose recording would never end. One that a "wait" of the
        // command line still holds back is recorded from where it comes in the buffer.
        if (option.records && (Cbuf_HasText() || local_client.playing_demo()))
            Execute("cl_capturevideo 1\n");
    }
}

// Unless the scripts or the command line have started something already.
void StartPlaying()
{
    if (!host_dedicated)
        PlayDemoOfCommandLine();
    if ((host_dedicated || COM_CheckParm("-listen")) && NothingIsPlaying())
        Execute("startmap_dm\n");
    if (!host_dedicated && NothingIsPlaying())
        Execute("togglemenu\n");
}

// Before the configuration is saved. A menu program that fails in its own shutdown has already been reported and put
// aside for the built-in menu; the rest of the shutdown, and the saving of the player's settings, go on without it.
void ShutDownClientMedia()
{
    try {
        Menu_Shutdown();
    } catch (const frame_abort_t&) {
    }
    CL_Gecko_Shutdown();
    CL_Video_Shutdown();
}

// A client-side program that fails in its own shutdown has been reported, and has taken the client out of the game;
// the rest of the shutdown, and the saving of the player's settings, go on without it.
void LeaveGame()
{
    try {
        local_client.disconnect();
    } catch (const frame_abort_t&) {
    }
}

void ShutDownInOrder()
{
    const bool client = started >= stage_t::client;
    if (client)
        S_StopAllSounds();
    if (started >= stage_t::server) {
        SV_StopThread();
        LeaveGame();
        Host_ShutdownServer();
        if (client)
            ShutDownClientMedia();
        Host_SaveConfig();
        if (client) {
            CDAudio_Shutdown();
            S_Terminate();
        }
        Curl_Shutdown();
        NetConn_Shutdown();
    }
    if (client) {
        R_ShutdownModules();
        VID_Shutdown();
        Key_SaveHistory();
        CL_Shutdown();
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

    host_dedicated = COM_CheckParm("-dedicated");
    // Before the window system is started, which would otherwise turn SIGINT and SIGTERM, but not SIGHUP, into a
    // quit request of the window.
    Sys_CatchQuitSignals();
    Host_WireHooks();
    Core_Init();
    InitFiles();
    InitServer();
    if (!host_dedicated)
        InitClient();
    COM_PublishCommandLine();

    RunStartupScripts();
    Log_Start();
    Progress_BeginLoadingPlaque();
    try {
        if (!host_dedicated) {
            Host_ApplyLateVideoSettings();
            Menu_Init();
        }
        if (host_stuffcmdsrun)
            StartPlaying();
        else
            start_playing_pending = true;
    } catch (const frame_abort_t&) {
        SV_RecoverFromError();
        return;
    }
    Con_DevPrint("========Initialized=========\n");
    SV_StartThread();
}

void Host_RunStartupFallback()
{
    if (const char* next = NextStartupText())
        Cbuf_AddText(next);
    if (start_playing_pending && host_stuffcmdsrun) {
        start_playing_pending = false;
        StartPlaying();
    }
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
