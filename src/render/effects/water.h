// Renders the extra views that water, mirrors and monitors show. The results are in water_state.
#pragma once

struct model_surface_t;

// The planes' textures and the camera target, with the sizes.
void R_Water_Free();
// Decides whether this view has any, and their sizes.
void R_Water_PrepareFrame();
// Gathers the planes of the view, after R_View_Update, and renders theirs, if water is enabled. The view is
// then clear and current again.
void R_Water_RenderPlanes();
// For a visible surface of r_batch's entity with one of the MATERIALS_WATERPLANE.
void R_Water_AddPlane(const model_surface_t& surface);
