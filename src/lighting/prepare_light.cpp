// Decides whether a light shows in the view, and gathers what it lights and what casts its shadows.
#include "lighting/cvars.h"
#include "lighting/lights.h"
#include "lighting/scratch.h"
#include "lighting/shadows/casters.h"
#include "lighting/shadows/shadow_maps.h"
#include "models/model.h"
#include "render/frame/visibility.h"
#include "render/surfaces/anim_cache.h"
#include "render/surfaces/frame_data.h"
#include "render/textures/builtin.h"
#include "render/textures/cubemap.h"

#include <cmath>

namespace {

// Slack for rounding, in world units: a point 0.02 behind a plane still counts as in front, one
// 0.04 behind does not. Too much slack only keeps a few more casters, while too little could drop
// one whose shadow shows.
constexpr float CASTER_PLANE_MARGIN = 1.0f / 32;
// A model this close to a light is taken for its bearer, and casts no shadow from it.
constexpr float BEARER_DISTANCE_SQUARED = 0.1f;

using entity_list_t = scratch_list_t<render_entity_t*>;
// Refilled for each light by GatherEntities, so their contents hold only until the next light is
// prepared. StoreFrameLists has to store them before that.
entity_list_t r_shadow_lightentities, r_shadow_lightentities_noselfshadow;
entity_list_t r_shadow_shadowentities, r_shadow_shadowentities_noselfshadow;

constexpr entity_list_t* entity_lists[] = {&r_shadow_lightentities, &r_shadow_lightentities_noselfshadow,
                                           &r_shadow_shadowentities, &r_shadow_shadowentities_noselfshadow};

bool Passes(const plane_t& plane, const vec3_t& point)
{
    return plane.distance_to(point) >= -CASTER_PLANE_MARGIN;
}

// The plane through the eye, the light and one edge of the view, if all the view lies on one side of it.
std::optional<plane_t> SilhouettePlane(const vec3_t& light_origin, const vec3_t& corner)
{
    const render_view_t& view = r_refresh.view;
    // Which way this points depends on where the light stands relative to the corner, so both
    // directions are tried below.
    const vec3_t normal = Normalized(Cross(view.origin - corner, light_origin - corner));
    for (const vec3_t& facing : {normal, -normal}) {
        const plane_t plane = Math_MakePlane(facing, Dot(view.origin, facing));
        // The corner is on the plane by construction and is left out, so that rounding cannot make
        // it fail its own plane.
        if (std::all_of(view.frustum_corners.begin(), view.frustum_corners.end(),
                        [&](const vec3_t& other) { return other == corner || Passes(plane, other); }))
            return plane;
    }
    // The plane cuts through the view, so this corner is not on its outline as the light sees it.
    return std::nullopt;
}

// Around the view and the light together: nothing outside can throw a shadow into the view.
void R_Shadow_ComputeCasterCullingPlanes(rtlight_t& light)
{
    const render_view_t& view = r_refresh.view;
    // A reference to the light's own field, so every return below leaves a count that matches the
    // planes written.
    int& count = light.frame_numcasterplanes = 0;
    for (int side = 0; side < FRUSTUM_NEAR_PLANE; side++) {
        // With the light in front of a side plane, whatever is wholly behind that plane cannot
        // come between the light and a visible point. With the light behind it, such a caster
        // could, so the plane is left out.
        if (Passes(view.frustum[side], light.origin))
            light.frame_casterplanes[count++] = view.frustum[side];
    }
    // The light is within all the side planes, which then bound the view and the light without
    // further help.
    if (count == FRUSTUM_NEAR_PLANE)
        return;
    // The silhouette planes all pass through the eye, which parallel projection does not have as a
    // common point. The light goes without caster planes.
    if (!view.use_perspective) {
        count = 0;
        return;
    }
    for (const vec3_t& corner : view.frustum_corners) {
        const auto plane = SilhouettePlane(light.origin, corner);
        // Once the array is full, further planes are dropped. That is harmless, as a missing plane
        // only means that fewer casters are culled.
        if (plane && IsValidIndex(count, light.frame_casterplanes))
            light.frame_casterplanes[count++] = *plane;
    }
}

std::span<const plane_t> CasterPlanes(const rtlight_t& light)
{
    // Needs R_Shadow_ComputeCasterCullingPlanes to have run for this frame, or these are the
    // planes of an earlier view.
    return std::span(light.frame_casterplanes).first(light.frame_numcasterplanes);
}

bool CanShine(const rtlight_t& light)
{
    const float scales = light.ambientscale + light.diffusescale + light.specularscale;
    // The squared length lets a negative colour count as much as a positive one: (-1, -1, -1) with
    // scales 0, 1 and 0 gives 3. This tests the colour before its style, so a light in the dark
    // phase of a flicker still passes and can be compiled.
    return light.radius > 0 && std::isfinite(light.radius) && IsFinite(light.origin) &&
           scales * LengthSquared(light.color) >= NEGLIGIBLE_LIGHT;
}

// Its shadows were compiled for another way of drawing them, or into side lists with another border, or it was
// compiled with shadows switched on or off since.
bool CompiledShadowsAreStale(const rtlight_t& light)
{
    // A light compiled without shadows has mode -1, so any other value means that shadows were on
    // at the time.
    if (!R_Shadow_LightCastsShadows(light))
        return light.compiledshadowmode != -1;
    return light.compiledshadowmode != r_shadow_method.mode ||
           (r_shadow_method.mode != SHADOWMODE_STENCIL && light.compiledsidebias != R_Shadow_CompiledSideBias());
}

void CompileIfDue(rtlight_t& light)
{
    // The staleness test reads fields that R_RTLight_Compile sets, so it is only reached for a
    // compiled light.
    if (light.isstatic && r_shadow_realtime_world_compile && (!light.compiled || CompiledShadowsAreStale(light)))
        R_RTLight_Compile(light);
}

light_reach_t CompiledReach(const rtlight_t& light)
{
    // Spans of what the light owns, in the field order of light_reach_t. They hold until
    // R_RTLight_Uncompile.
    return {light.cullbox,        light.static_leaflist,      light.static_surfacelist,
            light.static_leafpvs, light.static_shadowtrispvs, light.static_lighttrispvs};
}

bool ReachesVisibleLeaf(const light_reach_t& reach)
{
    const auto& visible = r_refresh.view_cache.world_leaf_visible;
    // An empty list counts as visible, since R_RTLight_FindReach gives one, with only a box, when
    // the world cannot say what the light reaches.
    return reach.leafs.empty() ||
           std::any_of(reach.leafs.begin(), reach.leafs.end(), [&](int leaf) { return visible[leaf]; });
}

bool TouchesLitLeaf(const light_reach_t& reach, const box_t& box)
{
    const model_t* world = r_refresh.scene.world_model;
    // Without leaf bits or a way to test them, the box is presumed to touch, which at worst keeps
    // an entity that could have been skipped.
    return reach.leaf_bits.empty() || !world->ops.box_touching_leaf_pvs ||
           world->ops.box_touching_leaf_pvs(*world, reach.leaf_bits, box);
}

void GatherEntities(const rtlight_t& light, const light_reach_t& reach)
{
    const auto entities = r_refresh.scene.entities();
    for (entity_list_t* list : entity_lists)
        list->reset(entities.size());

    for (size_t i = 0; i < entities.size(); i++) {
        render_entity_t* entity = entities[i];
        const box_t box = entity->bounds();
        if (!box.overlaps(reach.bounds) || R_CullBoxCustomPlanes(box, CasterPlanes(light)))
            continue;

        const model_draw_ops_t& ops = R_ModelDrawOps(entity->model);
        // Only being lit requires the entity to be visible. A caster may stand outside the view
        // and still throw its shadow into it.
        const bool lit = r_refresh.view_cache.entity_visible[i] && ops.DrawLight && (entity->flags & RENDER_LIGHT);
        const bool casts =
            (entity->flags & RENDER_SHADOW) && ops.DrawShadowVolume &&
            DistanceSquared(Matrix4x4_OriginFromMatrix(entity->matrix), light.origin) > BEARER_DISTANCE_SQUARED;
        if (!(lit || casts) || !TouchesLitLeaf(reach, box))
            continue;

        if (lit) {
            // One entity may join both a light list and a shadow list. The border differs between
            // them: an exterior model without RENDER_NOSELFSHADOW is lit with the ordinary
            // entities but casts with those set apart.
            const bool apart = entity->flags & RENDER_NOSELFSHADOW;
            (apart ? r_shadow_lightentities_noselfshadow : r_shadow_lightentities).add(entity);
        }
        if (casts) {
            const bool apart = entity->flags & (RENDER_NOSELFSHADOW | RENDER_EXTERIORMODEL);
            (apart ? r_shadow_shadowentities_noselfshadow : r_shadow_shadowentities).add(entity);
        }
    }
}

// Casters outside the view have not been posed yet.
std::span<render_entity_t*> StoreCasters(const entity_list_t& casters)
{
    for (render_entity_t* entity : casters.elements()) {
        if (!entity->anim_vertices)
            R_AnimCache_PrepareEntity(*entity, NEED_POSITIONS);
    }
    return R_FrameData_Store(casters.elements());
}

void StoreFrameLists(rtlight_t& light, const light_reach_t& reach, bool reach_lasts)
{
    light.frame_lightentities = R_FrameData_Store(r_shadow_lightentities.elements());
    light.frame_lightentities_noselfshadow = R_FrameData_Store(r_shadow_lightentities_noselfshadow.elements());
    light.frame_shadowentities = StoreCasters(r_shadow_shadowentities);
    light.frame_shadowentities_noselfshadow = StoreCasters(r_shadow_shadowentities_noselfshadow);

    // A compiled reach is owned by the light and can be pointed to. A fresh one lies in scratch
    // arrays that the next light's search reuses, so it is moved to the frame data.
    const auto keep = [&](auto list) -> decltype(list) {
        if (reach_lasts)
            return list;
        return R_FrameData_Store(list);
    };
    light.frame_cullbox = reach.bounds;
    light.frame_surfacelist = keep(reach.surfaces);
    light.frame_shadowtrispvs = keep(reach.shadow_triangle_bits);
    light.frame_lighttrispvs = keep(reach.light_triangle_bits);
}

} // namespace

