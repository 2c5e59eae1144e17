// The lines at the bottom right: frame rate, clock, speed, sound and blur.
#pragma once

#include "audio/sound.h"

extern cvar_t showfps, showtime, showdate;
extern cvar_t sbar_info_pos;

// What the last S_Update returned.
extern sound_stats_t sbar_sound_stats;

void Sbar_InfoLines_Init();
// With every screen update, drawn or not.
void Sbar_CountFrame();
void Sbar_DrawInfoLines();
