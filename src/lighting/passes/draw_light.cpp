// Draws one prepared light: its shadows, by volumes or by a map, and then all that it lights.
//
// Entities that must not shadow themselves are lit before their own shadows join the others.
#include "lighting/lighting.h"
#include "lighting/lights.h"
#include "lighting/passes/light_pass.h"
#include "lighting/passes/render_mode.h"
#include "lighting/scratch.h"
#include "lighting/shadows/cube_sides.h"
#include "lighting/shadows/shadow_maps.h"
#include "lighting/shadows/volume.h"
#include "models/shadow_mesh.h"
#include "platform/vid.h"
#include "render/cvars/debug.h"
#include "render/entity.h"
#include "render/frame/frame.h"
#include "render/refresh.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/frame_data.h"

#include <cmath>

namespace {

using entities_t = std::span<render_entity_t* const>;

// The cube sides of each entry of the light's lists.
scratch_array_t<uint8_t> r_shadow_lightsurfacesides, r_shadow_entitysides, r_shadow_entitysides_noselfshadow;

// Planning and drawing must agree on this answer. When it is true, PlanSides leaves the surface
// masks empty, and the world's map drawing then uses the light's stored meshes instead of reading
// them.
bool UsesCompiledShadows(const rtlight_t& light)
{
    return light.compiled && r_shadow_realtime_world_compile && r_shadow_realtime_world_compileshadow;
}

// A light whose three caster lists are all empty is drawn as an unshadowed one, which spares the
// stencil clear or the map.
bool CastsShadows(const rtlight_t& light)
{
    const size_t casters = light.frame_surfacelist.size() + light.frame_shadowentities.size() +
                           light.frame_shadowentities_noselfshadow.size();
    return casters > 0 && R_Shadow_LightCastsShadows(light);
}

void R_Shadow_DrawEntityLight(const render_entity_t& entity)
{
    // DrawLight works from the matrices that this puts in r_batch, so the setup has to come first.
    R_Shadow_SetupEntityLight(entity);
    R_ModelDrawOps(entity.model).DrawLight(entity, entity.model->sorted_surfaces, {});
}

void R_Shadow_DrawWorldLight(const rtlight_t& light)
{
    const auto draw = R_ModelDrawOps(r_refresh.scene.world_model).DrawLight;
    // A world model may have no light drawing of its own, and a light may reach no world surface
    // in this frame.
    if (!draw || light.frame_surfacelist.empty())
        return;
    R_Shadow_SetupEntityLight(*r_refresh.scene.world_entity);
    draw(*r_refresh.scene.world_entity, light.frame_surfacelist, light.frame_lighttrispvs);
}

void LightEntities(entities_t entities)
{
    for (const render_entity_t* entity : entities)
        R_Shadow_DrawEntityLight(*entity);
}

// These entities are lit while the shadows hold just the world and the ordinary casters. They thus
// receive those shadows, but neither their own nor those of others in the same list.
void LightUnshadowedBySelf(const rtlight_t& light, shadow_test_t shadows)
{
    if (light.frame_lightentities_noselfshadow.empty())
        return;
    R_Shadow_RenderMode_Lighting(shadows);
    LightEntities(light.frame_lightentities_noselfshadow);
}

// Enters the lighting mode afresh, as drawing volumes or map sides since the last lighting has
// changed the depth, colour mask and viewport state.
void LightTheRest(const rtlight_t& light, shadow_test_t shadows)
{
    R_Shadow_RenderMode_Lighting(shadows);
    R_Shadow_DrawWorldLight(light);
    LightEntities(light.frame_lightentities);
}

// Makes the entity current, and gives the light in its space.
shadow_source_t BeginEntityShadow(const rtlight_t& light, const render_entity_t& entity)
{
    R_Surf_SetModelEntity(entity, NEED_POSITIONS);
    const vec3_t origin = Matrix4x4_Transform(entity.inverse_matrix, light.origin);
    // The radius is wanted in the model's own units. A light of radius 200 on an entity of scale 2
    // reaches 100 units there.
    const float radius = light.radius / entity.scale;
    return {origin, {}, radius, box_t::around(origin, radius)};
}

// The world needs no change of space, so the light's origin, radius and cull box for the frame are
// used as they are.
shadow_source_t BeginWorldShadow(const rtlight_t& light)
{
    R_Surf_SetWorldEntity();
    return {light.origin, {}, light.radius, light.frame_cullbox};
}

// Into the side of the map being drawn, or as a volume in the other modes.
void R_Shadow_DrawEntityShadow(const rtlight_t& light, const render_entity_t& entity, int side)
{
    const shadow_source_t source = BeginEntityShadow(light, entity);
    const model_draw_ops_t& ops = R_ModelDrawOps(entity.model);
    // This relies on the order of the render modes: those from RENDERMODE_SHADOWMAP2D on take map
    // drawing, and the volume modes, with the debug one, must stay below it.
    if (r_shadow_rendermode >= RENDERMODE_SHADOWMAP2D)
        ops.DrawShadowMap(side, entity, source, entity.model->sorted_surfaces, {});
    else
        ops.DrawShadowVolume(entity, source, entity.model->sorted_surfaces);
}

// The side has no meaning for volumes, so 0 is passed for it.
void DrawEntityVolumes(const rtlight_t& light, entities_t entities)
{
    for (const render_entity_t* entity : entities)
        R_Shadow_DrawEntityShadow(light, *entity, 0);
}

void MarkWorldCasters(const rtlight_t& light, const model_t& world)
{
    R_Shadow_PrepareShadowMarks(world.brush.shadow_mesh->mesh.triangle_count);
    for (const int index : light.frame_surfacelist) {
        const model_surface_t& surface = world.surfaces[index];
        const int end = surface.first_shadow_triangle + surface.triangle_count;
        // Surfaces own consecutive triangles of the shadow mesh. One with first_shadow_triangle 40
        // and triangle_count 3 tests bits 40, 41 and 42 of the light's triangle set.
        for (int triangle = surface.first_shadow_triangle; triangle < end; triangle++) {
            if (Mod_TestBit(light.frame_shadowtrispvs, triangle))
                R_Shadow_MarkTriangle(triangle);
        }
    }
}

void R_Shadow_DrawWorldShadow_ShadowVolume(const rtlight_t& light)
{
    if (light.frame_surfacelist.empty())
        return;
    const model_t& world = *r_refresh.scene.world_model;
    const shadow_source_t source = BeginWorldShadow(light);
    // Stored meshes come first, then the world's shadow mesh, then the model's own drawing. A
    // compiled light without static_zfailmeshes draws nothing here and does not fall through to
    // the other ways.
    if (UsesCompiledShadows(light)) {
        if (light.static_zfailmeshes)
            R_Shadow_DrawCompiledVolume(*light.static_zfailmeshes);
    } else if (world.brush.shadow_mesh) {
        MarkWorldCasters(light, world);
        // The volume is pushed out beyond the whole world. With a light radius of 300, a world
        // radius of 4000 and a cvar of 0, that is 8300 units.
        R_Shadow_Volume(caster_mesh_t::of(world.brush.shadow_mesh->mesh), source,
                        light.radius + 2 * world.radius + r_shadow_projectdistance.value);
    } else {
        R_ModelDrawOps(&world).DrawShadowVolume(*r_refresh.scene.world_entity, source, light.frame_surfacelist);
    }
}

shadow_test_t DrawWithVolumes(const rtlight_t& light)
{
    // Entered here, since a model may change the polygon offset before it hands over its volume.
    R_Shadow_RenderMode_StencilShadowVolumes();
    // The clear follows the mode change because glClear obeys the stencil mask, which entering the
    // mode has set to all bits.
    R_Shadow_ClearStencil();
    R_Shadow_DrawWorldShadow_ShadowVolume(light);
    DrawEntityVolumes(light, light.frame_shadowentities);

    LightUnshadowedBySelf(light, shadow_test_t::stencil);
    // The lighting above may have left the volume mode, so it is entered again. The stencil is not
    // cleared, and these volumes add to the counts already there for the final lighting.
    if (!light.frame_shadowentities_noselfshadow.empty()) {
        R_Shadow_RenderMode_StencilShadowVolumes();
        DrawEntityVolumes(light, light.frame_shadowentities_noselfshadow);
    }
    LightTheRest(light, shadow_test_t::stencil);
    return shadow_test_t::stencil;
}

// Coarser for a light that is far away.
int ShadowMapSize(const rtlight_t& light)
{
    const vec3_t& eye = r_refresh.view.origin;
    const float radii_away = Distance(light.cullbox.nearest_point(eye), eye) / light.radius;
    // Size falls with the square root of the distance in radii, and stays full within one radius.
    // At radius 400 and precision 1, an eye 1600 units from the box is 4 radii away and gets 400 /
    // 2 = 200 before the minimum and the fitting.
    const float size = light.radius * r_shadow_shadowmapping_precision.value / std::sqrt(std::max(1.0f, radii_away));
    return R_Shadow_FitShadowMapSize(std::max(SaturateToInt(size), r_shadow_shadowmapping_minsize.integer));
}

// Which sides of the map are needed, and what goes into each.
struct side_plan_t {
    // A side is worth drawing if something lit lies in it, and needs geometry if something casts
    // into it. The byte lists run parallel to the light's lists and point into the shared scratch
    // arrays, so they last until the next light is planned.
    int receivers = 0, casters = 0;
    bytes_t surface_sides, entity_sides, noselfshadow_sides;
};

side_plan_t PlanSides(const rtlight_t& light, int size)
{
    // The bias makes the side test allow for the map's border, so it depends on the size chosen
    // before planning.
    const float bias = R_Shadow_BorderBias(size, r_shadow_method.border);
    matrix4x4_t abs_worldtolight = light.worldtolight;
    Matrix4x4_Abs(abs_worldtolight);
    const auto sides_of = [&](const box_t& box) {
        return R_Shadow_BoxSideMask(box, light.worldtolight, abs_worldtolight, bias);
    };

    side_plan_t plan;
    // Stores one mask for each entry of the list and adds them all to plan.casters.
    const auto add_casters = [&](scratch_array_t<uint8_t>& array, auto list, auto bounds_of) {
        const std::span<uint8_t> masks = array.reserve(list.size());
        for (size_t i = 0; i < list.size(); i++)
            plan.casters |= masks[i] = static_cast<uint8_t>(sides_of(bounds_of(list[i])));
        return masks;
    };

    // A compiled light has the masks of the whole static world stored with it, so its surfaces
    // need no tests.
    if (UsesCompiledShadows(light) && !light.frame_surfacelist.empty()) {
        plan.receivers = light.static_receivermask;
        plan.casters = light.static_castermask;
    } else {
        plan.surface_sides = add_casters(r_shadow_lightsurfacesides, light.frame_surfacelist,
                                         [](int index) { return r_refresh.scene.world_model->surfaces[index].bounds; });
        // World surfaces in the list both cast and receive, so the masks start out equal. The copy
        // is taken before entity casters are added below, as a caster alone gives no reason to
        // draw a side.
        plan.receivers = plan.casters;
    }
    for (const entities_t lit : {light.frame_lightentities, light.frame_lightentities_noselfshadow}) {
        // Stops as soon as all six sides are wanted, since further boxes could add nothing.
        for (size_t i = 0; i < lit.size() && plan.receivers != ALL_CUBE_SIDES; i++)
            plan.receivers |= sides_of(lit[i]->bounds());
    }
    // Sides whose light cannot reach the view are dropped last, after every receiver has been
    // added. The casters are not cut, so the drawing loops test both masks.
    plan.receivers &= R_Shadow_FrustumSideMask(light, size, r_shadow_method.border);

    const auto entity_bounds = [](const render_entity_t* entity) { return entity->bounds(); };
    plan.entity_sides = add_casters(r_shadow_entitysides, light.frame_shadowentities, entity_bounds);
    plan.noselfshadow_sides =
        add_casters(r_shadow_entitysides_noselfshadow, light.frame_shadowentities_noselfshadow, entity_bounds);
    return plan;
}

// The masks go to the model's own drawing, which picks its surfaces by them. Compiled meshes are
// already split by side.
void R_Shadow_DrawWorldShadow_ShadowMap(const rtlight_t& light, int side, bytes_t surface_sides)
{
    if (light.frame_surfacelist.empty())
        return;
    const shadow_source_t source = BeginWorldShadow(light);
    if (!UsesCompiledShadows(light))
        R_ModelDrawOps(r_refresh.scene.world_model)
            .DrawShadowMap(side, *r_refresh.scene.world_entity, source, light.frame_surfacelist, surface_sides);
    else if (light.static_shadowmapmeshes)
        R_Shadow_DrawCompiledSide(*light.static_shadowmapmeshes, side);
}

void DrawEntitiesIntoSide(const rtlight_t& light, int side, entities_t entities, bytes_t entity_sides)
{
    for (size_t i = 0; i < entities.size(); i++) {
        if (HasSide(entity_sides[i], side))
            R_Shadow_DrawEntityShadow(light, *entities[i], side);
    }
}

shadow_test_t DrawWithShadowMap(const rtlight_t& light)
{
    const int size = ShadowMapSize(light);
    const side_plan_t plan = PlanSides(light, size);

    shadow_test_t shadows = shadow_test_t::none;
    for (int side = 0; side < 6; side++) {
        // Passing all receivers as the clear mask lets an atlas be cleared in one go at its first
        // side. If no side can be entered, shadows stays none and the light is drawn unshadowed.
        if (!HasSide(plan.receivers, side) || !R_Shadow_RenderMode_ShadowMap(side, plan.receivers, size))
            continue;
        shadows = shadow_test_t::shadow_map;
        // A side that nothing casts into has still been entered above, because its old depths had
        // to be cleared before surfaces read it.
        if (HasSide(plan.casters, side)) {
            R_Shadow_DrawWorldShadow_ShadowMap(light, side, plan.surface_sides);
            DrawEntitiesIntoSide(light, side, light.frame_shadowentities, plan.entity_sides);
        }
    }

    LightUnshadowedBySelf(light, shadows);
    for (int side = 0; side < 6 && !plan.noselfshadow_sides.empty(); side++) {
        // A clear mask of 0 keeps the depths from the first loop, so that these casters join the
        // others in the same map.
        if (HasSide(plan.receivers & plan.casters, side) && R_Shadow_RenderMode_ShadowMap(side, 0, size))
            DrawEntitiesIntoSide(light, side, light.frame_shadowentities_noselfshadow, plan.noselfshadow_sides);
    }
    LightTheRest(light, shadows);
    return shadows;
}

// LightTheRest goes first because it enters the lighting mode, in which the remaining entities are
// then lit too.
shadow_test_t DrawWithoutShadows(const rtlight_t& light)
{
    LightTheRest(light, shadow_test_t::none);
    LightEntities(light.frame_lightentities_noselfshadow);
    return shadow_test_t::none;
}

void DrawDebugViews(const rtlight_t& light)
{
    // The volumes are shown whichever shadow method does the real drawing.
    if (r_showshadowvolumes && CastsShadows(light)) {
        R_Shadow_RenderMode_VisibleShadowVolumes();
        R_Shadow_DrawWorldShadow_ShadowVolume(light);
        DrawEntityVolumes(light, light.frame_shadowentities);
        DrawEntityVolumes(light, light.frame_shadowentities_noselfshadow);
    }
    if (r_showlighting) {
        R_Shadow_RenderMode_VisibleLighting();
        R_Shadow_DrawWorldLight(light);
        LightEntities(light.frame_lightentities);
        LightEntities(light.frame_lightentities_noselfshadow);
    }
}

// Maps are preferred to volumes. Volumes need a stencil buffer, and without one the light passes
// through everything.
shadow_test_t DrawSurfaces(const rtlight_t& light)
{
    if (CastsShadows(light) && R_Shadow_ShadowMappingEnabled())
        return DrawWithShadowMap(light);
    return CastsShadows(light) && vid.stencil ? DrawWithVolumes(light) : DrawWithoutShadows(light);
}

// Makes the light current, if it shows. After an overflow the light's lists may be missing.
bool BeginLight(const rtlight_t& light)
{
    // A true answer from the scissor test rejects the light.
    if (!light.drawn || r_framedata.overflow || R_Shadow_ScissorForBox(light.frame_cullbox))
        return false;
    R_ExtraUpdate();
    // Must precede all drawing, since entity setup, map sides and the deferred pass read the light
    // from r_batch.
    R_Shadow_SetCurrentLight(&light);
    return true;
}

} // namespace

