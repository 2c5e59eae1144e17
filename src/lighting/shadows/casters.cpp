#include "lighting/shadows/casters.h"

#include "core/console.h"
#include "lighting/passes/render_mode.h"
#include "lighting/scratch.h"
#include "lighting/shadows/cube_sides.h"
#include "lighting/shadows/shadow_maps.h"
#include "lighting/shadows/volume.h"
#include "models/shadow_mesh.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

rtlight_t* r_shadow_compilinglight;

namespace {

constexpr float MIN_PROJECT_DISTANCE = 0.1f;
// A caster whose corners lie a right angle or more apart, seen from the light, would ask for a far cap without bound.
constexpr double MAX_FAR_CAP_REACH = 64; // in light radii
// Two caps, and a wall of two along each edge.
constexpr size_t MAX_VOLUME_TRIANGLES_PER_CASTER = 8;

stamp_set_t r_shadow_trianglemark;
scratch_list_t<int> r_shadow_marklist;

// Where each vertex in the set went in the volume; its projection follows it.
stamp_set_t r_shadow_vertexstamp;
scratch_array_t<int> r_shadow_vertexremap;
scratch_list_t<vec3_t> r_shadow_volumevertex3f;
scratch_list_t<int> r_shadow_volumeelements;

struct sided_triangle_t {
    int triangle;
    int sides;
};

scratch_list_t<sided_triangle_t> r_shadow_sidelist;
int r_shadow_facingsides;

template <typename Visit>
void ForEachCaster(const caster_mesh_t& mesh, const caster_range_t& range, const shadow_source_t& source, Visit visit)
{
    if (!source.box.overlaps(range.bounds))
        return;
    // Copied, as a visit's stores might otherwise reach them, and each would be read again for every triangle.
    const bool all_inside = source.box.contains(range.bounds);
    const int end = range.first_triangle + range.triangle_count;
    const vec3_t origin = source.origin;
    const std::optional<vec3_t> direction = source.direction;
    const box_t box = source.box;
    const int casting_side = r_shadow_frontsidecasting.integer;
    for (int index = range.first_triangle; index < end; index++) {
        const int* corners = &mesh.elements[3 * size_t(index)];
        const vec3_t &a = mesh.vertices[corners[0]], &b = mesh.vertices[corners[1]], &c = mesh.vertices[corners[2]];
        if (static_cast<int>(R_Shadow_FacesLight(a, b, c, origin, direction)) == casting_side &&
            (all_inside || R_Shadow_ReachesInto(a, b, c, box)))
            visit(index, triangle_t{a, b, c});
    }
}

// A far cap is flat, so it passes nearer to the light than its corners: the more its caster spreads around the light,
// the nearer. Each of its points is a blend of its corners, and for corners at a unit distance its squared distance is
// the same blend of their dot products with each other, so no less than the least of them (good in float to a few
// parts in ten million). The corners are volume vertices; the one after each position holds the unit way to it.
float FarCapNearnessSquared(const std::array<int, 3>& corners)
{
    const std::span<const vec3_t> vertices = r_shadow_volumevertex3f.elements();
    const vec3_t &a = vertices[corners[0] + 1], &b = vertices[corners[1] + 1], &c = vertices[corners[2] + 1];
    return std::min({Dot(a, b), Dot(b, c), Dot(c, a)});
}

// Far enough that every far cap lies beyond the light's reach, so that the volume holds all that its casters hide.
float FarCapDistance(const shadow_source_t& source, float project_distance, float nearness_squared)
{
    const double nearness = std::max<double>(std::sqrt(std::max(nearness_squared, 0.0f)), 1 / MAX_FAR_CAP_REACH);
    return std::max(project_distance, static_cast<float>(source.radius / nearness));
}

// From a point light, the far cap's distance is known only once every caster has been seen: until then a vertex's
// projection holds the unit way to it from the light. Along a direction, `shift` is the projection's offset.
int VolumeVertex(const caster_mesh_t& mesh, int vertex, const shadow_source_t& source, const vec3_t& shift)
{
    if (r_shadow_vertexstamp.insert(vertex)) {
        const vec3_t& position = mesh.vertices[vertex];
        r_shadow_vertexremap[vertex] = static_cast<int>(r_shadow_volumevertex3f.size());
        r_shadow_volumevertex3f.add(position);
        r_shadow_volumevertex3f.add(source.direction ? position + shift : Normalized(position - source.origin));
    }
    return r_shadow_vertexremap[vertex];
}

// Turns the unit ways that follow each position into the projections at `distance` from the light.
void ThrowOutFarEnd(const vec3_t& origin, float distance)
{
    const std::span<vec3_t> vertices = r_shadow_volumevertex3f.elements();
    for (size_t i = 1; i < vertices.size(); i += 2)
        vertices[i] = origin + vertices[i] * distance;
}

// Casters that face away from the light are turned round, so that every volume has its outside out.
void AddVolumeTriangle(int a, int b, int c)
{
    r_shadow_volumeelements.add(r_shadow_frontsidecasting ? a : c);
    r_shadow_volumeelements.add(b);
    r_shadow_volumeelements.add(r_shadow_frontsidecasting ? c : a);
}

bool IsSilhouette(const caster_mesh_t& mesh, int triangle, int edge)
{
    const int neighbor = mesh.neighbors.empty() ? -1 : mesh.neighbors[3 * triangle + edge];
    return neighbor < 0 || !r_shadow_trianglemark.contains(neighbor);
}

void DrawVolume(vertex_stream_t<vec3_t> vertices, int vertex_count, int triangle_count, mesh_elements_t elements)
{
    if (r_shadow_rendermode != RENDERMODE_VISIBLEVOLUMES) {
        R_Shadow_RenderMode_StencilShadowVolumes();
        r_refresh.stats.shadow_triangles += triangle_count;
    }
    R_Mesh_VertexPointer(vertices);
    if (r_shadow_rendermode == RENDERMODE_ZFAIL_STENCIL) {
        GL_CullFace(r_refresh.view.cull_face_front);
        glStencilOp(GL_KEEP, GL_DECR, GL_KEEP);
        R_Mesh_Draw(0, vertex_count, 0, triangle_count, elements);
        GL_CullFace(r_refresh.view.cull_face_back);
        glStencilOp(GL_KEEP, GL_INCR, GL_KEEP);
    }
    R_Mesh_Draw(0, vertex_count, 0, triangle_count, elements);
    GL_CheckError();
}

vertex_stream_t<vec3_t> Positions(const mesh_t& mesh)
{
    return {mesh.vertex3f.data(), mesh.vertex_buffer, mesh.buffer_offsets.vertex3f};
}

mesh_elements_t Elements(const mesh_t& mesh)
{
    return {mesh.elements32.data(), mesh.elements16.data(), mesh.elements32_buffer, mesh.elements16_buffer};
}

void StoreCompiledMesh(shadowmesh_t*& slot, const shadowmesh_builder_t& builder)
{
    Mod_ShadowMesh_Free(slot);
    slot = Mod_ShadowMesh_Finish(r_renderer_pool, builder, {.gpu_buffers = true});
}

} // namespace

