/*
 * Works out what a view can see and runs drawing passes over it. R_View_UpdateVectors takes the
 * eye and axes from the view's matrix; R_View_Update then sizes the cache, builds the frustum,
 * marks the visible world, tests the entities and lights them. The results lie in
 * r_refresh.view_cache, one byte per entity in the order of the scene's list, so that list must
 * not change before the passes have run. Overlays skip the tests and hide entities by their flags
 * alone.
 */
#include "render/frame/visibility.h"

#include "core/host_state.h"
#include "core/math/random.h"
#include "models/model.h"
#include "render/cvars/scene.h"
#include "render/effects/sprite.h"
#include "render/frame/entity_light.h"
#include "render/gl_main.h"
#include "render/water_state.h"
#include "render/world/world.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float FRUSTUM_CORNER_DISTANCE = 1024;
// Each sample is a trace through the world, for every hidden entity in every view: a server's setting of millions would
// stop the frames.
constexpr int MAX_TRACE_SAMPLES = 256;

void UpdateFrustum(render_view_t& view)
{
    const matrix_vectors_t axes = Matrix4x4_ToVectors(view.matrix);
    // The offset moves the plane along its normal, counted from the eye.
    const auto plane = [&](const vec3_t& normal, float offset) {
        return Math_MakePlane(normal, Dot(normal, view.origin) + offset);
    };

    for (int side = 0; side < 4; side++) {
        const bool sideways = side < 2;
        // Normals point into the view. Sides 0 to 3 bound it on the left, right, top and bottom.
        const vec3_t inward = (sideways ? axes.left : axes.up) * (side & 1 ? 1.0f : -1.0f);
        if (view.use_perspective) {
            const float tangent = sideways ? view.frustum_x : view.frustum_y;
            // At a tangent of 1, a half angle of 45 degrees, this is forward plus inward, which
            // leans halfway between them. The plane passes through the eye, hence the offset of 0.
            view.frustum[side] = plane(Normalized(axes.forward + inward / tangent), 0);
            const vec3_t corner = axes.forward + axes.left * (side & 1 ? view.frustum_x : -view.frustum_x) +
                                  axes.up * (side & 2 ? view.frustum_y : -view.frustum_y);
            // Bit 0 of the side chooses left over right, bit 1 up over down. These are points on
            // the edges of the view, not on a far plane, and a view without perspective leaves
            // them untouched.
            view.frustum_corners[side] = view.origin + corner * FRUSTUM_CORNER_DISTANCE;
        } else {
            view.frustum[side] = plane(Normalized(inward), -(sideways ? view.ortho_x : view.ortho_y));
        }
    }

    view.frustum[FRUSTUM_NEAR_PLANE] = plane(axes.forward, float(r_refresh.near_clip));
    view.num_frustum_planes = FRUSTUM_NEAR_PLANE + 1;
    // The water plane is an additional plane, so the count is 5 or 6 depending on the view.
    if (view.use_clip_plane)
        view.frustum[view.num_frustum_planes++] = Math_MakePlane(view.clip_plane.normal, view.clip_plane.dist);
}

// Which of the player's own weapon and body this view leaves out.
uint32_t HiddenEntityFlags()
{
    // Environment maps and refractions show neither the weapon nor the body.
    if (r_refresh.envmap || water_state.rendering_refraction)
        return RENDER_VIEWMODEL | RENDER_EXTERIORMODEL;
    // Seen from outside, the body belongs in the picture and the weapon held before the eye does
    // not.
    if (chase_active || water_state.rendering_scene)
        return RENDER_VIEWMODEL | (r_drawexteriormodel ? 0 : RENDER_EXTERIORMODEL);
    return RENDER_EXTERIORMODEL | (r_drawviewmodel ? 0 : RENDER_VIEWMODEL);
}

bool IsLabel(const render_entity_t& entity)
{
    return entity.model && entity.model->type == MODEL_SPRITE && R_Sprite_IsLabel(entity.model->sprite.type);
}

// Tries the centre first, then random points in the box. Zero samples leave the centre trace
// alone. A false result means that no trace got through, not that the box is surely hidden.
bool CanSeeBox(const model_t& world, const box_t& box, int samples)
{
    const vec3_t eye = r_refresh.view.origin;
    if (box.contains(eye) || world.ops.trace_line_of_sight(world, eye, box.center()))
        return true;

    for (int sample = 0; sample < samples; sample++) {
        const vec3_t fraction{Random_Float(0, 1), Random_Float(0, 1), Random_Float(0, 1)};
        if (world.ops.trace_line_of_sight(world, eye, box.mins + box.size() * fraction))
            return true;
    }
    return false;
}

// The samples may miss an entity that is partly in sight, so one that was seen lately stays.
bool IsHiddenByTraces(const model_t& world, render_entity_t& entity)
{
    if (!r_cullentities_trace || !world.ops.trace_line_of_sight || r_refresh.view.use_clip_plane)
        return false;
    // The world's objects and models whose names begin with '*' are left to the leaf test.
    if (entity.flags & RENDER_WORLDOBJECT || (entity.model && entity.model->name[0] == '*'))
        return false;
    // Entities with number 0 take the setting for temporary entities. A negative count turns the
    // traces off for that kind.
    const int samples =
        entity.entity_number ? r_cullentities_trace_samples.integer : r_cullentities_trace_tempentitysamples.integer;
    if (samples < 0)
        return false;

    // An enlargement of no number, or one without end, would leave no box to see (minus endless turns it inside out,
    // and endless makes no number of a flat side), and hide what is in plain sight.
    const float enlarge = std::isfinite(r_cullentities_trace_enlarge.value) ? r_cullentities_trace_enlarge.value : 0;
    // Added on both sides: a box 100 wide with an enlargement of 0.1 grows by 10 each way, to 120.
    const vec3_t margin = entity.bounds().size() * enlarge;
    // So large an enlargement that the box lies beyond a float's reach would leave none either.
    box_t box{entity.mins - margin, entity.maxs + margin};
    if (!IsFinite(box.mins) || !IsFinite(box.maxs))
        box = entity.bounds();
    // An entity last seen at 10 seconds, with a delay of 1, stays until the clock passes 11.
    if (!CanSeeBox(world, box, std::min(samples, MAX_TRACE_SAMPLES)))
        return entity.last_trace_visible_time < host_realtime - r_cullentities_trace_delay.value;
    entity.last_trace_visible_time = host_realtime;
    return false;
}

