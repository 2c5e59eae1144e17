// Left of the status bar in a multiplayer game: our score, our rank and lead or the other teams' scores, and the clock.
#pragma once

void Sbar_ScoreOverlay_Init();

// It ends `offset` to the left of the bar.
void Sbar_DrawScoreRankAndTime(float offset);
