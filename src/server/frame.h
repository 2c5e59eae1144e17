// Running the server's ticks, from the host's loop or from the server thread, and measuring how well it keeps up.
#pragma once

#include "core/text/string.h"

#include <atomic>

// No tick is longer, and no more time than this is ever made up for.
inline constexpr double MAX_FRAME_TIME = 0.1;

struct tick_plan_t {
    double advance;    // the real time that each tick pays off
    int max_ticks = 1; // more than one only to catch up, and then within MAX_FRAME_TIME
};

// Runs ticks while time is owed, and then sends to the clients. Returns what is still owed: negative when ahead.
double SV_Frame(double owed, tick_plan_t plan);

// Set by the host each frame: a game with only the local player stands still behind the menu or the console.
extern std::atomic<bool> sv_local_halt;
// Whether the last "noclip" command turned it on; the local client's view goes by it.
extern std::atomic<bool> host_noclip_active;

// How the real time was spent since the last report, in seconds.
struct server_load_t {
    double real = 0, slept = 0, lost = 0;
    // How late the ticks began.
    double offset_sum = 0, offset_squares = 0, offset_max = 0;
    int offset_count = 0;
};

// For whichever thread runs the ticks to add to.
extern server_load_t sv_load;

// Whether someone with a connection is in the game.
bool SV_HasPlayers();
// Once a pass. Makes a new report every five seconds; while not `measuring` it throws the measurements away.
void SV_UpdateLoadReport(bool measuring);
zstring_t Host_TimingReport();

// How long to sleep for `seconds`, within host_maxwait. 0 when that is not worth sleeping for.
int Host_SleepMicroseconds(double seconds);
