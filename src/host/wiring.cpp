// Every call that a lower folder makes upward, on one page.
#include "core/hooks.h"
#include "fs/core_files.h"
#include "fs/hooks.h"
#include "host/config.h"
#include "host/host.h"
#include "host/savegame.h"
#include "net/hooks.h"
#include "net/net.h"
#include "net/transport/ports.h"
#include "server/send/broadcast.h"
#include "server/server.h"
#include "vm/autocvars.h"
#include "vm/hooks.h"

namespace {

void WireCore()
{
    core_hooks.shutdown = Host_Shutdown;
    core_hooks.cvar_changed = [](cvar_t& var) {
        NetConn_CvarChanged(var);
        PRVM_CvarChanged(var);
        SV_CvarChanged(var);
    };
    core_hooks.read_file = FS_LoadText;
    core_hooks.write_file = FS_WriteText;
    core_hooks.open_for_append = FS_OpenForAppend;
    core_hooks.send_log_packet = NetConn_SendLogPacket;
}

void WireFiles()
{
    fs_hooks.gamedir_changing = [] { Host_SaveConfig(); };
    fs_hooks.gamedir_changed = Host_LoadConfig_f;
}

void WireServer()
{
    core_hooks.frame_error = SV_FrameError;
    core_hooks.player_name = [] { return host_client->name.view(); };
    fs_hooks.game_in_progress = [] { return sv.active; };
    net_hooks.server_slots = [] {
        const lock_guard_t lock(server_mutex);
        return sv.active ? sv_static.maxclients : 0;
    };
    vm_hooks.flush_broadcasts = SV_FlushBroadcastMessages;
    vm_hooks.write_crash_dump = Host_PerformSaveGame;
}

} // namespace

void Host_WireHooks()
{
    WireCore();
    WireFiles();
    WireServer();
}
