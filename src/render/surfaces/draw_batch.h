// Sends the triangles of prepared surfaces to GL, in as few calls as r_batchmode allows.
#pragma once

#include "core/function_ref.h"
#include "render/surfaces/prepare.h"

struct mesh_range_t {
    int first_vertex, vertex_count;
    int first_triangle, triangle_count;
};

inline mesh_range_t R_Surf_Range(const model_surface_t& surface)
{
    return {surface.first_vertex, surface.vertex_count, surface.first_triangle, surface.triangle_count};
}

// Depth range, polygon offset, depth test and culling, as r_batch.texture wants them.
void R_Surf_SetupDepthAndCulling();

// Plain colours: no textures, no colour array and no alpha test.
void R_Surf_SetupUntextured();

// To unit 0 on the fixed-function paths; else to those samplers that the current program has.
void R_Surf_BindLightmapTextures(render_texture_t* lightmap, render_texture_t* deluxemap);

// Hands the surfaces' triangles to `draw` in a few large lists, which are copies unless the mesh has them in one
// piece. With `triangle_bits`, those whose bit is clear are left out.
void R_Surf_GatherTriangles(surface_list_t surfaces, bytes_t triangle_bits,
                            function_ref_t<void(const mesh_range_t&, const mesh_elements_t&)> draw);

// One call to GL for the vertices and triangles of the range.
void R_Surf_DrawRange(const mesh_range_t& range, const mesh_elements_t& elements);

// Sets no state.
void R_Surf_DrawBatch(surface_list_t surfaces);
// Each with its lightmap.
void R_Surf_DrawBatchedSurfaces(surface_list_t surfaces);
// Each with its lightmap, and the views of the water plane that it lies closest to.
void R_Surf_DrawWithWaterPlanes(surface_list_t surfaces);
// For r_showsurfaces: a colour for each surface, or for each triangle.
void R_Surf_DrawSurfaceDebugColors(surface_list_t surfaces);

// Tells things apart in the debug views: `bits` of the number go to each channel, where `full` is the brightest.
vec3_t R_Surf_ColorOfNumber(int number, int bits, float full);
