// Shadow meshes: bare positions welded by equality, so that triangles of different surfaces become neighbours.
#pragma once

#include "models/mesh.h"

struct shadowmesh_t {
    mesh_t mesh; // positions, elements and, when asked for, neighbours and buffers; triangles in the order added
    // Shadow-map casters: the run of triangles for each side of the cube. The lighting code fills these.
    std::array<int, 6> side_offsets{}, side_totals{};
};

// A shadow mesh being collected; it grows as needed.
struct shadowmesh_builder_t {
    pool_vector_t<vec3_t> vertices{tempmempool};
    pool_vector_t<int> elements{tempmempool};
    pool_vector_t<int> hash_heads{tempmempool}, hash_links{tempmempool}; // vertex indices; -1 ends a chain

    int triangle_count() const { return static_cast<int>(elements.size() / 3); }
};

struct shadowmesh_options_t {
    bool neighbors = false, gpu_buffers = false;
};

shadowmesh_builder_t Mod_ShadowMesh_Begin(size_t expected_triangles = 0);
void Mod_ShadowMesh_AppendTriangle(shadowmesh_builder_t& builder, const triangle_t& triangle);
void Mod_ShadowMesh_AddMesh(shadowmesh_builder_t& builder, std::span<const vec3_t> vertices,
                            std::span<const int> elements);
// A copy in `pool`, sized to fit; null when nothing was added, or nothing but triangles on two places or fewer.
shadowmesh_t* Mod_ShadowMesh_Finish(mem_pool_t* pool, const shadowmesh_builder_t& builder,
                                    shadowmesh_options_t options);
// With its GPU buffers. Sets `shadow` to null; null is accepted.
void Mod_ShadowMesh_Free(shadowmesh_t*& shadow);
