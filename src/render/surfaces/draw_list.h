// Draws surfaces of one material with all its layers, on whichever render path is in force.
#pragma once

#include "render/surfaces/prepare.h"

struct skin_frame_t;

// With r_batch.texture and r_batch.use_lightmap_texture. A `prepass` fills the buffers of deferred lighting.
void R_DrawTextureSurfaceList(surface_list_t surfaces, bool write_depth, bool prepass = false);
// Asks for the sky to be drawn, and where the map wants it, masks it.
void R_DrawTextureSurfaceList_Sky(surface_list_t surfaces);

// Leaves the surfaces to the transparent queue, to be drawn as above or by `callback`.
void R_Surf_QueueTransparent(const render_entity_t& entity, surface_list_t surfaces);
void R_DrawSurface_TransparentCallback(const render_entity_t* entity, const rtlight_t* light,
                                       std::span<const int> surface_numbers);

// These two draw the whole mesh given to R_Surf_SetCustomEntity, or a part of it.
struct mesh_range_t {
    int first_vertex, vertex_count;
    int first_triangle, triangle_count;
};

inline mesh_range_t R_Surf_WholeMesh()
{
    return {0, r_batch.model_num_vertices, 0, r_batch.model_num_triangles};
}

// `material_flags` are MATERIAL_*.
void R_DrawCustomSurface(skin_frame_t* skin, const matrix4x4_t& texmatrix, int material_flags,
                         mesh_range_t range = R_Surf_WholeMesh(), bool write_depth = false, bool prepass = false);
void R_DrawCustomSurfaceTexture(texture_t* texture, mesh_range_t range = R_Surf_WholeMesh(), bool write_depth = false,
                                bool prepass = false);
