// What the current view can see: its frustum, and the entities in it with their light.
#pragma once

#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/model_ops.h"

// Whether the box is wholly behind one of the planes, which must be classified.
inline bool R_CullBoxCustomPlanes(const box_t& box, std::span<const plane_t> planes)
{
    for (const plane_t& plane : planes) {
        if (Dot(plane.normal, box.corner(~plane.signbits)) < plane.dist)
            return true;
    }
    return false;
}

// Whether the box is outside the view. The near plane does not count.
inline bool R_CullBox(const box_t& box)
{
    const render_view_t& view = r_refresh.view;
    const std::span<const plane_t> planes = view.frustum;
    return R_CullBoxCustomPlanes(box, planes.first(FRUSTUM_NEAR_PLANE)) ||
           (view.num_frustum_planes > FRUSTUM_NEAR_PLANE + 1 && R_CullBoxCustomPlanes(box, planes.last(1)));
}

// Where a whole entity goes in the transparent queue; last of all, when it shows through everything.
inline vec3_t R_EntitySortPoint(const render_entity_t& entity)
{
    return entity.flags & RENDER_NODEPTHTEST ? r_refresh.view.origin : Matrix4x4_OriginFromMatrix(entity.matrix);
}

// Takes the view's origin, axes and inverse from its matrix.
void R_View_UpdateVectors();
// Works out the frustum, the view cache and the entities' light.
void R_View_Update();
// For a view drawn over the one before, with its frustum and its world: the world hides nothing of what is drawn over
// it, and the entity list may be another, so each entity counts as visible unless the view leaves out its kind, and
// takes its light anew.
void R_View_UpdateOverlay();

// Sizes the view cache for the scene and its world. Entities that it had no room for count as visible.
void R_ViewCache_Resize();
void R_ViewCache_Free();

template <typename Visit>
void R_View_ForEachVisibleEntity(Visit visit)
{
    const auto entities = r_refresh.scene.entities();
    for (size_t i = 0; i < entities.size(); i++) {
        if (r_refresh.view_cache.entity_visible[i])
            visit(*entities[i]);
    }
}

// These run one pass, such as &model_draw_ops_t::DrawDepth, and say whether any model took part in it. The world has
// none while the client does not want it drawn.
using model_pass_t = model_draw_ops_t::pass_t model_draw_ops_t::*;
bool R_View_RunWorldPass(model_pass_t pass);
bool R_View_RunEntityPass(model_pass_t pass);
