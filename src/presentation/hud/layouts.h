// The HUD of each game. Each places sbar_panel for itself.
#pragma once

void Sbar_Vaelix_Init();

// The base game's and its mission packs', and the row of weapons and items above it.
void Sbar_DrawBaseBar();
void Sbar_DrawInventoryBar();

void Sbar_DrawCompactHud();
void Sbar_DrawVaelixHud();
void Sbar_DrawTessarkHud();

// Whether the player is dead, and wants the scores in place of the HUD then.
bool Sbar_ShowsDeathScores();
