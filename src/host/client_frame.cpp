// The client's part of each pass of the frame loop, in a process that has one.
#include "audio/music.h"
#include "audio/sound.h"
#include "client/browser/browser.h"
#include "client/cinematic/player.h"
#include "client/client.h"
#include "client/connection.h"
#include "client/demo.h"
#include "client/input/input.h"
#include "client/join/loading.h"
#include "client/keys/keys.h"
#include "client/world/update.h"
#include "core/console.h"
#include "core/system.h"
#include "core/thread.h"
#include "host/client_pacing.h"
#include "host/local_client.h"
#include "host/video.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "presentation/capture/capture.h"
#include "presentation/hud/info_lines.h"
#include "presentation/screen/loading.h"
#include "presentation/screen/quality.h"
#include "presentation/screen/screen.h"
#include "progs/client/program.h"
#include "render/backend/viewport.h"
#include "render/frame/time_report.h"
#include "render/refresh.h"
#include "server/server.h"

#include <atomic>
#include <utility>

namespace {

cvar_t host_speeds{0, "host_speeds", "0", "reports how much time is used in server/graphics/sound"};
cvar_t cl_maxfps{CVAR_SAVE, "cl_maxfps", "0",
                 "maximum fps cap, 0 = unlimited, if game is running faster than this it will wait before running "
                 "another frame (useful to make cpu time available to other programs)"};
cvar_t cl_maxfps_alwayssleep{0, "cl_maxfps_alwayssleep", "1",
                             "gives up some processing time to other applications each frame, value in "
                             "milliseconds, disabled if cl_maxfps is 0"};
cvar_t cl_maxidlefps{CVAR_SAVE, "cl_maxidlefps", "20",
                     "maximum fps cap when the game is not the active window (makes cpu time available to other "
                     "programs"};

// RunClientWork stamps `input` and `drawn`, ReportSpeeds stamps `sounded`, and all of it happens
// only while host_speeds is set.
speed_stamps_t speed_stamps;

bool WindowActive()
{
    return !vid_window_hidden && vid_window_focused;
}

bool AwayFromGame()
{
    return key_dest != key_game || con_open_flags != 0;
}

// Before the first movement variables arrive, the clock runs at its normal rate.
float ClockScale()
{
    return cl.move_vars.timescale > 0 ? cl.move_vars.timescale : 1;
}

// Copies the settings and the client's state into one plain value, so that the question whether a
// frame is due and the length of that frame are settled from the same numbers. A local game also
// counts as paused while the player is in a menu or the console; a game on another server goes on.
client_pacing_t Pacing(double owed)
{
    const capture_clock_t capture = SCR_CaptureVideo_Clock();
    return {
        .owed = owed,
        .window_active = WindowActive(),
        .maxfps = cl_maxfps.value,
        .maxidlefps = cl_maxidlefps.value,
        .alwayssleep_ms = cl_maxfps_alwayssleep.value,
        .timedemo = cl_static.timedemo,
        .capturing = capture.active,
        .capture_realtime = capture.realtime,
        .capture_frame_rate = capture.frame_rate,
        .timescale = ClockScale(),
        .demo_playing = cl_static.demo_playing,
        .demo_paused = cl_static.demo_paused,
        .slowmo = slowmo.value,
        .framerate = host_framerate.value,
        .paused = cl.paused || (cl.is_local_game && AwayFromGame()),
    };
}

void ReportSpeeds()
{
    // The exchange stores the new stamp before the report is measured and hands back the old one,
    // from which the server's share is counted. Calling this before UpdateSound would leave the
    // sound out of its own column.
    const double previous_sounded = std::exchange(speed_stamps.sounded, Sys_DoubleTime());
    const speed_report_t report = Host_MeasureSpeeds(previous_sounded, speed_stamps);
    Con_Printf("%6ius total %6ius server %6ius gfx %6ius snd\n", report.total, report.server, report.graphics,
               report.sound);
}

// The order matters: input is applied and messages are read before the move is sent, and the world
// is updated before the screen is drawn from it. Each R_TimeReport label follows the work it
// names, so a new step belongs before the label that should account for it.
void RunClientWork()
{
    if (host_speeds)
        speed_stamps.input = Sys_DoubleTime();
    R_TimeReport("pre-input");
    CL_ApplyInput();
    R_TimeReport("input");
    NetConn_ClientFrame();
    CL_ReadDemoMessage();
    R_TimeReport("clientnetwork");
    CL_SendMove();
    R_TimeReport("sendmove");
    CL_UpdateWorld();
    R_TimeReport("lerpworld");
    CL_Video_Frame();
    CL_Gecko_Frame();
    R_TimeReport("client");
    SCR_UpdateScreen();
    Host_KeepScreenSettings();
    R_TimeReport("render");
    if (host_speeds)
        speed_stamps.drawn = Sys_DoubleTime();
}

void UpdateSound()
{
    // The client-side program may hear from somewhere else than it looks from.
    const matrix4x4_t listener = CL_VM_TakeListener().value_or(r_refresh.view.matrix);
    sbar_sound_stats = S_Update(listener, bool(v_flipped));
    CDAudio_Update();
    R_TimeReport("audio");
    // The frame's input work is over by now; clearing the movement keeps the next frame from
    // counting it again.
    in_mouse_dx = in_mouse_dy = 0;
}

// cl.time is the main thread's: another thread, a listen server's own among them, has the clock as the last client
// frame left it.
std::atomic<double> client_time_after_frame;

// Returns the time still owed: all of it when no frame is due, otherwise what is left after this
// frame's real share. That may be negative. With a cap of 50 and 0.004 seconds owed, the frame
// takes 0.02 and returns -0.016, and under the cap no further frame is due until the amount passed
// in is positive again.
double RunFrame(double owed)
{
    const client_pacing_t pacing = Pacing(owed);
    if (!Host_ClientFrameDue(pacing))
        return owed;
    R_TimeReport("---");
    const client_frame_times_t times = Host_ClientFrameTimes(pacing);
    // The frame's times are settled before the sleep, so the sleep does not lengthen this frame's
    // step.
    if (times.sleep_microseconds > 0)
        Sys_Sleep(times.sleep_microseconds);

    cl.real_frametime = times.real;
    // Keeps the clock from before the step, so that the two values span this frame. They are equal
    // when the step is 0, as in a paused game outside a timed demo.
    cl.oldtime = cl.time;
    cl.time += times.client;
    RunClientWork();
    // Stored after the client's work, so that other threads get the clock as that work left it.
    // Relaxed order is enough because the number stands alone: no other data is handed over with
    // it.
    client_time_after_frame.store(cl.time, std::memory_order_relaxed);
    UpdateSound();
    if (host_speeds)
        ReportSpeeds();
    return owed - times.real;
}

void BeginPass()
{
    // Pacing and the in_local_game entry below read this stored answer instead of asking the
    // network code again.
    cl.is_local_game = NetConn_IsLocalGame();
    VID_ProcessEvents();
}

} // namespace

