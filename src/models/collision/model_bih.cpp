/*
 * Flattens a model's surfaces and brushes into bounded leaves, builds a hierarchy over them and
 * points the model's trace slots at walks through it. Build before tracing, since the walk reads
 * model.collision_bih. Leaves name their brush and texture by index, so neither array may be
 * reordered afterwards.
 */
#include "models/collision/model_bih.h"

namespace {

constexpr auto Mod_BIHTraceBox = trace_operations_t<bih_walk_t>::Box;
constexpr auto Mod_BIHTraceLine = trace_operations_t<bih_walk_t>::Line;

using leaf_list_t = pool_vector_t<bih_item_t>;

void AddTriangles(leaf_list_t& leafs, bih_leaf_kind_t kind, int texture_index, std::span<const vec3_t> vertices,
                  std::span<const int> elements, int first, int count)
{
    for (int i = first; i < first + count; i++) {
        const triangle_t triangle = Mod_GetTriangle(vertices, elements, i);
        // Growing the bounds by 1 gives a triangle in an axial plane a box with thickness: one
        // flat at z = 64 spans 63 to 65.
        leafs.push_back({Mod_TriangleBounds(triangle).expanded(1), {kind, texture_index, 0, triangle}});
    }
}

leaf_list_t GatherLeafs(const model_t& model, bool use_render_surfaces)
{
    const model_brush_t& map = model.brush;
    leaf_list_t leafs(tempmempool);
    for (const model_surface_t& surface : model.own_surfaces()) {
        const int texture = model.texture_index(surface.texture);
        // A mesh-collision material comes this way in either build. As a render triangle it also
        // stays solid when mod_z3bsp_curves_collisions is off, which the walk checks for collision
        // triangles alone.
        if (use_render_surfaces || surface.texture->base_material_flags & MATERIAL_MESHCOLLISIONS)
            AddTriangles(leafs, bih_leaf_kind_t::RENDER_TRIANGLE, texture, model.mesh.vertex3f, model.mesh.elements32,
                         surface.first_triangle, surface.triangle_count);
        else
            AddTriangles(leafs, bih_leaf_kind_t::COLLISION_TRIANGLE, texture, map.bih_collision_vertices,
                         map.bih_collision_elements, surface.bih_first_collision_triangle,
                         surface.collision_triangle_count());
    }

    // The index counts from the start of map.brushes, not from first_brush, because the walk looks
    // it up there.
    for (int i = model.first_brush; i < model.first_brush + model.brush_count && !use_render_surfaces; i++) {
        const z3_brush_t& brush = map.brushes[i];
        // The walk follows this pointer unchecked, so a brush without one must not become a leaf.
        if (brush.collision_brush)
            leafs.push_back({brush.collision_brush->bounds, {bih_leaf_kind_t::BRUSH, 0, i}});
    }
    return leafs;
}

trace_t Mod_Mesh_TracePoint(const model_t&, const model_pose_t&, vec3_t, int mask)
{
    return trace_t(mask);
}

int Mod_Mesh_PointSuperContents(const model_t&, vec3_t)
{
    return 0;
}

} // namespace

void Mod_BuildCollisionBIH(model_t& model, bool use_render_surfaces)
{
    leaf_list_t leafs = GatherLeafs(model, use_render_surfaces);
    model.collision_bih = BIH_Build(model.data_pool(), leafs);
}

void Mod_InstallBIHTraces(model_t& model)
{
    model.ops.trace_box = Mod_BIHTraceBox;
    model.ops.trace_line = Mod_BIHTraceLine;
}

void Mod_InstallMeshTraces(model_t& model)
{
    Mod_InstallBIHTraces(model);
    model.ops.trace_point = Mod_Mesh_TracePoint;
    model.ops.point_supercontents = Mod_Mesh_PointSuperContents;
}
