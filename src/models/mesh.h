// The triangle mesh of a model, its surfaces, and the operations on indexed triangles that loaders and renderer share.
// Elements are vertex indices, three to a triangle, clockwise as seen from the front.
#pragma once

#include "core/bytes.h"
#include "core/math/vector.h"
#include "core/memory.h"

#include <array>

struct render_texture_t;
struct texture_t;
struct z1_lightmapinfo_t;
struct z3_effect_t;

// Meshes of at most this many vertices also have 16-bit elements.
constexpr size_t MAX_SHORT_ELEMENT_VERTICES = 65536;

using triangle_t = std::array<vec3_t, 3>;

inline triangle_t Mod_GetTriangle(std::span<const vec3_t> vertices, std::span<const int> elements, size_t triangle)
{
    return {vertices[elements[3 * triangle]], vertices[elements[3 * triangle + 1]],
            vertices[elements[3 * triangle + 2]]};
}

inline box_t Mod_TriangleBounds(const triangle_t& t)
{
    return {Min(t[0], Min(t[1], t[2])), Max(t[0], Max(t[1], t[2]))};
}

// An array that the mesh does not have is empty. All belong to the model's pool.
struct mesh_t {
    int triangle_count = 0;
    std::span<int> elements32;
    std::span<uint16_t> elements16;
    std::span<int> neighbors; // across the edge from corner j to the next: a triangle, or -1

    int vertex_count = 0;
    std::span<vec3_t> vertex3f, svector3f, tvector3f, normal3f;
    std::span<vec2_t> texcoord2f, lightmap_texcoord2f;
    std::span<vec4_t> lightmap_color4f;
    std::span<int> lightmap_offsets; // Z1BSP: the byte of the surface's light samples nearest to the vertex

    // GL buffer names, 0 for none. Only one element buffer is made: the 16-bit one where possible.
    unsigned elements32_buffer = 0, elements16_buffer = 0, vertex_buffer = 0;
    // Where each array starts in vertex_buffer, in bytes.
    struct buffer_offsets_t {
        size_t vertex3f, svector3f, tvector3f, normal3f, texcoord2f, lightmap_texcoord2f, lightmap_color4f;
    } buffer_offsets{};

    triangle_t triangle(size_t index) const { return Mod_GetTriangle(vertex3f, elements32, index); }
};

// A run of the mesh's triangles that share a material.
struct model_surface_t {
    box_t bounds{};                               // maps and OBJ models only
    texture_t* texture = nullptr;                 // never null in a loaded model
    render_texture_t* lightmap_texture = nullptr; // null when lit by vertices
    render_texture_t* deluxemap_texture = nullptr;
    z1_lightmapinfo_t* lightmap_info = nullptr; // Z1BSP only
    const z3_effect_t* effect = nullptr;        // its fog volume

    int first_triangle = 0, triangle_count = 0;
    int first_vertex = 0, vertex_count = 0;
    int first_shadow_triangle = 0; // in the map's shadow mesh

    // Curved patches only: a coarser mesh to collide with. The elements index these vertices.
    std::span<vec3_t> collision_vertices;
    std::span<int> collision_elements;
    // The same triangles start here in the map's bih_collision_elements.
    int bih_first_collision_triangle = 0;
    // A box round each `stride` consecutive collision or drawn triangles; empty when the stride is below 1.
    int collision_stride = 0, render_stride = 0;
    std::span<box_t> collision_boxes, render_boxes;

    int collision_triangle_count() const { return static_cast<int>(collision_elements.size() / 3); }
    std::span<int> elements(const mesh_t& mesh) const
    {
        return mesh.elements32.subspan(size_t{3} * first_triangle, size_t{3} * triangle_count);
    }
    std::span<vec3_t> vertices(const mesh_t& mesh) const { return mesh.vertex3f.subspan(first_vertex, vertex_count); }
};

// Which arrays a mesh has beyond positions, normals, texture directions, texture coordinates and elements.
struct mesh_options_t {
    bool lightmap_texcoords = false, lightmap_offsets = false, vertex_colors = false, neighbors = false;
};

// Zero-filled arrays. Refuses counts beyond all reason with Host_Error.
mesh_t Mod_AllocMeshArrays(mem_pool_t* pool, size_t vertex_count, size_t triangle_count, mesh_options_t options);
// Copies elements32 into elements16, if the mesh has those.
void Mod_FillShortElements(mesh_t& mesh);
// Uploads the mesh, unless it has been or the driver has no buffer objects.
void Mod_BuildVBOs(mesh_t& mesh, const char* name);
void Mod_DestroyVBOs(mesh_t& mesh);

// Replaces elements outside the vertex range by its first vertex, and says so once.
void Mod_ValidateElements(std::span<int> elements, int first_vertex, int vertex_count,
                          source_position_t at = source_position_t::here());

// In these two the arrays are those of the whole mesh; only the range of vertices is written, and the elements must
// lie in it. With area weighting a large triangle counts for more.
void Mod_BuildNormals(int first_vertex, int vertex_count, std::span<const vec3_t> vertex3f,
                      std::span<const int> elements, std::span<vec3_t> normal3f, bool area_weighting);
void Mod_BuildTangents(int first_vertex, int vertex_count, std::span<const vec3_t> vertex3f,
                       std::span<const vec2_t> texcoord2f, std::span<const vec3_t> normal3f,
                       std::span<const int> elements, std::span<vec3_t> svector3f, std::span<vec3_t> tvector3f,
                       bool area_weighting);

struct texture_vectors_t {
    vec3_t s, t, normal; // none is normalised
};
texture_vectors_t Mod_TriangleTextureVectors(const triangle_t& positions, const std::array<vec2_t, 3>& texcoords);

// `neighbors` is as long as `elements`. An edge shared by more than two triangles has no neighbour.
void Mod_FindTriangleNeighbors(std::span<int> neighbors, std::span<const int> elements);

struct element_range_t {
    int smallest = 0, largest = 0;
};
element_range_t Mod_GetElementRange(std::span<const int> elements);

// Rounds every coordinate down to a multiple of `grid`.
void Mod_SnapToGrid(std::span<vec3_t> vertices, float grid);
// Moves the triangles that have an area to the front, in order, and returns how many they are.
int Mod_DropThinTriangles(std::span<int> elements, std::span<const vec3_t> vertices);
