#include "render/surfaces/passes.h"

#include "lighting/shading_state.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/effects/water.h"
#include "render/entity.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/runs.h"
#include "render/world/world.h"

namespace {

// Draws surfaces of r_batch.texture.
using run_drawer_t = void (*)(surface_list_t run);

struct surface_pass_t {
    run_drawer_t draw;
    int materials = MATERIAL_WALL; // those that take part
    bool shaded = false;           // its colours are seen, so that lightmaps matter
    bool counted = false;          // for r_speeds
    bool prepass = false;
};

void DrawDepthRun(surface_list_t run)
{
    if (!R_MaterialHas(MATERIALS_SORTED | MATERIAL_ALPHATEST) && !R_MaterialIsHiddenInWaterView())
        R_DrawTextureSurfaceList_Plain(run);
}

// Whether r_showsurfaces draws every run in a debug colour: black in the views that are not for the eye, else a colour
// for each surface or triangle. Its flat view is drawn as the materials are, in the views for the eye.
bool ShowsDebugColors()
{
    return r_showsurfaces && (r_showsurfaces.integer != SHOWSURFACES_FLAT || !r_refresh.view.debug_visible);
}

// Of r_batch.texture: what the shaded pass leaves to the transparent queue. Under deferred lighting the prepass queues
// these in its place, and no others.
bool IsDrawnAsTransparent()
{
    const int alpha_tested = r_showsurfaces.integer == SHOWSURFACES_FLAT ? MATERIAL_ALPHATEST : 0;
    return !ShowsDebugColors() && !R_MaterialHas(MATERIAL_SKY) && R_MaterialHas(MATERIALS_SORTED | alpha_tested);
}

void DrawPrepassRun(surface_list_t run)
{
    if (IsDrawnAsTransparent())
        R_Surf_QueueTransparent(run, R_DrawSurface_TransparentCallback);
    else if (!R_MaterialHas(MATERIALS_SORTED))
        R_DrawTextureSurfaceList(run, true, true);
}

// Black, in the views that are not for the eye.
void DrawRunInDebugColors(surface_list_t run)
{
    R_Surf_SetupSolidColor({0, 0, 0, 1});
    R_Surf_SetupDepthAndCulling();
    GL_DepthTest(true);
    R_Surf_PrepareBatch(NEED_POSITIONS, run);
    if (r_refresh.view.debug_visible)
        R_Surf_DrawSurfaceDebugColors(run);
    else
        R_Surf_DrawBatch(run);
}

void DrawShadedRun(surface_list_t run)
{
    if (ShowsDebugColors()) {
        DrawRunInDebugColors(run);
    } else if (R_MaterialHas(MATERIAL_SKY)) {
        if (!R_MaterialHas(MATERIALS_SORTED))
            R_DrawTextureSurfaceList_Sky(run);
    } else if (IsDrawnAsTransparent()) {
        // The prepass, if there was one, has queued them already.
        if (!r_shading.prepass.active)
            R_Surf_QueueTransparent(run, R_DrawSurface_TransparentCallback);
    } else {
        R_DrawTextureSurfaceList(run, true);
    }
}

constexpr surface_pass_t sky_pass{.draw = DrawShadedRun, .materials = MATERIAL_SKY};
constexpr surface_pass_t base_pass{.draw = DrawShadedRun, .shaded = true, .counted = true};
constexpr surface_pass_t depth_pass{.draw = DrawDepthRun};
constexpr surface_pass_t deferred_pass{.draw = DrawPrepassRun, .counted = true, .prepass = true};

void CountSurfaces(surface_list_t surfaces)
{
    render_stats_t& stats = r_refresh.stats;
    (R_Surf_IsWorld() ? stats.world_surfaces : stats.entity_surfaces) += static_cast<int>(surfaces.size());
    int& triangles = R_Surf_IsWorld() ? stats.world_triangles : stats.entity_triangles;
    for (const model_surface_t* surface : surfaces)
        triangles += surface->triangle_count;
}

// The world is a model too, of which only the visible surfaces are drawn.
void R_Surf_DrawModel(const render_entity_t& entity, const surface_pass_t& pass, vertex_needs_t needs)
{
    model_t& model = *entity.model;
    R_Surf_SetEntity(entity, needs, pass.prepass);
    r_batch.rtlight = nullptr;
    if (pass.shaded) {
        R_Surf_CheckLightStyles(model);
        R_Surf_UpdateLightmaps(model, R_Surf_IsWorld());
    }

    const surface_list_t surfaces = R_Surf_ListVisible(model.sorted_surfaces);
    R_Surf_ForEachMaterial(surfaces, pass.shaded, [&pass](surface_list_t run) {
        if (R_MaterialHas(pass.materials) && !R_MaterialHas(MATERIAL_NODRAW))
            pass.draw(run);
    });
    GL_AlphaTest(false);

    if (pass.counted && r_speeds)
        CountSurfaces(surfaces);
    r_batch.entity = nullptr;
}

} // namespace

void R_Z1BSP_DrawSky(const render_entity_t& entity)
{
    R_Surf_DrawModel(entity, sky_pass, NEED_POSITIONS);
}

void R_Z1BSP_Draw(const render_entity_t& entity)
{
    R_Surf_DrawModel(entity, base_pass, R_Surf_ShadingNeeds());
}

void R_Z1BSP_DrawPrepass(const render_entity_t& entity)
{
    R_Surf_DrawModel(entity, deferred_pass, NEED_TANGENTS);
}

void R_Z1BSP_DrawDepth(const render_entity_t& entity)
{
    R_Surf_BeginDepthOnly();
    R_Surf_DrawModel(entity, depth_pass, R_VertexNeeds(entity.model->want_normals, entity.model->want_tangents));
    R_Surf_EndDepthOnly();
}

void R_Z1BSP_DrawAddWaterPlanes(const render_entity_t& entity)
{
    R_Surf_SetEntity(entity, NEED_POSITIONS);
    for (const model_surface_t* surface : R_Surf_ListVisible(entity.model->sorted_surfaces)) {
        if (surface->texture->base_material_flags & MATERIALS_WATERPLANE)
            R_Water_AddPlane(*surface);
    }
    r_batch.entity = nullptr;
}
