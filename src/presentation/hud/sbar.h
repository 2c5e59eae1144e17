// The engine's own HUD: the status bar of each game, the intermission screens, the crosshair and the cursor.
#pragma once

#include "core/cvar.h"

// While the key bound to +showscores is held.
extern bool sbar_showscores;

extern cvar_t sbar_alpha_bg, sbar_alpha_fg;

// Registers the variables, the commands and the renderer module "sbar".
void Sbar_Init();
void Sbar_Draw();
