/*
 * Collects triangles into a builder whose vertices are welded through a chained hash table, then
 * copies the outcome into a mesh of its own. Each corner is looked up by position and gets either
 * the index of an equal vertex or a new one. hash_heads holds the latest vertex of each chain, and
 * hash_links, as long as the vertices, leads to the earlier ones. Finish only reads the builder,
 * and what it returns is given back with Mod_ShadowMesh_Free.
 */
#include "models/shadow_mesh.h"

#include "core/progress.h"
#include "models/mesh/position_hash.h"

#include <algorithm>

namespace {

constexpr size_t MIN_HASH_CHAINS = 1024;

// The mask works as a modulo only because Rehash keeps the number of heads a power of two.
int& ChainOf(shadowmesh_builder_t& builder, const vec3_t& position)
{
    return builder.hash_heads[Mod_HashPosition(position) & (builder.hash_heads.size() - 1)];
}

// Threads every vertex anew, leaving the indices as they are. A request for 3000 chains gives
// 4096, and one for 0 gives 1024.
void Rehash(shadowmesh_builder_t& builder, size_t chains)
{
    builder.hash_heads.assign(std::bit_ceil(std::max(chains, MIN_HASH_CHAINS)), -1);
    for (size_t v = 0; v < builder.vertices.size(); v++)
        builder.hash_links[v] = std::exchange(ChainOf(builder, builder.vertices[v]), static_cast<int>(v));
}

// By its bits, so that a position that is not a number is still found again, and cannot pile up in one chain.
bool SamePosition(const vec3_t& a, const vec3_t& b)
{
    return a == b || std::memcmp(&a, &b, sizeof a) == 0;
}

int Mod_ShadowMesh_FindOrAddVertex(shadowmesh_builder_t& builder, const vec3_t& position)
{
    // Comes before the chain is looked up, since it replaces the heads and changes which chain a
    // position belongs to. With 1024 heads, the table grows to 2048 when 1024 vertices are stored.
    if (builder.vertices.size() >= builder.hash_heads.size())
        Rehash(builder, 2 * builder.vertices.size());

    int& chain = ChainOf(builder, position);
    for (int v = chain; v >= 0; v = builder.hash_links[v]) {
        if (SamePosition(builder.vertices[v], position))
            return v;
    }
    // The new vertex links to the old head before it becomes the head itself.
    builder.hash_links.push_back(chain);
    chain = static_cast<int>(builder.vertices.size());
    builder.vertices.push_back(position);
    return chain;
}

} // namespace

// The expected count only sizes the arrays; more or fewer triangles may follow.
shadowmesh_builder_t Mod_ShadowMesh_Begin(size_t expected_triangles)
{
    Progress_KeepAlive();
    shadowmesh_builder_t builder;
    builder.elements.reserve(3 * expected_triangles);
    Rehash(builder, expected_triangles);
    return builder;
}

// Triangles whose corners coincide are kept too, so the numbering follows the order of the calls.
void Mod_ShadowMesh_AppendTriangle(shadowmesh_builder_t& builder, const triangle_t& triangle)
{
    for (const vec3_t& corner : triangle)
        builder.elements.push_back(Mod_ShadowMesh_FindOrAddVertex(builder, corner));
}

void Mod_ShadowMesh_AddMesh(shadowmesh_builder_t& builder, std::span<const vec3_t> vertices,
                            std::span<const int> elements)
{
    // One or two elements left over at the end are ignored.
    for (size_t i = 0; i < elements.size() / 3; i++)
        Mod_ShadowMesh_AppendTriangle(builder, Mod_GetTriangle(vertices, elements, i));
    Progress_KeepAlive();
}

shadowmesh_t* Mod_ShadowMesh_Finish(mem_pool_t* pool, const shadowmesh_builder_t& builder, shadowmesh_options_t options)
{
    // Two places or fewer enclose nothing: such triangles neither cast a shadow nor take light.
    if (builder.elements.empty() || builder.vertices.size() <= 2)
        return nullptr;

    shadowmesh_t* shadow = Mem_New<shadowmesh_t>(pool);
    mesh_t& mesh = shadow->mesh;
    mesh.vertex_count = static_cast<int>(builder.vertices.size());
    mesh.vertex3f = Mem_CopyArray(pool, builder.vertices);
    mesh.triangle_count = builder.triangle_count();
    mesh.elements32 = Mem_CopyArray(pool, builder.elements);
    if (builder.vertices.size() <= MAX_SHORT_ELEMENT_VERTICES) {
        mesh.elements16 = Mem_AllocArray<uint16_t>(pool, builder.elements.size());
        Mod_FillShortElements(mesh);
    }
    if (options.neighbors) {
        mesh.neighbors = Mem_AllocArray<int>(pool, builder.elements.size());
        // Edges match by vertex index, which is why the welding has to come first.
        Mod_FindTriangleNeighbors(mesh.neighbors, mesh.elements32);
    }
    // Comes after the short elements are filled, as these are what gets uploaded when present.
    if (options.gpu_buffers)
        Mod_BuildVBOs(mesh, "shadowmesh");
    Progress_KeepAlive();
    return shadow;
}

void Mod_ShadowMesh_Free(shadowmesh_t*& shadow)
{
    if (!shadow)
        return;
    mesh_t& mesh = shadow->mesh;
    Mod_DestroyVBOs(mesh);
    Mem_FreeArray(mesh.vertex3f);
    Mem_FreeArray(mesh.elements32);
    Mem_FreeArray(mesh.elements16);
    Mem_FreeArray(mesh.neighbors);
    // Goes last, because mesh is a reference into this record.
    Mem_Free(std::exchange(shadow, nullptr));
}
