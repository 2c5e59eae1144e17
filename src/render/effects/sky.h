// What shows behind a map's sky surfaces: a box of six images, or else the map's two layers of scrolling clouds.
#pragma once

#include <string_view>

extern bool r_sky_enabled; // in this scene; otherwise sky surfaces are left black
extern bool r_sky_seen;    // set by the sky surfaces, to ask for R_DrawSky

// Registers loadsky, the cvars and the module "R_Sky".
void R_Sky_Init();

// An empty name means no box. False when none of its images is found. Before the renderer starts, only keeps the name.
bool R_SetSkyBox(std::string_view name);
void R_UnloadSkyBox();

void R_SkyStartFrame();
// Over the whole view, without depth.
void R_DrawSky();
