#include "core/numeric.h"
#include "lighting/cvars.h"
#include "lighting/passes/render_mode.h"
#include "render/refresh.h"

#include <algorithm>

namespace {

// Window coordinates can be far out for points near the eye; this keeps them, and their flip, within an int.
constexpr float FARTHEST_PIXEL = 1 << 24;

// In screen pixels, counted downwards, around the part of the box that is beyond the near plane. Inverted if none is.
box_t ProjectBox(const box_t& box)
{
    const render_viewport_t& viewport = r_refresh.view.viewport;
    const plane_t& near_plane = r_refresh.view.frustum[FRUSTUM_NEAR_PLANE];
    box_t bounds = box_t::inverted();
    const auto add = [&](const vec3_t& point) {
        const vec4_t screen = R_Viewport_TransformToScreen(viewport, Vec4(point, 1));
        bounds.add(vec3_t{screen.x, Clamp(screen.y, -FARTHEST_PIXEL, FARTHEST_PIXEL), 0});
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

    const box_t bounds = ProjectBox(box);
    const int left = std::max(SaturateToInt(bounds.mins.x - 1), view.x);
    const int right = std::min(SaturateToInt(bounds.maxs.x + 1), view.x + view.width);
    if (right <= left)
        return true;

    // GL counts rows upwards. Unlike x, the y bounds move a pixel inward, so a box under two pixels high is skipped.
    const int flip = 2 * view.y + view.height;
    const int bottom = std::max(flip - SaturateToInt(bounds.maxs.y - 1), view.y);
    const int top = std::min(flip - SaturateToInt(bounds.mins.y + 1), view.y + view.height);
    if (top <= bottom)
        return true;

    r_shadow_lightscissor = {left, bottom, right - left, top - bottom};
    r_refresh.stats.lights_scissored++;
    return false;
}
