// Draws surfaces of one material with all its layers, on whichever render path is in force.
#pragma once

#include "render/surfaces/draw_batch.h"
#include "render/surfaces/mesh_queue.h"

struct skin_frame_t;

// With r_batch.texture and r_batch.use_lightmap_texture. A `prepass` fills the buffers of deferred lighting.
void R_DrawTextureSurfaceList(surface_list_t surfaces, bool write_depth, bool prepass = false);
// Asks for the sky to be drawn, and where the map wants it, masks it.
void R_DrawTextureSurfaceList_Sky(surface_list_t surfaces);

// Sets the state for drawing depth alone, and puts the colour mask back.
void R_Surf_BeginDepthOnly();
void R_Surf_EndDepthOnly();
// Sets it for filling in one colour, with depth.
void R_Surf_SetupSolidColor(const vec4_t& color);
// The bare shape of the surfaces, in either of those states.
void R_DrawTextureSurfaceList_Plain(surface_list_t surfaces);

// Leaves the surfaces to the transparent queue, with r_batch's entity and light. The callback gets their indices.
void R_Surf_QueueTransparent(surface_list_t surfaces, meshqueue_callback_t callback);
// The callback that draws them in the ordinary way.
void R_DrawSurface_TransparentCallback(const render_entity_t* entity, const rtlight_t* light,
                                       std::span<const int> surface_numbers);

inline mesh_range_t R_Surf_WholeMesh()
{
    return {0, r_batch.model_num_vertices, 0, r_batch.model_num_triangles};
}

// These two draw the mesh given to R_Surf_SetCustomEntity, or a part of it. `material_flags` are MATERIAL_*.
void R_DrawCustomSurface(skin_frame_t* skin, const matrix4x4_t& texmatrix, int material_flags,
                         mesh_range_t range = R_Surf_WholeMesh(), bool write_depth = false, bool prepass = false);
// Takes `texture` as R_GetCurrentTexture left it, with whatever the caller changed since, and evaluates it no further.
void R_DrawCustomSurfaceTexture(texture_t* texture, mesh_range_t range = R_Surf_WholeMesh(), bool write_depth = false,
                                bool prepass = false);