void R_Shadow_PrepareShadowMarks(int triangle_count)
{
    r_shadow_trianglemark.reset(triangle_count);
    r_shadow_marklist.reset(triangle_count);
}

void R_Shadow_MarkTriangle(int triangle)
{
    if (r_shadow_trianglemark.insert(triangle))
        r_shadow_marklist.add(triangle);
}

void R_Shadow_MarkShadowTriangles(const caster_mesh_t& mesh, const caster_range_t& range, const shadow_source_t& source)
{
    ForEachCaster(mesh, range, source, [](int index, const triangle_t&) { R_Shadow_MarkTriangle(index); });
}

shadow_volume_t R_Shadow_BuildZFailVolume(const caster_mesh_t& mesh, const shadow_source_t& source,
                                          float project_distance)
{
    r_shadow_vertexstamp.reset(mesh.vertices.size());
    r_shadow_vertexremap.reserve(mesh.vertices.size());
    r_shadow_volumevertex3f.reset(2 * mesh.vertices.size());
    r_shadow_volumeelements.reset(3 * MAX_VOLUME_TRIANGLES_PER_CASTER * std::bit_ceil(r_shadow_marklist.size()));

    const vec3_t shift = source.direction ? *source.direction * project_distance : vec3_t{};
    float nearness_squared = 1;
    for (const int triangle : r_shadow_marklist.elements()) {
        std::array<int, 3> corners;
        for (int i = 0; i < 3; i++)
            corners[i] = VolumeVertex(mesh, mesh.elements[3 * triangle + i], source, shift);
        if (!source.direction)
            nearness_squared = std::min(nearness_squared, FarCapNearnessSquared(corners));

        AddVolumeTriangle(corners[0], corners[1], corners[2]);
        AddVolumeTriangle(corners[2] + 1, corners[1] + 1, corners[0] + 1);
        for (int edge = 0; edge < 3; edge++) {
            if (IsSilhouette(mesh, triangle, edge)) {
                const int start = corners[edge], end = corners[(edge + 1) % 3];
                AddVolumeTriangle(end, start, start + 1);
                AddVolumeTriangle(end, start + 1, end + 1);
            }
        }
    }
    if (!source.direction)
        ThrowOutFarEnd(source.origin, FarCapDistance(source, project_distance, nearness_squared));
    return {r_shadow_volumevertex3f.elements(), r_shadow_volumeelements.elements()};
}

