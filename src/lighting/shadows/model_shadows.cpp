// r_shadows: every model throws its outline a fixed distance, whatever lights there are.
#include "core/math/numbers.h"
#include "lighting/cvars.h"
#include "lighting/lighting.h"
#include "lighting/passes/render_mode.h"
#include "lighting/shadows/shadow_maps.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/cvars/shading.h"
#include "render/frame/render_state.h"
#include "render/frame/visibility.h"
#include "render/shaders/setup.h"
#include "render/surfaces/anim_cache.h"
#include "render/surfaces/entity_setup.h"

#include <algorithm>

namespace {

// Bounds the climb up tag_parent, so that entities attached to each other in a ring can't hang it.
constexpr int MAX_ATTACHMENT_DEPTH = 32;

vec3_t ThrowDirection()
{
    return Normalized(Math_ParseVector(r_shadows_throwdirection.string).value);
}

// True for the two flat kinds of map. The cube map and plain stencil shadows get no map of the
// models' shadows.
bool UsesAtlas()
{
    return r_shadow_method.mode == SHADOWMODE_MAP2D || r_shadow_method.mode == SHADOWMODE_MAPRECT;
}

// `draw` names the operation that the caller is about to use, and an entity whose model has none
// is passed over. Preparing and drawing go through this same filter, so they agree on who casts.
template <typename Operation, typename Visit>
void ForEachCaster(Operation model_draw_ops_t::*draw, Visit visit)
{
    for (render_entity_t* entity : r_refresh.scene.entities()) {
        if (R_ModelDrawOps(entity->model).*draw && (entity->flags & RENDER_SHADOW) &&
            (!entity->model->is_submodel() || r_shadows_castfrombmodels))
            visit(*entity);
    }
}

// Shadow sources are given in the model's space, so the distance must be too. An entity at scale 2
// has an inverse of scale 0.5, and a throw of 500 becomes 250 of its units.
float LocalThrowDistance(const render_entity_t& entity)
{
    return r_shadows_throwdistance.value * Matrix4x4_ScaleFromMatrix(entity.inverse_matrix);
}

// The square of the world that the shadow map covers, as seen along the direction of the shadows.
struct shadow_frame_t {
    int size;     // in pixels
    float radius; // from the centre to an edge
    vec3_t center;
    vec3_t forward, right, direction;

    // The upright box around the slanted block that the map covers: summing the absolute parts of
    // its three half axes gives the reach along each axis of the target space. With shadows going
    // straight down, a radius of 512 and a throw of 300, the half size in the world is 512, 512,
    // 300.
    box_t box(const matrix4x4_t& to_space) const
    {
        const auto extent = [&](const vec3_t& axis) { return Abs(Matrix4x4_Transform3x3(to_space, axis)); };
        const vec3_t half =
            extent(direction) * r_shadows_throwdistance.value + (extent(forward) + extent(right)) * radius;
        return box_t{-half, half}.translated(Matrix4x4_Transform(to_space, center));
    }

