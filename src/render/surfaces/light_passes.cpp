// A model's surfaces under a real-time light: as casters of shadows, and lit.
#include "lighting/passes/light_pass.h"
#include "lighting/passes/render_mode.h"
#include "lighting/rtlight.h"
#include "lighting/shading_state.h"
#include "lighting/shadows/casters.h"
#include "models/model.h"
#include "models/shadow_mesh.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/cvars/scene.h"
#include "render/entity.h"
#include "render/surfaces/passes.h"
#include "render/surfaces/runs.h"

#include <algorithm>

namespace {

// Only the surfaces of maps have boxes of their own.
box_t SurfaceBounds(const model_t& model, const model_surface_t& surface)
{
    // For a MODEL_MESH each surface gets the box of the whole model, so a box test accepts or
    // rejects them all alike.
    return model.type == MODEL_MESH ? model.normal_bounds() : surface.bounds;
}

// A map casts with its welded mesh, in which the edges between surfaces are closed.
caster_mesh_t StoredCasters(const model_t& model)
{
    return caster_mesh_t::of(model.brush.shadow_mesh ? model.brush.shadow_mesh->mesh : model.mesh);
}

caster_range_t CasterRange(const model_t& model, const model_surface_t& surface)
{
    // The first triangle is numbered within the mesh that StoredCasters picks, so the range must
    // go with that mesh. Used with model.mesh, it is right only for a model without a shadow mesh.
    return {model.brush.shadow_mesh ? surface.first_shadow_triangle : surface.first_triangle, surface.triangle_count,
            SurfaceBounds(model, surface)};
}

// Reads the flags stored with the material, since the loops that compile make no material current
// for R_MaterialHas to ask about.
bool CastsWhenCompiled(const model_surface_t& surface)
{
    return !(surface.texture->base_material_flags & MATERIAL_NOSHADOW);
}

int TriangleCount(const caster_mesh_t& mesh)
{
    return static_cast<int>(mesh.elements.size() / 3);
}

float ProjectDistance(const model_t& model, const shadow_source_t& source)
{
    // For a source without a direction, a radius of 300, a model radius of 50 and a cvar of 1000
    // give 300 + 100 + 1000 = 1400.
    return source.direction ? source.radius : source.radius + 2 * model.radius + r_shadow_projectdistance.value;
}

// Marks the triangles of the materials that cast shadows at the moment. `prepare` gets each run first.
template <typename Prepare>
void MarkCasters(const model_t& model, const caster_mesh_t& mesh, const shadow_source_t& source,
                 surface_list_t surfaces, Prepare prepare)
{
    // Comes before the first mark, sized for the whole mesh. The marks of all runs then add up,
    // and the caller makes one volume from them.
    R_Shadow_PrepareShadowMarks(TriangleCount(mesh));
    R_Surf_ForEachMaterial(surfaces, false, [&](surface_list_t run) {
        if (R_MaterialHas(MATERIAL_NOSHADOW))
            return;
        // Must precede the marking, because `prepare` may fill the very vertices that `mesh`
        // points to.
        prepare(run);
        for (const model_surface_t* surface : run)
            R_Shadow_MarkShadowTriangles(mesh, CasterRange(model, *surface), source);
    });
}

void DrawStoredVolume(const model_t& model, const shadow_source_t& source, surface_list_t surfaces)
{
    const caster_mesh_t mesh = StoredCasters(model);
    MarkCasters(model, mesh, source, surfaces, [](surface_list_t) {});
    R_Shadow_Volume(mesh, source, ProjectDistance(model, source));
}

// The volume is made from one array, so once any surface is deformed, all have to be with the deformed ones.
void DrawPosedVolume(const model_t& model, const shadow_source_t& source, surface_list_t surfaces)
{
    // Found out in a round of its own, since the vertex array has to be chosen before the first
    // triangle is marked.
    bool deformed = false;
    R_Surf_ForEachMaterial(
        surfaces, false, [&](surface_list_t) { deformed |= r_batch.texture->deforms[0].kind != deform_kind_t::NONE; });

    caster_mesh_t mesh = caster_mesh_t::of(model.mesh);
    // Only the positions are swapped; the elements still come from the model's mesh, so vertex
    // numbers stay the same in either array.
    mesh.vertices = {deformed ? r_batch.deformed_position.data() : r_batch.model_position.data, mesh.vertices.size()};
    MarkCasters(model, mesh, source, surfaces, [deformed](surface_list_t run) {
        if (!deformed)
            return;
        R_Surf_PrepareBatch(NEED_POSITIONS, run);
        // Undeformed runs are copied too, or their vertices in the shared array would hold
        // whatever was there before. The copy is needed because r_batch.position serves one
        // prepared run at a time, while the volume is built after the last.
        R_Surf_ForEachVertex(run, [](int v) { r_batch.deformed_position[v] = r_batch.position[v]; });
    });
    R_Shadow_Volume(mesh, source, source.radius + 2 * model.radius);
}

// A submodel's offset is added to that of all shadows; a call with false goes back to the shared
// one alone.
void SetShadowPolygonOffset(bool submodel)
{
    GL_PolygonOffset(r_refresh.shadow_polygon_factor + (submodel ? r_polygonoffset_submodel_factor.value : 0),
                     r_refresh.shadow_polygon_offset + (submodel ? r_polygonoffset_submodel_offset.value : 0));
}

void LightRun(surface_list_t run, bytes_t triangle_bits)
{
    R_Surf_PrepareBatch(NEED_TANGENTS, run);
    R_Surf_GatherTriangles(run, triangle_bits, [](const mesh_range_t& range, const mesh_elements_t& elements) {
        r_refresh.stats.light_triangles += range.triangle_count;
        R_Shadow_RenderLighting(range, elements);
    });
}

// Runs when the transparent queue is drawn, outside the light's own pass, and so sets up the whole
// state itself: mode, light, lighting, then entity, with the mode ended at the close. The queue
// carries only surface numbers, hence no triangle bits.
void R_Z1BSP_DrawLightTransparentCallback(const render_entity_t* entity, const rtlight_t* light,
                                          std::span<const int> surfaces)
{
    R_Shadow_RenderMode_Begin();
    R_Shadow_SetCurrentLight(light);
    R_Shadow_RenderMode_Lighting(shadow_test_t::none, true);
    R_Shadow_SetupEntityLight(*entity);
    R_Surf_ForEachMaterial(R_Surf_List(surfaces), false, [](surface_list_t run) { LightRun(run, {}); });
    R_Shadow_RenderMode_End();
}

} // namespace

