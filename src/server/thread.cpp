#include "server/thread.h"

#include "core/error.h"
#include "core/scope.h"
#include "core/system.h"
#include "server/frame.h"
#include "server/precache.h"
#include "server/receive/packets.h"
#include "server/receive/rcon.h"
#include "server/send/datagram.h"
#include "server/server.h"

#include <algorithm>

namespace {

constexpr int LOCK_RETRY_MICROSECONDS = 200;
constexpr double IDLE_SECONDS = 0.01;
// A level is not measured until it has settled.
constexpr double MEASURED_FROM_TIME = 10;
// A longer step of the clock is a suspended machine, not time to make up.
constexpr double MAX_CLOCK_STEP = 1800;

thread_t* server_thread;
std::atomic<bool> stop_wanted;

// "quit" waits for this thread while it holds the mutex, so the wait for it must be one that can be called off.
bool LockUnlessStopped()
{
    while (!stop_wanted) {
        if (server_mutex.try_lock())
            return true;
        Sys_Sleep(LOCK_RETRY_MICROSECONDS);
    }
    return false;
}

double SaneStep(double seconds)
{
    return seconds < MAX_CLOCK_STEP ? seconds : 0;
}

// Returns the time owed afterwards, which is never positive: this thread does not catch up.
double RunPass(double owed)
{
    SV_UpdateLoadReport(sv.time >= MEASURED_FROM_TIME);
    if (sv.active)
        NetConn_ServerFrame();
    if (!sv.active)
        return -IDLE_SECONDS;
    if (owed > 0)
        owed = SV_Frame(owed, {sys_ticrate.value > 0 ? sys_ticrate.value : owed});
    sv_load.lost += std::max(owed, 0.0);
    return std::min(owed, 0.0);
}

int SV_ThreadFunc(void*)
{
    host_realtime = Sys_DoubleTime();
    double owed = 0, slept = 0;
    while (LockUnlessStopped()) {
        int microseconds;
        {
            const scope_exit_t unlock([] { server_mutex.unlock(); });
            const double before = std::exchange(host_realtime, Sys_DoubleTime());
            const double step = SaneStep(host_realtime - before);
            sv_load.real += step;
            sv_load.slept += slept;
            try {
                owed = RunPass(owed + step);
            } catch (const frame_abort_t&) {
                SV_RecoverFromError();
                owed = 0;
            }
            microseconds = Host_SleepMicroseconds(-owed - (Sys_DoubleTime() - host_realtime));
        }

        // Always a little, or the main thread might never get the mutex.
        const double asleep_since = Sys_DoubleTime();
        Sys_Sleep(std::max(microseconds, 1));
        slept = SaneStep(Sys_DoubleTime() - asleep_since);
    }
    return 0;
}

} // namespace

void SV_StartThread()
{
    if (!sv_threaded || server_thread)
        return;
    stop_wanted = false;
    server_thread = Thread_CreateThread(SV_ThreadFunc, nullptr);
}

void SV_StopThread()
{
    stop_wanted = true;
    if (Thread_IsMain() && server_thread) {
        Thread_WaitThread(std::exchange(server_thread, nullptr));
        Cvar_StoreHandedOver();
    }
}

bool SV_ThreadRunning()
{
    return server_thread != nullptr;
}

void SV_RunMainThreadWork()
{
    if (!sv.models_to_load.empty()) {
        const sv_vm_scope_t scope; // a malformed model ends the level, as it does without the thread
        for (const int index : std::exchange(sv.models_to_load, {}))
            SV_LoadPrecachedModel(index);
    }
    SV_RunDeferredRcon();
    SV_CorrectMaxRate();
}
