/*
 * Sizes the 3D view inside the window, turns a field-of-vision angle into the renderer's frustum
 * and has the scene drawn. The main view and the zoom window both write the one shared
 * r_refresh.view, so the first has to be drawn before the second is set up, and the zoom window's
 * values stay there afterwards. In each case the rectangle goes in first, because the frustum is
 * worked out from its width and height.
 */
#include "presentation/screen/world_view.h"

#include "client/client.h"
#include "platform/vid.h"
#include "presentation/screen/screen.h"
#include "progs/client/program.h"
#include "render/frame/frame.h"
#include "render/frame/stereo.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

namespace {

cvar_t scr_zoomwindow{CVAR_SAVE, "scr_zoomwindow", "0", "displays a zoomed in overlay window"};
cvar_t scr_zoomwindow_viewsizex{CVAR_SAVE, "scr_zoomwindow_viewsizex", "20", "horizontal viewsize of zoom window"};
cvar_t scr_zoomwindow_viewsizey{CVAR_SAVE, "scr_zoomwindow_viewsizey", "20", "vertical viewsize of zoom window"};
cvar_t scr_zoomwindow_fov{CVAR_SAVE, "scr_zoomwindow_fov", "20", "fov of zoom window"};

// The angle is the horizontal one of a 4:3 view; a wider view sees more to the sides.
void SetFieldOfVision(float degrees, float pixel_aspect)
{
    render_view_t& view = r_refresh.view;
    // The factor 0.75 turns the horizontal tangent of a 4:3 view into its vertical one. At 90
    // degrees with all scales at 1 that gives 0.75, and a view of 1600 by 900 then gets 0.75 * 16
    // / 9 = 1.33 across.
    const auto tangent = static_cast<float>(std::tan(degrees * DEG_TO_RAD / 2) * 0.75 * cl.viewzoom);
    view.use_perspective = true;
    view.frustum_y = tangent * r_refresh.frustumscale_y;
    // A letterbox of 100 leaves a height of 0, which must not become the divisor.
    view.frustum_x = tangent * r_refresh.frustumscale_x * pixel_aspect * view.width / std::max(view.height, 1);
}

void DrawView()
{
    // The client-side program gets the first chance to draw the view; the engine's own rendering
    // is the fallback.
    if (!CL_VM_UpdateView())
        R_RenderView();
}

} // namespace

void SCR_WorldView_Init()
{
    Cvar_RegisterVariables(
        {&scr_zoomwindow, &scr_zoomwindow_viewsizex, &scr_zoomwindow_viewsizey, &scr_zoomwindow_fov});
}

void SCR_SetViewRect(const view_rect_t& rect)
{
    render_view_t& view = r_refresh.view;
    view.x = rect.x;
    view.y = rect.y;
    view.z = 0;
    view.width = rect.width;
    view.height = rect.height;
    view.depth = 1;
}

void SCR_SetMainView(int stereo_side)
{
    const double size = std::min(scr_viewsize.value * 0.01, 1.0);
    const double letterbox = 1 - Clamp(r_letterbox.value, 0, 100) / 100.0;

    view_rect_t rect;
    if (r_stereo_sidebyside) {
        // The two views and the gap between them are two and a half views wide.
        constexpr double SPREAD = 2.5;
        // At full size in a window 1000 wide, each view is 400 wide: one starts at 0 and the other
        // at 600, with a gap of 200 between them.
        rect.width = SaturateToInt(vid.width * size / SPREAD);
        rect.height = SaturateToInt(letterbox * (vid.height * size / SPREAD));
        rect.x = SaturateToInt((vid.width - SPREAD * rect.width) * 0.5);
        if (stereo_side == 1)
            rect.x += SaturateToInt((SPREAD - 1) * rect.width);
    } else {
        rect.width = SaturateToInt(vid.width * size);
        rect.height = SaturateToInt(letterbox * vid.height * size);
        rect.x = (vid.width - rect.width) / 2;
    }
    rect.y = (vid.height - rect.height) / 2;
    SCR_SetViewRect(rect);
    SetFieldOfVision(scr_fov.value, 1 / SCR_PixelHeight());
}

void SCR_SetZoomView()
{
    const auto share = [](const cvar_t& percent) { return Clamp(percent.value, 10, 100) / 100.0; };
    const int width = SaturateToInt(vid.width * share(scr_zoomwindow_viewsizex));
    SCR_SetViewRect({(vid.width - width) / 2, 0, width, SaturateToInt(vid.height * share(scr_zoomwindow_viewsizey))});
    SetFieldOfVision(scr_zoomwindow_fov.value, SCR_PixelHeight());
}

void SCR_DrawWorld(int stereo_side)
{
    SCR_SetMainView(stereo_side);
    DrawView();
    if (scr_zoomwindow) {
        SCR_SetZoomView();
        DrawView();
    }
}
