#include "lighting/cvars.h"
#include "lighting/passes/render_mode.h"
#include "render/refresh.h"

#include <algorithm>

namespace {

// In window pixels, counted upwards, around the part of the box that is beyond the near plane. Inverted if none is.
box_t ProjectBox(const box_t& box)
{
    const render_viewport_t& viewport = r_refresh.view.viewport;
    const plane_t& near_plane = r_refresh.view.frustum[FRUSTUM_NEAR_PLANE];
    box_t bounds = box_t::inverted();
    const auto add = [&](const vec3_t& point) {
        const vec4_t screen = R_Viewport_TransformToScreen(viewport, Vec4(point, 1));
        bounds.add(vec3_t{screen.x, 2 * viewport.y + viewport.height - screen.y, 0});
    };

    for (unsigned index = 0; index < 8; index++) {
        const vec3_t corner = box.corner(index);
        const float distance = near_plane.distance_to(corner);
        if (distance < 0)
            continue;
        add(corner);
        for (const unsigned axis_bit : {1, 2, 4}) {
            const vec3_t neighbor = box.corner(index ^ axis_bit);
            if (const float behind = near_plane.distance_to(neighbor); behind < 0)
                add(Lerp(corner, neighbor, distance / (distance - behind)));
        }
    }
    return bounds;
}

} // namespace

bool R_Shadow_ScissorForBox(const box_t& box)
{
    const window_rect_t view = r_shadow_lightscissor = r_refresh.view.viewport;
    if (!r_shadow_scissor || box.contains(r_refresh.view.origin))
        return false;

    const box_t bounds = ProjectBox(box).expanded(1);
    const int left = std::max(SaturateToInt(bounds.mins.x), view.x);
    const int right = std::min(SaturateToInt(bounds.maxs.x), view.x + view.width);
    const int bottom = std::max(SaturateToInt(bounds.mins.y), view.y);
    const int top = std::min(SaturateToInt(bounds.maxs.y), view.y + view.height);
    if (right <= left || top <= bottom)
        return true;

    r_shadow_lightscissor = {left, bottom, right - left, top - bottom};
    r_refresh.stats.lights_scissored++;
    return false;
}
