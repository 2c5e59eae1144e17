// How lower folders keep the player informed, and the connection alive, during long work. All of it does nothing on
// a dedicated server and off the main thread.
#pragma once

#include "core/text/string.h"

// Opens the window if it is not open yet.
void Progress_StartVideo();
void Progress_BeginLoadingPlaque();
void Progress_UpdateLoadingScreen(bool clear);
void Progress_KeepAlive(bool read_messages = false);
void Progress_CenterPrint(zstring_t text);
void Progress_ClearCenterPrint();
// Ends a stage of the r_speeds report.
void Progress_TimeReport(const char* stage);

// One step of the loading screen, taking `share` of the step around it, until the scope ends.
class [[nodiscard]] loading_step_t {
public:
    loading_step_t(zstring_t message, float share, bool redraw = false);
    ~loading_step_t();
    loading_step_t(const loading_step_t&) = delete;
    loading_step_t& operator=(const loading_step_t&) = delete;
};
