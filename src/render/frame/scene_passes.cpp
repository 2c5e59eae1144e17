/*
 * Draws one view's scene as a fixed series of passes: sky, lit surfaces, effects, the queued
 * translucent meshes, then debug outlines and coronas. World and entity passes go through the
 * model's table of draw functions, and a model without a given function is skipped there. Whatever
 * is to be blended has to be queued before the transparent queue is drawn. The stage helpers also
 * end a timing stage for the r_speeds report. R_View_Update or R_View_UpdateOverlay must have
 * chosen the visible entities first.
 */
#include "lighting/lighting.h"
#include "lighting/shading_state.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/effects/explosion.h"
#include "render/effects/fog.h"
#include "render/effects/lightning.h"
#include "render/effects/model_decals.h"
#include "render/effects/sky.h"
#include "render/frame/debug_shapes.h"
#include "render/frame/frame.h"
#include "render/frame/render_state.h"
#include "render/frame/time_report.h"
#include "render/frame/visibility.h"
#include "render/hooks.h"
#include "render/surfaces/anim_cache.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/mesh_queue.h"
#include "render/world/world.h"

#include <cmath>

namespace {

using ops = model_draw_ops_t;

// How the models throw their simple shadows, if at all.
enum class model_shadows_t { NONE, MAPPED, BEFORE_LIGHTS, AFTER_LIGHTS };

void Stage(const char* name, void (*draw)())
{
    draw();
    R_TimeReport(name);
}

// Reports a stage only if the pass had something to run; otherwise the little time spent counts
// towards the next stage reported.
void WorldStage(const char* name, model_pass_t pass)
{
    if (R_View_RunWorldPass(pass))
        R_TimeReport(name);
}

void EntityStage(const char* name, model_pass_t pass)
{
    if (R_View_RunEntityPass(pass))
        R_TimeReport(name);
}

void BeginScene()
{
    R_TimeReport("beginscene");
    r_refresh.stats.renders++;
    R_Fog_SetupPlane();
    R_ExtraUpdate();
    R_MeshQueue_BeginScene();

    // A sway of no number or without end would leave the liquids' texture coordinates none.
    const double time = r_refresh.scene.time;
    const double sway = std::isfinite(r_waterscroll.value) ? 0.025 * r_waterscroll.value : 0;
    // The two sines run at different rates, so the liquid wanders instead of sliding along one
    // line. At r_waterscroll 1 it strays at most 0.025 either way.
    r_water_scroll_matrix = Matrix4x4_CreateTranslate(vec3_t(dvec3_t{std::sin(time), std::sin(0.8 * time), 0} * sway));
    Stage("skystartframe", R_SkyStartFrame);
}

void DrawSky()
{
    R_ExtraUpdate();
    WorldStage("worldsky", &ops::DrawSky);
    EntityStage("bmodelsky", &ops::DrawSky);
    // Tested after the world's and the entities' sky passes, not before them.
    if (!r_sky_enabled || !r_sky_seen)
        return;

    // The sky surrounds the eye, so a water plane would cut it.
    R_View_SetupViewport(false);
    Stage("sky", R_DrawSky);
    // Puts the water plane back for the passes that follow.
    R_View_SetupViewport(true);
}

// The realtime lights are prepared in any case; the result only says when the models' simple
// shadows are drawn. They need r_shadows above 0 and lightmaps that are not dark. With r_shadows
// at 2 but no shadow mapping, they fall back to being drawn before or after the lights.
model_shadows_t PrepareLights()
{
    R_PrepareRTLights();
    if (r_shadows.integer <= 0 || r_refresh.lightmap_intensity <= 0)
        return model_shadows_t::NONE;

    R_Shadow_PrepareModelShadows();
    if (r_shadows.integer >= 2 && R_Shadow_ShadowMappingEnabled())
        return model_shadows_t::MAPPED;
    return r_shadows_drawafterrtlighting ? model_shadows_t::AFTER_LIGHTS : model_shadows_t::BEFORE_LIGHTS;
}

void DrawModelShadows(void (*draw)())
{
    draw();
    // The shadow pass may leave other GL state behind, and the surfaces or lights after it count
    // on the 3D state.
    R_ResetRenderState3D();
    R_ExtraUpdate();
}

void DrawModels()
{
    R_View_ForEachVisibleEntity([](const render_entity_t& entity) {
        const ops::pass_t draw = R_ModelDrawOps(entity.model).Draw;
        // An entity whose model has no draw function, or that has no model, still shows up as a
        // plain shape.
        r_refresh.stats.entities++;
        (draw ? draw : R_DrawNullModel)(entity);
    });
}

// The brush entities share the world's lightmap textures. Rebuilding theirs before the world is drawn, with the same
// light styles that their own drawing would see, lets each texture go to GL once a frame, at its first use, where
// otherwise it would go again once the world had been drawn with it, and wait for that drawing to end.
void UpdateEntityLightmaps()
{
    R_View_ForEachVisibleEntity([](const render_entity_t& entity) {
        if (!entity.model)
            return;
        // The light styles come first, so that the lightmaps are rebuilt with their current
        // values.
        R_Surf_CheckLightStyles(*entity.model);
        R_Surf_UpdateLightmaps(*entity.model, &entity == r_refresh.scene.world_entity);
    });
}

// The order matters: depth is laid down first if r_depthfirst asks for it (1 for the world, 2 for
// the entities too), shadow maps are drawn before the surfaces, and the lights come after them.
// While the prepass is active, it is drawn at the start and the separate light stage is left out.
void DrawLitSurfaces()
{
    const model_shadows_t shadows = PrepareLights();
    R_TimeReport("preparelights");
    if (r_shading.prepass.active)
        R_Shadow_DrawPrepass();
    if (r_depthfirst.integer >= 1)
        WorldStage("worlddepth", &ops::DrawDepth);
    if (r_depthfirst.integer >= 2)
        EntityStage("modeldepth", &ops::DrawDepth);
    if (shadows == model_shadows_t::MAPPED)
        DrawModelShadows(R_Shadow_DrawModelShadowMaps);

    UpdateEntityLightmaps();
    WorldStage("world", &ops::Draw);
    R_ExtraUpdate();
    Stage("models", DrawModels);
    R_ExtraUpdate();

    if (shadows == model_shadows_t::BEFORE_LIGHTS)
        DrawModelShadows(R_Shadow_DrawModelShadows);
    if (!r_shading.prepass.active)
        Stage("rtlights", R_Shadow_DrawLights);
    else
        R_Shadow_DrawDeferredDebugViews();
    R_ExtraUpdate();
    if (shadows == model_shadows_t::AFTER_LIGHTS)
        DrawModelShadows(R_Shadow_DrawModelShadows);
}

void DrawWorldEffects()
{
    if (cl_decals_newsystem)
        Stage("modeldecals", R_DecalSystem_DrawScene);
    else
        Stage("decals", render_hooks.draw_particle_decals);
    Stage("particles", render_hooks.draw_particles);
    Stage("explosions", R_DrawExplosions);
    Stage("lightning", R_DrawLightningBeams);
}

// Has to run before R_MeshQueue_RenderTransparent, which draws what is queued here.
void QueueDebugShapes()
{
    if (locs_show)
        Stage("showlocs", R_QueueLocationBoxes);
    if (r_drawportals)
        Stage("portals", R_Surf_DrawPortals);
    if (r_showbboxes.value > 0)
        Stage("bboxes", R_QueueServerEntityBoxes);
}

void DrawDebugOutlines()
{
    const render_scene_t& scene = r_refresh.scene;
    const ops::pass_t draw_world = R_ModelDrawOps(scene.world_model).DrawDebug;
    // A negative r_shownormals counts as on, unlike the other two settings. Without a debug pass
    // for the world, the entities' outlines are left out too.
    if (!draw_world || !(r_showtris.value > 0 || r_shownormals.value != 0 || r_showcollisionbrushes.value > 0))
        return;
    draw_world(*scene.world_entity);
    R_TimeReport("worlddebug");
    EntityStage("modeldebug", &ops::DrawDebug);
}

} // namespace

void R_RenderScene()
{
    const bool draw_world = r_refresh.client.draw_world, debug = r_refresh.view.debug_visible;

    BeginScene();
    if (draw_world)
        DrawSky();
    // Poses are filled in before any lit surface is drawn, because depth, shadow and colour passes
    // share them.
    Stage("animation", R_AnimCache_FillVisible);
    DrawLitSurfaces();

    if (draw_world)
        DrawWorldEffects();
    render_hooks.queue_script_polygons();
    if (debug)
        QueueDebugShapes();
    // Comes after the opaque surfaces, so that their depth hides the translucent ones behind them.
    Stage("drawtrans", R_MeshQueue_RenderTransparent);

    if (debug)
        DrawDebugOutlines();
    if (draw_world)
        Stage("coronas", R_Shadow_DrawCoronas);
    R_ExtraUpdate();
    R_ResetRenderState2D();
}