void R_Shadow_Volume(const caster_mesh_t& mesh, const shadow_source_t& source, float project_distance)
{
    // No number is no distance either, and an endless one would put the far end at no number where it lies along an
    // axis.
    if (!(project_distance >= MIN_PROJECT_DISTANCE && std::isfinite(project_distance))) {
        Con_Printf("R_Shadow_Volume: projectdistance %f\n", project_distance);
        return;
    }
    if (r_shadow_marklist.size() == 0)
        return;

    const shadow_volume_t volume = R_Shadow_BuildZFailVolume(mesh, source, project_distance);
    const auto triangle_count = static_cast<int>(volume.elements.size() / 3);
    if (r_shadow_compilinglight) {
        shadowmesh_builder_t builder = Mod_ShadowMesh_Begin(triangle_count);
        Mod_ShadowMesh_AddMesh(builder, volume.vertices, volume.elements);
        StoreCompiledMesh(r_shadow_compilinglight->static_zfailmeshes, builder);
        return;
    }

    DrawVolume(volume.vertices.data(), static_cast<int>(volume.vertices.size()), triangle_count,
               {.element3i = volume.elements.data()});
    if (r_shadow_rendermode != RENDERMODE_VISIBLEVOLUMES)
        r_refresh.stats.dynamic_shadow_triangles += triangle_count;
}

void R_Shadow_DrawCompiledVolume(const shadowmesh_t& volume)
{
    const mesh_t& mesh = volume.mesh;
    DrawVolume(Positions(mesh), mesh.vertex_count, mesh.triangle_count, Elements(mesh));
}

void R_Shadow_PrepareShadowSides(int triangle_count)
{
    r_shadow_sidelist.reset(triangle_count);
    r_shadow_facingsides = 0;
}

float R_Shadow_CompiledSideBias()
{
    return R_Shadow_BorderBias(r_shadow_method.max_size, r_shadow_method.border);
}

int R_Shadow_ChooseSidesFromBox(const caster_mesh_t& mesh, const caster_range_t& range, const shadow_source_t& source,
                                bool casts)
{
    const matrix4x4_t& worldtolight = r_shadow_compilinglight->worldtolight;
    const float bias = R_Shadow_CompiledSideBias();
    int all_sides = 0;
    ForEachCaster(mesh, range, source, [&](int index, triangle_t triangle) {
        for (vec3_t& corner : triangle)
            corner = Matrix4x4_Transform(worldtolight, corner);
        const int sides = R_Shadow_TriangleSideMask(triangle, bias);
        all_sides |= sides;
        if (casts)
            r_shadow_sidelist.add({index, sides});
    });
    r_shadow_facingsides |= all_sides;
    return all_sides;
}

void R_Shadow_AddSideTriangles(const caster_mesh_t& mesh)
{
    rtlight_t& light = *r_shadow_compilinglight;
    shadowmesh_builder_t builder = Mod_ShadowMesh_Begin(r_shadow_sidelist.size());
    std::array<int, 6> offsets, totals;
    for (int side = 0; side < 6; side++) {
        offsets[side] = builder.triangle_count();
        for (const sided_triangle_t& caster : r_shadow_sidelist.elements()) {
            if (HasSide(caster.sides, side))
                Mod_ShadowMesh_AppendTriangle(builder, mesh.triangle(caster.triangle));
        }
        totals[side] = builder.triangle_count() - offsets[side];
        if (totals[side] == 0)
            light.static_castermask &= ~(1 << side);
    }
    light.static_receivermask &= r_shadow_facingsides;

    StoreCompiledMesh(light.static_shadowmapmeshes, builder);
    if (shadowmesh_t* casters = light.static_shadowmapmeshes) {
        casters->side_offsets = offsets;
        casters->side_totals = totals;
    }
}

void R_Shadow_DrawCompiledSide(const shadowmesh_t& casters, int side)
{
    if (casters.side_totals[side] == 0)
        return;
    const mesh_t& mesh = casters.mesh;
    r_refresh.stats.shadow_triangles += casters.side_totals[side];
    GL_CullFace(GL_NONE);
    R_Mesh_VertexPointer(Positions(mesh));
    R_Mesh_Draw(0, mesh.vertex_count, casters.side_offsets[side], casters.side_totals[side], Elements(mesh));
}

void R_Shadow_FreeCasterArrays()
{
    r_shadow_trianglemark.release();
    r_shadow_marklist.release();
    r_shadow_vertexstamp.release();
    r_shadow_vertexremap.release();
    r_shadow_volumevertex3f.release();
    r_shadow_volumeelements.release();
    r_shadow_sidelist.release();
}
