/*
 * Passes progress calls on to the functions in progress_hooks, through the one check in
 * CallWithScreen.
 */
#include "core/progress.h"

#include "core/hooks.h"
#include "core/host_state.h"

// Initialised at compile time, so no constructor that runs at startup can find it half made or
// overwrite hooks set earlier.
constinit progress_hooks_t progress_hooks;

namespace {

template <typename Hook, typename... Args>
void CallWithScreen(Hook hook, Args... args)
{
    if (!host_dedicated && Thread_IsMain())
        hook(args...);
}

} // namespace

void Progress_StartVideo()
{
    CallWithScreen(progress_hooks.start_video);
}

void Progress_BeginLoadingPlaque()
{
    CallWithScreen(progress_hooks.begin_loading_plaque);
}

void Progress_UpdateLoadingScreen(bool clear)
{
    CallWithScreen(progress_hooks.update_loading_screen, clear);
}

void Progress_KeepAlive(bool read_messages)
{
    CallWithScreen(progress_hooks.keep_alive, read_messages);
}

void Progress_CenterPrint(zstring_t text)
{
    CallWithScreen(progress_hooks.center_print, text);
}

void Progress_ClearCenterPrint()
{
    CallWithScreen(progress_hooks.clear_center_print);
}

void Progress_TimeReport(const char* stage)
{
    CallWithScreen(progress_hooks.time_report, stage);
}

// The constructor pushes and the destructor pops, each behind its own check, so a step must end on
// the thread that began it to stay balanced.
loading_step_t::loading_step_t(zstring_t message, float share, bool redraw)
{
    CallWithScreen(progress_hooks.push_loading_screen, redraw, message, share);
}

loading_step_t::~loading_step_t()
{
    CallWithScreen(progress_hooks.pop_loading_screen, false);
}
