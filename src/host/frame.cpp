// The frame loop: real time is owed to the server and to the client, and each runs when its debt is due.
#include "core/cmd.h"
#include "core/console/log.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/system.h"
#include "host/host.h"
#include "net/http/downloads.h"
#include "net/transport/ports.h"

namespace {

void Host_GetConsoleCommands()
{
    while (const auto line = Sys_ConsoleInput())
        Cbuf_AddText(*line + '\n');
}

void RunPass()
{
    host_realtime = Sys_DoubleTime();

    NetConn_UpdateSockets();
    Log_DestBuffer_Flush();
    Curl_Run();
    Host_GetConsoleCommands();
    Cbuf_Frame();
    Sys_Sleep(10000);

    if (developer_memorydebug)
        Mem_CheckSentinelsGlobal();
    lock_guard_t lock(server_mutex);
    host_framecount++;
}

} // namespace

void Host_Frame()
{
    try {
        RunPass();
    } catch (const frame_abort_t&) {
    }
}

void Host_Main()
{
    Host_Init();
    host_starttime = host_realtime = Sys_DoubleTime();
    for (;;)
        Host_Frame();
}