    // To 0..1 on each axis.
    matrix4x4_t world_to_map() const
    {
        // Each row divides by the full width, so a point `radius` ahead of the centre gives 0.5,
        // and 1 once the centre has been moved to 0.5. Depth grows along the shadows, from one
        // throw distance before the centre to one beyond it.
        const vec3_t rows[] = {forward / (2 * radius), right / (2 * radius),
                               direction / (2 * r_shadows_throwdistance.value)};
        matrix4x4_t matrix = Matrix4x4_TransposeCopy(Matrix4x4_FromVectors(rows[0], rows[1], rows[2], {}));
        // Needs the rotation and scale already in place, as it finds where they put the centre and
        // makes up the difference to 0.5.
        Matrix4x4_SetOrigin(matrix, vec3_t::all(0.5f) - Matrix4x4_Transform3x3(matrix, center));
        return matrix;
    }
};

shadow_frame_t ShadowFrame()
{
    const render_view_t& view = r_refresh.view;
    shadow_frame_t frame;
    frame.size = 2 * r_shadow_method.max_size;
    // Pixels divided by pixels per unit, then halved. A size of 1024 at precision 1 and scale 0.5
    // covers 2048 units, a radius of 1024.
    frame.radius = 0.5f * frame.size / (r_shadow_shadowmapping_precision.value * r_shadows_shadowmapscale.value);
    frame.direction = ThrowDirection();

    const float forward_share = std::abs(Dot(view.forward, frame.direction));
    // Take the view axis that lies less along the shadows, as one parallel to them would leave
    // nothing to normalize below. Looking straight down with shadows going straight down, that is
    // `up`.
    const vec3_t ahead = forward_share <= std::abs(Dot(view.up, frame.direction)) ? view.forward : view.up;
    frame.forward = Normalized(ahead - frame.direction * Dot(ahead, frame.direction));
    frame.right = Cross(frame.direction, frame.forward);

    // Unless told otherwise, spend the map on what lies ahead of the eye.
    const vec3_t focus = Math_ParseVector(r_shadows_focus.string).value;
    // Looking across the shadows, the share is 0 and the centre moves a whole radius ahead, with
    // the eye on the map's edge. Looking along them it is 1 and the centre stays at the eye.
    frame.center = view.origin + (IsZero(focus) ? frame.forward * ((1 - forward_share) * frame.radius)
                                                : view.right * focus.x + view.up * focus.y - view.forward * focus.z);
    return frame;
}

void DrawCastersIntoMap(const shadow_frame_t& frame, const shadow_map_t& map, const matrix4x4_t& map_to_world)
{
    const int size = frame.size, border = r_shadow_method.border;
    R_Shadow_BeginShadowMap(map);
    R_SetViewport(R_Viewport_InitOrtho(map_to_world, {0, 0, size, size}, {0, 0, 1, 1, 0, -1}));
    R_Shadow_SetMirroredCulling(false);

    // The border stays clear: everything outside the map reads it.
    GL_Scissor(0, 0, size, size + border);
    GL_Clear(GL_DEPTH_BUFFER_BIT);
    // glScissor refuses a negative width, so borders that meet leave an empty rectangle instead.
    const int inner_size = std::max(size - 2 * border, 0);
    GL_Scissor(border, border, inner_size, inner_size);

    ForEachCaster(&model_draw_ops_t::DrawShadowMap, [&](const render_entity_t& entity) {
        // The source is brought into each model's space, so that its vertices needn't be moved to
        // the world to choose the casters.
        const matrix4x4_t& to_model = entity.inverse_matrix;
        const shadow_source_t source{Matrix4x4_Transform(to_model, frame.center),
                                     Matrix4x4_Transform3x3(to_model, frame.direction), LocalThrowDistance(entity),
                                     frame.box(to_model)};
        R_Surf_SetModelEntity(entity, NEED_POSITIONS);
        R_ModelDrawOps(entity.model).DrawShadowMap(0, entity, source, entity.model->sorted_surfaces, {});
    });
}

void ShadeWithMap(const shadow_frame_t& frame, const shadow_map_t& map)
{
    const render_viewport_t& viewport = r_refresh.view.viewport;
    const auto clip_to_world = Matrix4x4_Invert_Full(viewport.projection_matrix * viewport.view_matrix);
    if (!clip_to_world)
        return;

    const auto size = static_cast<float>(frame.size);
    // Depth 0 to 1 spans two throw distances, hence the division. A smaller map has coarser texels
    // and gets more bias: half the size, twice the bias.
    const float bias = r_shadow_shadowmapping_bias.value * r_shadow_shadowmapping_nearclip.value /
                       (2 * r_shadows_throwdistance.value) * (SHADOWMAP_BIAS_SIZE / size);
    // Turns y over while scaling to texels: at size 1024, a y of 0.25 lands on 768. Taking half
    // the bias off the depth moves the shaded point towards the light, which keeps a surface from
    // shadowing itself.
    matrix4x4_t map_to_texels = Matrix4x4_CreateScale3({size, -size, 1});
    Matrix4x4_AdjustOrigin(map_to_texels, {0, size, -0.5f * bias});

    // This replaces the whole state, so the fields particular to the models' map must be set after
    // it.
    shadow_map_state_t& state = r_shading.shadow_map = R_Shadow_ShadowMapState(map);
    state.ortho = true;
    // Read from the right: clip space to the world, to 0..1 on the map, to texels.
    state.matrix = map_to_texels * frame.world_to_map() * *clip_to_world;
    state.parameters = {size, size, 1, Clamp(1 - r_shadows_darken.value, 0, 1)};
}

// In the entity's space. What is attached to another entity goes by the light on that one, so that the shadows agree.
vec3_t DirectionAwayFromLight(const render_entity_t& entity)
{
    const render_entity_t* root = &entity;
    for (int depth = 0; root->tag_parent && depth < MAX_ATTACHMENT_DEPTH; depth++)
        root = root->tag_parent;
    // An unattached entity uses its own light, and so does one whose chain is still unfinished at
    // the depth limit.
    if (root == &entity || root->tag_parent)
        return -entity.light_direction;
    // The root's light direction is in the root's space, so it goes through the world to reach
    // this entity's.
    return Matrix4x4_Transform3x3(entity.inverse_matrix, Matrix4x4_Transform3x3(root->matrix, -root->light_direction));
}

void DrawCasterVolumes()
{
    const vec3_t throw_direction = ThrowDirection();
    ForEachCaster(&model_draw_ops_t::DrawShadowVolume, [&](const render_entity_t& entity) {
        const float distance = LocalThrowDistance(entity);
        const vec3_t direction = r_shadows.integer == 2 ? Matrix4x4_Transform3x3(entity.inverse_matrix, throw_direction)
                                                        : DirectionAwayFromLight(entity);
        // With a direction given, facing is judged by that alone. The box lies around the model's
        // origin, and triangles wholly outside it cast nothing.
        const shadow_source_t source{direction * -distance, direction, distance, box_t::around({}, distance)};
        R_Surf_SetModelEntity(entity, NEED_POSITIONS);
        R_ModelDrawOps(entity.model).DrawShadowVolume(entity, source, entity.model->sorted_surfaces);
    });
}

// Blends black over the pixels that the stencil test lets through. At a darkening of 0.5, a colour
// of 200 becomes 100.
void DarkenShadowedPixels()
{
    R_ResetRenderState2D();
    R_Mesh_VertexPointer(screen_quad);
    R_Mesh_ColorPointer(nullptr);
    R_SetupShader_Generic(nullptr);
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL_Color(0, 0, 0, r_shadows_darken.value);
    R_Shadow_EnableStencilTest(false);
    R_Mesh_DrawQuads();
    // Left on, the test would mask whatever is drawn next.
    glDisable(GL_STENCIL_TEST);
}

} // namespace

