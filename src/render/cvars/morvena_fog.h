// The fog of the Morvena game, whose scripts set it through cvars. Registered only in that game.
#pragma once

#include "core/cvar.h"

extern cvar_t gl_fogenable;
extern cvar_t gl_fogdensity;
extern cvar_t gl_fogred;
extern cvar_t gl_foggreen;
extern cvar_t gl_fogblue;
extern cvar_t gl_fogstart;
extern cvar_t gl_fogend;
extern cvar_t gl_skyclip;

void R_RegisterMorvenaFogCvars();
