// Draws r_refresh.client.lightning_beams, each as three crossed strips of a scrolling texture.
#pragma once

#include "core/cvar.h"

// The client registers it.
extern cvar_t cl_beams_polygons;

// Registers the other cvars and the module "R_LightningBeams".
void R_LightningBeams_Init();

// Adds them to the transparent queue.
void R_DrawLightningBeams();
