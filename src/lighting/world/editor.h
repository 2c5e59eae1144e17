// The light editor: with r_editlights, the world's lights are placed and tuned from inside the game.
#pragma once

#include "core/cvar.h"
#include "core/math/vector.h"

extern cvar_t r_editlights;
extern cvar_t r_editlights_cursordistance;
extern cvar_t r_editlights_cursorpushback;
extern cvar_t r_editlights_cursorpushoff;
extern cvar_t r_editlights_cursorgrid;

// Where the next light is spawned.
extern vec3_t r_editlights_cursor;

// Registers the cvars and the commands.
void R_Shadow_EditLights_Init();

// The marks that show the lights and the cursor in the view.
void R_Shadow_EditLights_LoadSprites();
void R_Shadow_EditLights_MarkSpritesUsed();
void R_Shadow_EditLights_QueueSprites();

constexpr const char* YesOrNo(bool yes)
{
    return yes ? "yes" : "no";
}
