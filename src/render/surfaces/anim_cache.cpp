/*
 * Poses the vertices of animated entities into frame-data arrays and leaves the pointers on the
 * entity, so that later passes find them there. R_AnimCache_FillVisible does this for what the
 * view sees, and a later call that needs more adds just the missing arrays. R_AnimCache_Clear has
 * to run before the arena's memory is used again, or entities would keep pointers into it.
 */
#include "render/surfaces/anim_cache.h"

#include "models/model.h"
#include "platform/vid.h"
#include "render/cvars/debug.h"
#include "render/frame/visibility.h"
#include "render/surfaces/frame_data.h"

bool R_IsPosed(const render_entity_t& entity)
{
    const model_t* model = entity.model;
    if (!model || !model->is_animated || !model->ops.animate_vertices)
        return false;
    const frameblend_t& first = entity.frameblend[0];
    // Frame 0 at full weight is the stored pose: frame 0 at 0.5 or frame 3 at 1 counts as posed,
    // frame 0 at 1 does not.
    return entity.skeleton || (first.lerp > 0 && (first.frame != 0 || first.lerp != 1));
}

void R_AnimCache_Clear()
{
    for (render_entity_t* entity : r_refresh.scene.entities())
        entity->anim_vertices = entity->anim_normals = entity->anim_svectors = entity->anim_tvectors = nullptr;
}

bool R_AnimCache_PrepareEntity(render_entity_t& entity, vertex_needs_t needs)
{
    if (!R_IsPosed(entity))
        return false;

    const model_t& model = *entity.model;
    bool any_taken = false;
    const auto take_missing = [&](vec3_t*& cached, vertex_needs_t needed_from) {
        // An empty span means that this array is cached already or not needed.
        if (cached || needs < needed_from)
            return std::span<vec3_t>();
        const auto array = R_FrameData_GetArray<vec3_t>(model.mesh.vertex_count);
        cached = array.data();
        any_taken = true;
        return array;
    };
    const posed_vertices_t missing{
        take_missing(entity.anim_vertices, NEED_POSITIONS),
        take_missing(entity.anim_normals, NEED_NORMALS),
        take_missing(entity.anim_svectors, NEED_TANGENTS),
        take_missing(entity.anim_tvectors, NEED_TANGENTS),
    };
    // Tested before posing, as an array that did not fit cannot be written.
    if (r_framedata.overflow)
        return false;
    if (any_taken)
        model.ops.animate_vertices(model, entity, missing);
    return true;
}

void R_AnimCache_FillVisible()
{
    const vertex_needs_t needs = r_showsurfaces ? NEED_POSITIONS : R_VertexNeeds(true, vid.glpath == GLPATH_20);
    R_View_ForEachVisibleEntity([needs](render_entity_t& entity) { R_AnimCache_PrepareEntity(entity, needs); });
}
