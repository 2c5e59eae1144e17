// The ways of showing each eye its own picture. The screen code draws the two views.
#pragma once

#include "core/cvar.h"

extern cvar_t r_stereo_separation;
extern cvar_t r_stereo_angle;
extern cvar_t r_stereo_sidebyside;
extern cvar_t r_stereo_redblue;
extern cvar_t r_stereo_redcyan;
extern cvar_t r_stereo_redgreen;

// Registers those; a part of Render_Init.
void R_Stereo_Init();

bool R_Stereo_Active();
// Whether the eyes are told apart by colour.
bool R_Stereo_ColorMasking();