void R_Shadow_DrawLight(const rtlight_t& light)
{
    if (!BeginLight(light))
        return;
    // Deferred lights are drawn before the scene, which would cover their debug views; those come after it.
    if (r_refresh.view.debug_visible && !r_shading.prepass.active)
        DrawDebugViews(light);
    // Under deferred lighting this only draws the shadows, and queues the transparent surfaces.
    const shadow_test_t shadows = DrawSurfaces(light);
    // Comes after the shadows are complete, and is told which kind to test when it adds the light
    // to the prepass buffer.
    if (r_shading.prepass.active)
        R_Shadow_RenderMode_DrawDeferredLight(shadows);
    // The matrices in r_batch join the last entity to this light, so that entity is not left
    // current for whatever is drawn next.
    r_batch.entity = nullptr;
}

// Makes the light current again by itself, so it can run in a later pass, after other lights have
// taken its place.
void R_Shadow_DrawLightDebugViews(const rtlight_t& light)
{
    if (!BeginLight(light))
        return;
    DrawDebugViews(light);
    r_batch.entity = nullptr;
}

// Must not run while a light is being drawn, as the side plan points into these arrays. The next
// plan reserves them again.
void R_Shadow_FreeSideMasks()
{
    r_shadow_lightsurfacesides.release();
    r_shadow_entitysides.release();
    r_shadow_entitysides_noselfshadow.release();
}
