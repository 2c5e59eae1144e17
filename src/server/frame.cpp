/*
 * Turns owed real time into physics ticks, then sends to the clients once, whether or not a tick
 * ran. SV_Frame notes in sv_load how late it began; SV_UpdateLoadReport later empties that into
 * the figures that Host_TimingReport prints. While paused or halted a tick has no length: physics
 * is skipped but the debt is still paid off, so none piles up.
 */
#include "server/frame.h"

#include "core/console.h"
#include "core/progress.h"
#include "core/system.h"
#include "net/browser/masters.h"
#include "server/physics/physics.h"
#include "server/send/datagram.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>

std::atomic<bool> sv_local_halt;
std::atomic<bool> host_noclip_active;
server_load_t sv_load;

namespace {

constexpr double REPORT_PERIOD = 5;

// Shares of the real time, and seconds.
struct {
    double cpu = 0, lost = 0;
    double offset_avg = 0, offset_max = 0, offset_sdev = 0;
} report;

void NoteLateness(double offset)
{
    sv_load.offset_count++;
    sv_load.offset_sum += offset;
    sv_load.offset_squares += offset * offset;
    sv_load.offset_max = std::max(sv_load.offset_max, offset);
}

double TickLength(double advance)
{
    if (sv.paused || sv_local_halt)
        return 0;
    // A setting that is not a finite number counts as its default, rather than sending the clock to infinity for good.
    const float framerate = std::isfinite(host_framerate.value) ? host_framerate.value : 0;
    const float scale = std::isfinite(slowmo.value) ? slowmo.value : 1;
    // A nonzero host_framerate fixes the length, whatever advance and slowmo are. A negative
    // result becomes 0.
    return std::max(0.0, framerate != 0 ? framerate : advance * scale);
}

void RunPausedTic()
{
    if (sv.paused && sv.pausedstart > 0 && sv.pausedstart < host_realtime && prog->func.SV_PausedTic)
        PRVM_Call(prog->func.SV_PausedTic, "ZC function SV_PausedTic is missing", host_realtime - sv.pausedstart);
}

} // namespace

double SV_Frame(double owed, tick_plan_t plan)
{
    const bool slowed = slowmo.value > 0 && slowmo.value < 1;
    // The cap is in real time, so slow motion raises it: at slowmo 0.5 it is 0.2 s, which
    // TickLength scales back to 0.1 s of game time.
    const double advance = std::min(plan.advance, slowed ? MAX_FRAME_TIME / slowmo.value : MAX_FRAME_TIME);
    NoteLateness(Sys_DoubleTime() - host_realtime + owed);
    sv.frametime = TickLength(advance);

    // Has to outlive the loop, since RunPausedTic uses prog as well.
    const sv_vm_scope_t scope;
    // With 0.12 owed, an advance of 0.05 and ticks to spare, three ticks leave -0.03.
    for (int tick = 0; tick < plan.max_ticks && owed > 0; tick++) {
        if (tick > 0 && Sys_DoubleTime() >= host_realtime + MAX_FRAME_TIME)
            break;
        owed -= advance;
        if (sv.frametime != 0)
            SV_Physics();
    }
    Progress_TimeReport("serverphysics");

    SV_SendClientMessages();
    RunPausedTic();
    NetConn_Heartbeat(heartbeat_t::when_due, sv_static.maxclients);
    Progress_TimeReport("servernetwork");
    return owed;
}

bool SV_HasPlayers()
{
    // Clients that play without a connection do not count.
    return std::any_of(sv_static.clients.begin(), sv_static.clients.end(),
                       [](const sv_client_t& client) { return client.spawned && client.connection; });
}

void SV_UpdateLoadReport(bool measuring)
{
    if (measuring && sv_load.real <= REPORT_PERIOD)
        return;
    const server_load_t load = std::exchange(sv_load, {});
    if (!measuring)
        return;

    report.cpu = 1 - load.slept / load.real;
    report.lost = load.lost / load.real;
    // Without samples the previous offsets stay, rather than being divided by zero.
    if (load.offset_count > 0) {
        report.offset_max = load.offset_max;
        report.offset_avg = load.offset_sum / load.offset_count;
        // The mean of the squares less the square of the mean: 1 ms and 3 ms give 5 - 4 = 1, a
        // deviation of 1 ms. Rounding can take it just below zero, hence the clamp before the
        // root.
        const double variance = load.offset_squares / load.offset_count - report.offset_avg * report.offset_avg;
        report.offset_sdev = std::sqrt(std::max(0.0, variance));
    }
    if (report.lost > 0 && developer_extra && SV_HasPlayers())
        Con_DevPrintf("Server can't keep up: %s\n", Host_TimingReport().c_str());
}

zstring_t Host_TimingReport()
{
    return COM_FormatTemp("%.1f%% CPU, %.2f%% lost, offset avg %.1fms, max %.1fms, sdev %.1fms", report.cpu * 100,
                          report.lost * 100, report.offset_avg * 1000, report.offset_max * 1000,
                          report.offset_sdev * 1000);
}

int Host_SleepMicroseconds(double seconds)
{
    const double wanted = seconds * 1e6;
    // host_maxwait is in milliseconds, and 0 or less means one second. At 5, a wish for 0.02 s
    // becomes 5000 microseconds.
    const double limit = host_maxwait.value > 0 ? host_maxwait.value * 1000.0 : 1e6;
    return wanted < 1 ? 0 : std::max(1, SaturateToInt(std::min(wanted, limit)));
}
