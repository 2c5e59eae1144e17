/*
 * Puts GL into one of two known states, flat 2D or the view's 3D, so that drawing code need not
 * know what ran before it. Both resets make a viewport current and then go through ResetState,
 * which sets what they share; polygon offset and culling differ and are set last. The 3D
 * projection is built from the view's matrix and the frame's clip distances, so those must be up
 * to date first. It is also kept in the view for later use.
 */
#include "render/frame/render_state.h"

#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/effects/fog.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The view counts y from the top of the window and GL from the bottom: in a window 600 high, a
// view at y 0 with height 200 starts at 400.
window_rect_t ViewRectangle()
{
    const render_view_t& view = r_refresh.view;
    return {view.x, vid.height - view.y - view.height, view.width, view.height};
}

void ResetState(bool with_depth)
{
    r_refresh.draw2d_active = false;

    const window_rect_t rect = ViewRectangle();
    const auto& mask = r_refresh.view.color_mask;
    GL_Scissor(rect.x, rect.y, rect.width, rect.height);
    GL_ScissorTest(with_depth);
    GL_Color(1, 1, 1, 1);
    GL_ColorMask(mask[0], mask[1], mask[2], true);
    GL_BlendFunc(GL_ONE, GL_ZERO);
    GL_AlphaTest(false);
    GL_DepthMask(with_depth);
    GL_DepthRange(0, 1);
    GL_DepthTest(with_depth);
    R_SetEntityMatrix(identity_matrix);
    R_Mesh_ResetTextureState();

    // Stays enabled in both states; the 2D reset makes it harmless with offsets of zero.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_STENCIL_TEST);
    // The mask limits stencil clears as well as writes, so all bits are opened here.
    glStencilMask(~0u);
    glStencilFunc(GL_ALWAYS, STENCIL_UNSHADOWED, ~0u);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    GL_CheckError();
}

render_viewport_t ViewProjection(const plane_t* near_plane)
{
    const render_view_t& view = r_refresh.view;
    const auto near_clip = float(r_refresh.near_clip), far_clip = float(r_refresh.far_clip);
    // Such a view always has a far plane: one beyond the floats would leave it no depth terms that are numbers.
    if (!view.use_perspective)
        return R_Viewport_InitOrthoView(view.matrix, ViewRectangle(), {view.ortho_x, view.ortho_y}, near_clip,
                                        float(std::min<double>(r_refresh.far_clip, std::numeric_limits<float>::max())),
                                        near_plane);

    // A far plane too far for the depth terms to be numbers is as none.
    const vec2_t frustum{view.frustum_x, view.frustum_y};
    // The product overflows to infinity for huge far clips, and the projection without a far plane
    // then takes over.
    if ((vid.stencil && r_useinfinitefarclip) || !std::isfinite(2 * near_clip * far_clip))
        return R_Viewport_InitPerspectiveInfinite(view.matrix, ViewRectangle(), frustum, near_clip, near_plane);
    return R_Viewport_InitPerspective(view.matrix, ViewRectangle(), frustum, near_clip, far_clip, near_plane);
}

} // namespace

void R_ResetRenderState2D()
{
    R_SetViewport(R_Viewport_InitOrtho(identity_matrix, ViewRectangle(), {0, 0, 1, 1, -10, 100}));
    ResetState(false);
    GL_PolygonOffset(0, 0);
    GL_CullFace(GL_FRONT);
}

void R_ResetRenderState3D()
{
    R_View_SetupViewport(true);
    ResetState(true);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);
    GL_CullFace(r_refresh.view.cull_face_back);
}

void R_View_SetupViewport(bool allow_clip_plane)
{
    render_view_t& view = r_refresh.view;

    // Keeping a little more than asked for leaves no black seam where the water meets its banks. A bias without end
    // would clip away the whole view.
    plane_t plane = view.clip_plane;
    const float bias = std::isfinite(r_water_clippingplanebias.value) ? r_water_clippingplanebias.value : 0;
    // With the plane at 100 and a bias of 4, an eye at 110 moves it to 96, while an eye at 102
    // leaves it at 100. The copy keeps view.clip_plane as it was, so repeated calls do not add up
    // the bias.
    if (Dot(plane.normal, view.origin) >= plane.dist + bias)
        plane.dist -= bias;

    view.viewport = ViewProjection(view.use_clip_plane && allow_clip_plane ? &plane : nullptr);
    R_SetViewport(view.viewport);
}

// GL clears obey the scissor and the write masks, so R_ResetRenderState3D has to come first: with
// depth writes off, the depth buffer would keep its old contents.
void R_ClearScreen(bool fog)
{
    if (fog)
        R_Fog_SetupPlane();
    // Read after R_Fog_SetupPlane has run for this view.
    const vec3_t color = fog ? r_refresh.fog_color : vec3_t{};
    glClearColor(color.x, color.y, color.z, 0);
    glClearDepth(1);
    if (vid.stencil)
        glClearStencil(STENCIL_UNSHADOWED);
    GL_Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (vid.stencil ? GL_STENCIL_BUFFER_BIT : 0));
    (gl_dither ? glEnable : glDisable)(GL_DITHER);
    GL_CheckError();
}
