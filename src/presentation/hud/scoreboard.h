// The scoreboards, and the summary of the level.
#pragma once

#include "core/math/vector.h"

void Sbar_Scoreboard_Init();

// A single-player game: one on a server in this process, or a demo recorded from a server of one slot.
bool Sbar_SinglePlayerGame();

// The full list, which also keeps asking the server for pings.
void Sbar_DrawDeathmatchOverlay();
// The players around our own place, from that point of the screen down.
void Sbar_DrawMiniScoreboard(vec2_t corner);
// The four best, on the inventory bar.
void Sbar_DrawFragsStrip();
// The level's summary in the place of the status bar, and in a network game the full list.
void Sbar_DrawScores();

struct game_clock_t {
    int minutes;
    int seconds; // 0..59
};
game_clock_t Sbar_Clock(double time);
