// Sends the triangles of prepared surfaces to GL, in as few calls as r_batchmode allows.
#pragma once

#include "render/surfaces/prepare.h"

// Depth range, polygon offset, depth test and culling, as r_batch.texture wants them.
void R_Surf_SetupDepthAndCulling();

// To unit 0 on the fixed-function paths; else to those samplers that the current program has.
void R_Surf_BindLightmapTextures(render_texture_t* lightmap, render_texture_t* deluxemap);

// Sets no state.
void R_Surf_DrawBatch(surface_list_t surfaces);
// Each with its lightmap.
void R_Surf_DrawBatchedSurfaces(surface_list_t surfaces);
// Each with its lightmap, and the views of the water plane that it lies closest to.
void R_Surf_DrawWithWaterPlanes(surface_list_t surfaces);
// For r_showsurfaces: a colour for each surface, or for each triangle.
void R_Surf_DrawSurfaceDebugColors(surface_list_t surfaces);
