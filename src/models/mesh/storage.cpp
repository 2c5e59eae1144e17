// The arrays of a mesh, in memory and on the GPU.
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "models/hooks.h"
#include "models/mesh.h"

#include <algorithm>

namespace {

// A small file can describe a huge mesh, by using the same edges or control points over and over.
constexpr size_t MAX_MESH_VERTICES = 1 << 23;
// Three elements for each of 1 << 23 triangles make 25,165,824, so vertex and element counts both
// fit an int.
constexpr size_t MAX_MESH_TRIANGLES = 1 << 23;

// A view, not a copy: the array must outlive the result.
template <typename T>
bytes_t BytesOf(std::span<T> array)
{
    return {reinterpret_cast<const uint8_t*>(array.data()), array.size_bytes()};
}

// Relies on elements16, when there is one, being as long as elements32. Without short elements the
// loop does nothing.
void RepairShortElements(mesh_t& mesh)
{
    for (unsigned i = 0; i < mesh.elements16.size(); i++) {
        const unsigned is = mesh.elements16[i], should_be = mesh.elements32[i];
        if (is != should_be) {
            Con_Printf("Mod_BuildVBOs: element %u is incorrect (%u should be %u)\n", i, is, should_be);
            mesh.elements16[i] = should_be;
        }
    }
}

// Packs the vertex arrays end to end into one buffer and notes where each begins. With 4 vertices
// and 12-byte vectors, vertex3f starts at 0, svector3f at 48, tvector3f at 96, normal3f at 144 and
// texcoord2f at 192. An array the mesh lacks adds no bytes, so its offset equals that of the next
// one and does not tell whether it is present.
void UploadVertices(mesh_t& mesh, const char* name)
{
    mesh_t::buffer_offsets_t& offsets = mesh.buffer_offsets;
    const std::pair<bytes_t, size_t*> arrays[] = {
        {BytesOf(mesh.vertex3f), &offsets.vertex3f},
        {BytesOf(mesh.svector3f), &offsets.svector3f},
        {BytesOf(mesh.tvector3f), &offsets.tvector3f},
        {BytesOf(mesh.normal3f), &offsets.normal3f},
        {BytesOf(mesh.texcoord2f), &offsets.texcoord2f},
        {BytesOf(mesh.lightmap_texcoord2f), &offsets.lightmap_texcoord2f},
        {BytesOf(mesh.lightmap_color4f), &offsets.lightmap_color4f},
    };
    size_t size = 0;
    // The old size is where this array starts, and the exchange moves size past it. The block
    // cannot be allocated until this loop has the total.
    for (const auto& [bytes, offset] : arrays)
        *offset = std::exchange(size, size + bytes.size());

    pool_vector_t<uint8_t> block(size, tempmempool);
    for (const auto& [bytes, offset] : arrays)
        std::copy(bytes.begin(), bytes.end(), block.data() + *offset);
    mesh.vertex_buffer = model_hooks.create_buffer(mesh_buffer_kind_t::VERTICES, block, name);
}

} // namespace

mesh_t Mod_AllocMeshArrays(mem_pool_t* pool, size_t vertex_count, size_t triangle_count, mesh_options_t options)
{
    // Has to come before the casts to int and the products by 3 below.
    if (vertex_count > MAX_MESH_VERTICES || triangle_count > MAX_MESH_TRIANGLES)
        Host_Error("Mod_AllocMeshArrays: a mesh of %zu vertices and %zu triangles is too large", vertex_count,
                   triangle_count);

    mesh_t mesh;
    mesh.vertex_count = static_cast<int>(vertex_count);
    for (std::span<vec3_t>* array : {&mesh.vertex3f, &mesh.svector3f, &mesh.tvector3f, &mesh.normal3f})
        *array = Mem_AllocArray<vec3_t>(pool, vertex_count);
    mesh.texcoord2f = Mem_AllocArray<vec2_t>(pool, vertex_count);
    // An optional array that is not asked for stays an empty span.
    if (options.lightmap_texcoords)
        mesh.lightmap_texcoord2f = Mem_AllocArray<vec2_t>(pool, vertex_count);
    if (options.vertex_colors)
        mesh.lightmap_color4f = Mem_AllocArray<vec4_t>(pool, vertex_count);
    if (options.lightmap_offsets)
        mesh.lightmap_offsets = Mem_AllocArray<int>(pool, vertex_count);

    mesh.triangle_count = static_cast<int>(triangle_count);
    mesh.elements32 = Mem_AllocArray<int>(pool, 3 * triangle_count);
    // Kept beside the 32-bit elements and of the same length. Mod_FillShortElements gives them
    // their values.
    if (vertex_count <= MAX_SHORT_ELEMENT_VERTICES)
        mesh.elements16 = Mem_AllocArray<uint16_t>(pool, 3 * triangle_count);
    if (options.neighbors)
        mesh.neighbors = Mem_AllocArray<int>(pool, 3 * triangle_count);
    return mesh;
}

// Call it once elements32 is final. The count is that of elements16, so a mesh without short
// elements is left as it is.
void Mod_FillShortElements(mesh_t& mesh)
{
    std::copy_n(mesh.elements32.begin(), mesh.elements16.size(), mesh.elements16.begin());
}

void Mod_BuildVBOs(mesh_t& mesh, const char* name)
{
    if (Cvar_VariableValue("gl_paranoid") != 0)
        RepairShortElements(mesh);
    // The vertex buffer stands for the whole set: once it exists, a further call uploads nothing.
    if (mesh.vertex_buffer || !model_hooks.buffers_supported())
        return;

    // Only one index buffer is made, from the short elements when there are some, so these must be
    // filled before the call.
    if (!mesh.elements16.empty())
        mesh.elements16_buffer =
            model_hooks.create_buffer(mesh_buffer_kind_t::ELEMENTS, BytesOf(mesh.elements16), name);
    else if (!mesh.elements32.empty())
        mesh.elements32_buffer =
            model_hooks.create_buffer(mesh_buffer_kind_t::ELEMENTS, BytesOf(mesh.elements32), name);
    if (mesh.vertex_count > 0)
        UploadVertices(mesh, name);
}

// Each handle is zeroed as its buffer goes, so a second call does nothing and Mod_BuildVBOs can
// build the set again.
void Mod_DestroyVBOs(mesh_t& mesh)
{
    for (unsigned* buffer : {&mesh.elements32_buffer, &mesh.elements16_buffer, &mesh.vertex_buffer}) {
        if (*buffer)
            model_hooks.destroy_buffer(std::exchange(*buffer, 0));
    }
}
