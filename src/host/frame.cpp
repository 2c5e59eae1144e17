// The frame loop: real time is owed to the server and to the client, and each runs when its debt is due.
#include "server/frame.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/math/random.h"
#include "core/progress.h"
#include "core/system.h"
#include "host/host.h"
#include "host/local_client.h"
#include "host/tick_plan.h"
#include "net/http/downloads.h"
#include "net/transport/ports.h"
#include "server/receive/packets.h"
#include "server/server.h"
#include "server/thread.h"

#include <algorithm>
#include <cstring>

local_client_t local_client;

namespace {

// Seconds of real time. A side is due while its debt is positive; a negative one is slept off.
double client_owed, server_owed;

// The measurements are the server thread's while it runs.
void AddToLoad(double server_load_t::*counter, double seconds)
{
    if (!SV_ThreadRunning())
        sv_load.*counter += seconds;
}

// Whether the ticks are this thread's to run. It alone can start a level, but the server thread can end one.
bool HostsLevel()
{
    return !SV_ThreadRunning() && sv.active;
}

void AdvanceClock()
{
    const double before = std::exchange(host_realtime, Sys_DoubleTime());
    const double step = host_realtime - before;
    client_owed += step;
    server_owed += step;
    AddToLoad(&server_load_t::real, step);
}

void PrepareServer()
{
    const lock_guard_t lock(server_mutex);
    for (cvar_t* var : {&slowmo, &host_framerate}) {
        if (var->value < 0.00001f && var->value != 0)
            Cvar_Correct(*var, "0");
    }
    // Keeps a program that draws few random numbers from drawing the same ones in every game.
    if (sv_random_seed.string.empty() && !local_client.playing_demo())
        Random_Int();
    sv_local_halt = local_client.in_local_game() && local_client.away_from_game();
    // What the server thread, or any other, changed since the last frame.
    Cvar_StoreHandedOver();

    if (SV_ThreadRunning())
        return SV_RunMainThreadWork();
    SV_UpdateLoadReport(SV_HasPlayers());
    if (sv.active)
        NetConn_ServerFrame();
}

// About what one read of the terminal brings, a frame: a terminal that never stops, as a pipe from a program that
// writes without end, must not hold up the frame for ever. What is left waits for the next.
void Host_GetConsoleCommands()
{
    for (size_t taken = 0; taken < MAX_INPUTLINE;) {
        const auto line = Sys_ConsoleInput();
        if (!line)
            return;
        Cbuf_AddText(*line + '\n');
        taken += line->size() + 1;
    }
}

// False when a frame is due.
bool SleepUntilDue()
{
    const double owed = host_dedicated ? server_owed : HostsLevel() ? std::max(client_owed, server_owed) : client_owed;
    const int microseconds = Host_SleepMicroseconds(-owed);
    if (microseconds == 0 || local_client.timing_demo())
        return false;

    const double since = Sys_DoubleTime();
    // The server's own thread reads its packets: waking for them here would only spin until it has.
    if (sv_checkforpacketsduringsleep && !sys_usenoclockbutbenchmark && !SV_ThreadRunning())
        NetConn_Sleep(microseconds);
    else
        Sys_Sleep(microseconds);
    AddToLoad(&server_load_t::slept, Sys_DoubleTime() - since);
    return true;
}

tick_plan_t PlanTicks()
{
    return Host_PlanTicks({
        .ticrate = sys_ticrate.value,
        .follows_client = local_client.in_local_game() && !sv_fixedframeratesingleplayer,
        .catching_up = core_hooks.client_connected(),
        .client_owed = client_owed,
        .server_owed = server_owed,
    });
}

void RunServer()
{
    if (HostsLevel() && server_owed > 0) {
        const lock_guard_t lock(server_mutex);
        server_owed = SV_Frame(server_owed, PlanTicks());
        return;
    }
    // With no ticks to run, a dedicated server still paces itself by them.
    if (host_dedicated && !HostsLevel())
        server_owed = -Clamp<double>(sys_ticrate.value, HOST_MIN_TICK, MAX_FRAME_TIME);
    if (!SV_ThreadRunning()) {
        Progress_TimeReport("serverphysics");
        Progress_TimeReport("servernetwork");
    }
}

// Time that is not made up for at once is dropped, so that a slow machine does not fall ever further behind.
void LimitDebts(double limit)
{
    AddToLoad(&server_load_t::lost, std::max(server_owed - limit, 0.0));
    server_owed = std::min(server_owed, limit);
    client_owed = std::min(client_owed, limit);
}

void RunPass()
{
    AdvanceClock();
    local_client.begin_pass();
    NetConn_UpdateSockets();
    Log_DestBuffer_Flush();
    PrepareServer();
    Host_PlayOwedChatSounds();
    Curl_Run();
    Host_GetConsoleCommands();
    if ((HostsLevel() || host_dedicated ? server_owed : client_owed) > 0) {
        local_client.before_commands();
        Cbuf_Frame();
        Host_RunStartupFallback();
    }
    if (SleepUntilDue())
        return;

    Progress_TimeReport("---");
    LimitDebts(MAX_FRAME_TIME);
    RunServer();
    client_owed = local_client.frame(client_owed);
    LimitDebts(0);

    if (developer_memorydebug)
        Mem_CheckSentinelsGlobal();
    const lock_guard_t lock(server_mutex);
    host_framecount++;
}

// Between frames, by the road of the quit command.
void QuitOnSignal()
{
    if (const int number = Sys_QuitSignal()) {
        Con_Printf("Quitting on signal %d (%s)\n", number, strsignal(number));
        Sys_Quit(0);
    }
}

} // namespace

void Host_Frame()
{
    Sys_EndAfterFatalErrorElsewhere();
    QuitOnSignal();
    try {
        RunPass();
    } catch (const frame_abort_t&) {
        SV_RecoverFromError();
        local_client.frame_abandoned();
    }
}

void Host_Main()
{
    Host_Init();
    host_starttime = host_realtime = Sys_DoubleTime();
    for (;;)
        Host_Frame();
}