void R_Shadow_UpdateLightColor(rtlight_t& light)
{
    const auto& styles = r_refresh.scene.rtlightstyle_values;
    const float brightness = IsValidIndex(light.style, styles) ? styles[light.style] : 1;
    // Computed from the unchanged base colour, so repeated calls do not compound. A style outside
    // the table, such as -1, gives a brightness of 1.
    light.currentcolor = light.color * (brightness * r_shadow_lightintensityscale.value);
}

void R_Shadow_PrepareLight(rtlight_t& light)
{
    // Cleared first, so that each early return leaves the light undrawn. Its frame lists are then
    // leftovers and must not be read.
    light.drawn = false;
    light.currentcubemap = light.cubemapname.empty() ? r_tex_whitecube : R_GetCubemap(light.cubemapname.view());
    R_Shadow_UpdateLightColor(light);
    if (!CanShine(light))
        return;
    // Comes before the culling below because compiling narrows cullbox. A light out of view is
    // therefore compiled too.
    CompileIfDue(light);
    if (LengthSquared(light.currentcolor) < NEGLIGIBLE_LIGHT || R_CullBox(light.cullbox))
        return;

    // Both the search for the reach and GatherEntities use these planes, so they have to be ready
    // by now.
    R_Shadow_ComputeCasterCullingPlanes(light);
    // With the cvar switched off, a light that is still compiled is searched afresh instead.
    const bool use_compiled = light.compiled && r_shadow_realtime_world_compile;
    const light_reach_t reach = use_compiled ? CompiledReach(light) : R_RTLight_FindReach(light, CasterPlanes(light));
    // A fresh reach can be smaller than the cullbox tested above. For a compiled light, the two
    // boxes are the same.
    if (R_CullBox(reach.bounds) || !ReachesVisibleLeaf(reach))
        return;

    GatherEntities(light, reach);
    // Casters are not counted: with nothing lit, their shadows have nothing to fall on.
    if (reach.surfaces.size() + r_shadow_lightentities.size() + r_shadow_lightentities_noselfshadow.size() == 0)
        return;
    StoreFrameLists(light, reach, use_compiled);
    light.drawn = true;
    r_refresh.stats.lights++;
}

void R_Shadow_FreeEntityLists()
{
    // The next GatherEntities reserves the memory again.
    for (entity_list_t* list : entity_lists)
        list->release();
}
