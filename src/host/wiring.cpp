// Every call that a lower folder makes upward, on one page.
#include "core/hooks.h"
#include "fs/core_files.h"
#include "fs/hooks.h"
#include "host/config.h"
#include "host/host.h"
#include "net/net.h"
#include "net/transport/ports.h"
#include "vm/autocvars.h"

namespace {

void WireCore()
{
    core_hooks.shutdown = Host_Shutdown;
    core_hooks.cvar_changed = [](cvar_t& var) {
        NetConn_CvarChanged(var);
        PRVM_CvarChanged(var);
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

} // namespace

void Host_WireHooks()
{
    WireCore();
    WireFiles();
}