// Differs from DrawStoredVolume in the test for casters alone: stored material flags here, those
// in force at the moment there. Mesh and distance are the same.
void R_Z1BSP_CompileShadowVolume(const render_entity_t& entity, const shadow_source_t& source,
                                 std::span<const int> surfaces)
{
    const model_t& model = *entity.model;
    const caster_mesh_t mesh = StoredCasters(model);
    R_Shadow_PrepareShadowMarks(TriangleCount(mesh));
    for (int index : surfaces) {
        if (const model_surface_t& surface = model.surfaces[index]; CastsWhenCompiled(surface))
            R_Shadow_MarkShadowTriangles(mesh, CasterRange(model, surface), source);
    }
    R_Shadow_Volume(mesh, source, ProjectDistance(model, source));
}

void R_Z1BSP_DrawShadowVolume(const render_entity_t& entity, const shadow_source_t& source,
                              std::span<const int> surfaces)
{
    const model_t& model = *entity.model;
    // Leaves before the polygon offset is touched, so that setting and resetting it below stay
    // paired.
    if (!model.normal_bounds().overlaps(source.box))
        return;

    if (model.is_submodel())
        SetShadowPolygonOffset(true);
    // The posed path is taken only without a shadow mesh, which is what lets it use CasterRange
    // with the model's own triangles.
    if (model.brush.shadow_mesh)
        DrawStoredVolume(model, source, R_Surf_List(surfaces));
    else
        DrawPosedVolume(model, source, R_Surf_List(surfaces));
    if (model.is_submodel())
        SetShadowPolygonOffset(false);
}

void R_Z1BSP_CompileShadowMap(const render_entity_t& entity, const shadow_source_t& source,
                              std::span<const int> surfaces)
{
    const model_t& model = *entity.model;
    const caster_mesh_t mesh = StoredCasters(model);
    R_Shadow_PrepareShadowSides(TriangleCount(mesh));
    for (int index : surfaces) {
        const model_surface_t& surface = model.surfaces[index];
        // A surface that casts nothing is still passed on, marked as such, instead of being
        // skipped as in the volume code.
        R_Shadow_ChooseSidesFromBox(mesh, CasterRange(model, surface), source, CastsWhenCompiled(surface));
    }
    // Comes last, when the sides of all surfaces have been chosen.
    R_Shadow_AddSideTriangles(mesh);
}

void R_Z1BSP_DrawShadowMap(int side, const render_entity_t& entity, const shadow_source_t& source,
                           std::span<const int> surfaces, bytes_t surface_sides)
{
    const model_t& model = *entity.model;
    if (!model.normal_bounds().overlaps(source.box))
        return;

    const surface_list_t casters = R_Surf_List(surfaces, [&](size_t i) {
        // `surface_sides` runs parallel to `surfaces`, so it is indexed by `i` and not by the
        // surface's number. Each byte has a bit per side: a value of 5 lets the surface into sides
        // 0 and 2 but not 1. An empty array lets it into all.
        return (surface_sides.empty() || surface_sides[i] >> side & 1) &&
               SurfaceBounds(model, model.surfaces[surfaces[i]]).overlaps(source.box);
    });
    R_Surf_ForEachMaterial(casters, false, [](surface_list_t run) {
        if (R_MaterialHas(MATERIAL_NOSHADOW))
            return;
        for (const model_surface_t* surface : run) {
            r_refresh.stats.shadow_triangles += surface->triangle_count;
            r_refresh.stats.dynamic_shadow_triangles += surface->triangle_count;
        }
        // Set for each material, so that a two-sided one casts from both faces without affecting
        // the next.
        GL_CullFace(R_MaterialHas(MATERIAL_NOCULLFACE) ? GL_NONE : r_refresh.view.cull_face_back);
        R_Surf_PrepareBatch(NEED_POSITIONS, run);
        R_Surf_DrawBatch(run);
    });
}

// The entity's parameter is unnamed because the surface calls work from r_batch; the entity must
// have been made current there beforehand.
void R_Z1BSP_DrawLight(const render_entity_t&, std::span<const int> surfaces, bytes_t triangle_bits)
{
    R_Surf_ForEachMaterial(R_Surf_ListVisible(surfaces), false, [&](surface_list_t run) {
        if (!R_MaterialHas(MATERIAL_WALL) || R_MaterialIsHiddenInWaterView())
            return;
        // Sorted materials are queued even while the prepass is active; that check holds back only
        // the surfaces that would be lit at once.
        if (R_MaterialHas(MATERIALS_SORTED))
            R_Surf_QueueTransparent(run, R_Z1BSP_DrawLightTransparentCallback);
        else if (!r_shading.prepass.active)
            LightRun(run, r_test ? triangle_bits : bytes_t{});
    });
    GL_CheckError();
}