// Labels are spared the frustum test but not the leaf test. The weapon and entities drawn without
// depth test skip the leaf test and the traces, as walls do not hide them. The traces come last,
// being the dearest test.
bool IsVisible(render_entity_t& entity, uint32_t hidden_flags)
{
    if (entity.flags & hidden_flags || (R_CullBox(entity.bounds()) && !IsLabel(entity)))
        return false;

    const model_t* world = r_refresh.scene.world_model;
    if (!world || !world->ops.box_touching_visible_leafs || entity.flags & (RENDER_VIEWMODEL | RENDER_NODEPTHTEST))
        return true;
    return world->ops.box_touching_visible_leafs(*world, r_refresh.view_cache.world_leaf_visible, entity.bounds()) &&
           !IsHiddenByTraces(*world, entity);
}

// A change of size replaces the array and zeroes it; with the same size the old contents stay. At
// least one byte is kept, even for a world with nothing to mark.
void FitArray(pool_vector_t<uint8_t>& array, size_t size)
{
    size = std::max<size_t>(size, 1);
    if (array.size() != size)
        array = pool_vector_t<uint8_t>(size, r_renderer_pool);
}

// Tells whether the model has this pass, not whether anything reached the screen.
bool RunPass(model_pass_t pass, const model_t* model, const render_entity_t& entity)
{
    const model_draw_ops_t::pass_t draw = R_ModelDrawOps(model).*pass;
    if (draw)
        draw(entity);
    return draw != nullptr;
}

} // namespace

// Has to run after the view's matrix changes and before R_View_Update, whose frustum and traces
// start from view.origin.
void R_View_UpdateVectors()
{
    render_view_t& view = r_refresh.view;
    const matrix_vectors_t axes = Matrix4x4_ToVectors(view.matrix);
    view.origin = axes.origin;
    view.forward = axes.forward;
    view.left = axes.left;
    view.right = -axes.left;
    view.up = axes.up;
    view.inverse_matrix = Matrix4x4_Invert_Simple(view.matrix);
}

void R_View_Update()
{
    R_ViewCache_Resize();
    UpdateFrustum(r_refresh.view);
    // Comes before the entity loop, because IsVisible checks boxes against the leaves in
    // world_leaf_visible.
    R_Surf_UpdateWorldVisibility(r_refresh.view.use_clip_plane);

    const uint32_t hidden_flags = HiddenEntityFlags();
    const auto entities = r_refresh.scene.entities();
    for (size_t i = 0; i < entities.size(); i++)
        r_refresh.view_cache.entity_visible[i] = IsVisible(*entities[i], hidden_flags);
    R_View_UpdateEntityLighting();
}

void R_View_UpdateOverlay()
{
    R_ViewCache_Resize();
    const uint32_t hidden_flags = HiddenEntityFlags();
    const auto entities = r_refresh.scene.entities();
    for (size_t i = 0; i < entities.size(); i++)
        r_refresh.view_cache.entity_visible[i] = !(entities[i]->flags & hidden_flags);
    R_View_UpdateEntityLighting();
}

void R_ViewCache_Resize()
{
    view_cache_t& cache = r_refresh.view_cache;
    const render_scene_t& scene = r_refresh.scene;
    // Room is made for all the slots at once, so a varying entity count does not allocate again.
    // The array is made anew from the renderer's pool, and its old marks are dropped.
    if (cache.entity_visible.capacity() < scene.entity_slots.size()) {
        cache.entity_visible = pool_vector_t<uint8_t>(r_renderer_pool);
        cache.entity_visible.reserve(scene.entity_slots.size());
    }
    // Entries that are added start as visible until the view is updated.
    cache.entity_visible.resize(scene.entity_count, 1);

    // A scene without a world, such as the menu's, leaves the level's arrays as they are.
    const model_t* world = scene.world_model;
    if (!world)
        return;
    // One bit per cluster, rounded up to whole bytes: 9 clusters take 2 bytes. The world's
    // chainlength wins if it is larger.
    FitArray(cache.world_pvs_bits, std::max((world->brush.numclusters + 7) / 8, world->brush.chainlength));
    FitArray(cache.world_leaf_visible, world->brush.leafs.size());
    FitArray(cache.world_surface_visible, world->surfaces.size());
}

// The next R_ViewCache_Resize allocates the arrays again.
void R_ViewCache_Free()
{
    r_refresh.view_cache = {};
}

bool R_View_RunWorldPass(model_pass_t pass)
{
    const render_scene_t& scene = r_refresh.scene;
    return r_refresh.client.draw_world && scene.world_entity && RunPass(pass, scene.world_model, *scene.world_entity);
}

bool R_View_RunEntityPass(model_pass_t pass)
{
    bool any = false;
    // The |= runs the pass for each visible entity even after one has returned true; a
    // short-circuiting || would stop the drawing there.
    R_View_ForEachVisibleEntity([&](const render_entity_t& entity) { any |= RunPass(pass, entity.model, entity); });
    return any;
}
