// The vertices of a list of surfaces, made ready for drawing: deformed, and with their texture coordinates.
#pragma once

#include "models/mesh.h"
#include "render/batch.h"

// Surfaces of r_batch's entity that share its texture.
using surface_list_t = std::span<const model_surface_t* const>;

// What a pass reads of each vertex. Each includes those before it.
enum vertex_needs_t { NEED_POSITIONS, NEED_NORMALS, NEED_TANGENTS };

constexpr vertex_needs_t R_VertexNeeds(bool normals, bool tangents)
{
    return tangents ? NEED_TANGENTS : normals ? NEED_NORMALS : NEED_POSITIONS;
}

// Grows the work arrays of r_batch, which then lose their contents.
void R_Surf_ResizeArrays(int vertex_count);

// Builds the normals and tangents that a posed or custom mesh lacks.
void R_Surf_CompleteModelStreams(vertex_needs_t needs);
// Makes the mesh's own streams the ones to draw with.
void R_Surf_UseModelStreams();

// Sets r_batch.position to r_batch.lmcoord for the vertices of these surfaces, and the GL vertex array.
void R_Surf_PrepareBatch(vertex_needs_t needs, surface_list_t surfaces);

// Calls `visit` with the number of each vertex.
template <typename Visit>
void R_Surf_ForEachVertex(surface_list_t surfaces, Visit visit)
{
    for (const model_surface_t* surface : surfaces) {
        const int end = surface->first_vertex + surface->vertex_count;
        for (int vertex = surface->first_vertex; vertex < end; vertex++)
            visit(vertex);
    }
}

// Calls `visit` with each longest stretch of the list in which `together(first, other)` holds.
template <typename Together, typename Visit>
void R_Surf_ForEachRun(surface_list_t surfaces, Together together, Visit visit)
{
    while (!surfaces.empty()) {
        size_t length = 1;
        while (length < surfaces.size() && together(*surfaces[0], *surfaces[length]))
            length++;
        visit(surfaces.first(length));
        surfaces = surfaces.subspan(length);
    }
}
