// The loading screen: whole frames that the loaders draw themselves, with a bar that nested steps share. Folders below
// this one come through core/progress.h, whose loading_step_t pairs a push with its pop.
#pragma once

#include "core/text/string.h"

void SCR_Loading_Init();

// Opens the log and the window if need be, and draws the first frame, unless this host frame has drawn one.
void SCR_BeginLoadingPlaque();
// Without `clear`, the last picture may stay as the background.
void SCR_UpdateLoadingScreen(bool clear);
// Only when this host frame has already drawn one.
void SCR_UpdateLoadingScreenIfShown();

// A step takes `share` of the step around it.
void SCR_PushLoadingScreen(bool redraw, zstring_t message, float share);
void SCR_PopLoadingScreen(bool redraw);
// Leaves every step.
void SCR_ClearLoadingScreen(bool redraw);

// Where on the bar, 0..1, the innermost step began.
float SCR_LoadingProgress();