// Poses the casters ahead of drawing, choosing between map and volumes much as the drawing does.
// Entities that already have their vertices are left alone.
void R_Shadow_PrepareModelShadows()
{
    const auto pose = [](render_entity_t& entity) {
        if (!entity.anim_vertices)
            R_AnimCache_PrepareEntity(entity, NEED_POSITIONS);
    };

    if (UsesAtlas() && r_shadows.integer >= 2) {
        // The same frame that the map will be drawn with, so long as neither the view nor the
        // settings change in between. Casters outside it need no pose.
        const box_t covered = ShadowFrame().box(identity_matrix);
        ForEachCaster(&model_draw_ops_t::DrawShadowMap, [&](render_entity_t& entity) {
            if (entity.bounds().overlaps(covered))
                pose(entity);
        });
    } else if (r_shadow_method.mode != SHADOWMODE_MAPCUBE) {
        ForEachCaster(&model_draw_ops_t::DrawShadowVolume, pose);
    }
}

void R_Shadow_DrawModelShadowMaps()
{
    if (r_refresh.scene.entities().empty() || !UsesAtlas())
        return;
    const shadow_frame_t frame = ShadowFrame();
    // Checked along with the framebuffer before any render state is touched, so giving up here
    // leaves nothing to undo.
    const auto map_to_world = Matrix4x4_Invert_Full(frame.world_to_map());
    const shadow_map_t& map = R_Shadow_MakeShadowMap(r_shadow_method.max_size);
    if (!map_to_world || !map.framebuffer)
        return;

    R_ResetRenderState3D();
    R_Shadow_RenderMode_Begin();
    DrawCastersIntoMap(frame, map, *map_to_world);
    R_Shadow_RenderMode_End();
    r_batch.entity = nullptr;
    // Must follow the drawing: it hands the finished map to the shaders through r_shading.
    ShadeWithMap(frame, map);
}

void R_Shadow_DrawModelShadows()
{
    // With shadow mapping on, only an r_shadows of 1 still uses volumes.
    if (r_refresh.scene.entities().empty() || !vid.stencil ||
        (R_Shadow_ShadowMappingEnabled() && r_shadows.integer != 1))
        return;

    R_ResetRenderState3D();
    R_Shadow_RenderMode_Begin();
    R_Shadow_RenderMode_StencilShadowVolumes();
    R_Shadow_ClearStencil();
    DrawCasterVolumes();
    R_Shadow_RenderMode_End();
    r_batch.entity = nullptr;

    // Only once all volumes are in the stencil buffer, so that overlapping shadows darken a pixel
    // once.
    DarkenShadowedPixels();
    R_SetViewport(r_refresh.view.viewport);
}
