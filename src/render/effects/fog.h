// Distance fog below a level top. Its parameters and tables are in r_refresh.
#pragma once

#include "render/surfaces/prepare.h"

// Back to no fog.
void R_ResetFog();

// Bounds the parameters and rebuilds the tables that depend on them; a part of R_UpdateVariables.
void R_Fog_UpdateVariables();
// The fog's top and colour, for the current view.
void R_Fog_SetupPlane();

// How much of a point's own colour is left, 1 in clear air: for a point in the space of r_batch's entity, and for one
// in world space.
float R_FogAmountAtPoint(const vec3_t& point);
float R_FogAmountAtWorldPoint(const vec3_t& point);

// Darkens r_batch.pass_color (white, when there is none) by the fog, into r_batch.color_work.
void R_Surf_ApplyFogToList(surface_list_t surfaces);