double Host_ClientTime()
{
    // The main thread sees the clock even in the middle of a frame. Other threads must keep to the
    // atomic copy, since a plain read of cl.time would race with RunFrame.
    return Thread_IsMain() ? cl.time : client_time_after_frame.load(std::memory_order_relaxed);
}

void Host_ClientFrame_Init()
{
    Cvar_RegisterVariables({&host_speeds, &cl_maxfps, &cl_maxfps_alwayssleep, &cl_maxidlefps});
    SCR_Quality_Init();
}

// Fills the table through which the host reaches the client. The small functions capture nothing
// and read the globals when they are called, so their answers follow the client's state rather
// than the moment of installation.
void Host_InstallLocalClient()
{
    local_client = {
        .begin_pass = BeginPass,
        .before_commands = CL_VM_ResetTraceResults,
        .frame = RunFrame,
        .frame_abandoned =
            [] {
                CL_AbandonLoading();
                SCR_ClearLoadingScreen(false);
            },
        .playing_demo = [] { return cl_static.demo_playing; },
        .timing_demo = [] { return cl_static.timedemo; },
        .connecting = [] { return cl_static.connect_pending; },
        .in_local_game = [] { return cl.is_local_game; },
        .on_other_server =
            [] {
                // Without a connection the answer is false, as it is for a loopback peer.
                const netconn_t* connection = cl_static.server_connection;
                return connection && !connection->peer_address.is_loopback();
            },
        .away_from_game = AwayFromGame,
        .in_intermission = [] { return cl.intermission != INTERMISSION_NONE; },
        .disconnect = CL_Disconnect,
        .stop_demo_loop = [] { cl_static.demo_list_next = -1; },
        .give_keys_to_game = [] { key_dest = key_game; },
        .join_local_server =
            [] {
                // A client that is already connected keeps its connection.
                if (cl_static.state != ca_connected)
                    CL_ConnectToServer("local:1");
            },
        .model_slot = [](int index) { return index >= 0 && index < MAX_MODELS ? &cl.model_precache[index] : nullptr; },
    };
}
