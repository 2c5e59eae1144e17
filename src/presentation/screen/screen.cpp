/*
 * Builds the picture of a frame and hands it to the window. SCR_UpdateScreen advances the message
 * timers, calls SCR_DrawFrame, then runs video capture, the quality feedback and VID_Finish, in
 * that order. SCR_DrawFrame bounds the settings, clears the window and runs SCR_DrawScreen once,
 * or twice through DrawEye in stereo; that draws the world and then the 2D layers from back to
 * front. The steps share r_refresh.view, con_open_flags and sb_lines, which are set up before the
 * drawing that reads them. Until SCR_Init has finished, SCR_UpdateScreen draws nothing.
 */
#include "presentation/screen/screen.h"

#include "client/cinematic/player.h"
#include "client/client.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "fs/images/palette.h"
#include "lighting/lighting.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "presentation/capture/capture.h"
#include "presentation/console/console.h"
#include "presentation/hud/info_lines.h"
#include "presentation/hud/sbar.h"
#include "presentation/screen/center_print.h"
#include "presentation/screen/infobar.h"
#include "presentation/screen/layout.h"
#include "presentation/screen/loading.h"
#include "presentation/screen/net_graph.h"
#include "presentation/screen/overlays.h"
#include "presentation/screen/quality.h"
#include "presentation/screen/screenshot.h"
#include "presentation/screen/server_pictures.h"
#include "presentation/screen/world_view.h"
#include "progs/menu/router.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/frame/frame.h"
#include "render/frame/render_state.h"
#include "render/frame/stereo.h"
#include "render/frame/time_report.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>
#include <numbers>

cvar_t scr_fov{CVAR_SAVE, "fov", "90", "field of vision, 1-170 degrees, default 90, some players use 110-130"};
cvar_t scr_viewsize{CVAR_SAVE, "viewsize", "100",
                    "how large the view should be, 110 disables inventory bar, 120 disables status bar"};
cvar_t vid_pixelheight{
    CVAR_SAVE, "vid_pixelheight", "1",
    "adjusts vertical field of vision to account for non-square pixels (1280x1024 on a CRT monitor for example)"};
cvar_t r_letterbox{
    0, "r_letterbox", "0",
    "reduces vertical height of view to simulate a letterboxed movie effect (can be used by mods for cutscenes)"};

int sb_lines;

float SCR_PixelHeight()
{
    const float height = vid_pixelheight.value;
    return std::isnormal(height) && height > 0 ? height : 1;
}

namespace {

cvar_t scr_conforcewhiledisconnected{0, "scr_conforcewhiledisconnected", "1",
                                     "forces fullscreen console while disconnected"};
cvar_t scr_menuforcewhiledisconnected{0, "scr_menuforcewhiledisconnected", "0", "forces menu while disconnected"};
cvar_t showram{CVAR_SAVE, "showram", "1", "show ram icon if low on surface cache memory (not used)"};
cvar_t scr_stipple{0, "scr_stipple", "0", "interlacing-like stippling of the display"};
cvar_t scr_refresh{0, "scr_refresh", "1", "allows you to completely shut off rendering for benchmarking purposes"};
cvar_t cl_demo_mousegrab{0, "cl_demo_mousegrab", "0",
                         "Allows reading the mouse input while playing demos. Useful for camera mods developed in "
                         "cszc. (0: never, 1: always)"};
cvar_t timedemo_screenshotframelist{
    0, "timedemo_screenshotframelist", "",
    "when performing a timedemo, take screenshots of each frame in this space-separated list - example: 1 201 401"};

bool scr_initialized;

// The host clock of the last frame presented. A screenshot draws that frame again, but from a command of a later pass,
// before the pass has read what the server sent since: by the new clock, the time the client was busy between the
// two would count as time in which the server said nothing.
double frame_realtime;

// The step is not limited here: at 120 it stores 130, and BoundSettings pulls that back to 120
// when the next frame is drawn.
void SCR_SizeUp_f()
{
    Cvar_SetValueQuick(scr_viewsize, scr_viewsize.value + 10);
}

void SCR_SizeDown_f()
{
    Cvar_SetValueQuick(scr_viewsize, scr_viewsize.value - 10);
}

// Vaelix's last player colour runs through the rainbow.
void AnimateRainbowColor()
{
    // The sine swings between -1 and 1, so a channel runs from 1 to 255 and fits a byte.
    const auto wave = [](double phase) { return SaturateToInt<uint8_t>(128 + 127 * std::sin(phase)); };
    // The divisors differ so that the two colours drift apart: the pants take 2 * PI * e, about
    // 17.1 seconds, for a cycle, and the shirt 2 * PI * PI, about 19.7. Within a colour the three
    // channels are a third of a cycle apart.
    const double pants = cl.time / std::numbers::e, shirt = cl.time / PI;
    palette_rgb_pants.back() = {wave(pants), wave(pants + 2 * PI / 3), wave(pants + 4 * PI / 3)};
    palette_rgb_shirt.back() = {wave(shirt + 5 * PI / 3), wave(shirt + PI), wave(shirt + PI / 3)};
    palette_rgb_pants_scoreboard.back() = palette_rgb_pants.back();
    palette_rgb_shirt_scoreboard.back() = palette_rgb_shirt.back();
}

void BoundSettings()
{
    Cvar_Bound(vid_conwidth, 160, 32768);
    Cvar_Bound(vid_conheight, 90, 24576);
    Cvar_Bound(scr_viewsize, 30, 120);
    Cvar_Bound(scr_fov, 1, 170);
    // Read after viewsize has been bounded. A viewsize of 100 gives 48, 110 gives 24 and 120 gives
    // 0; an intermission gives 0 at any size.
    sb_lines = cl.intermission || scr_viewsize.value >= 120 ? 0 : scr_viewsize.value < 110 ? 48 : 24;
}

// The delay lets a queued command that connects run first.
void ForceMenuWhileDisconnected()
{
    // Counts frames in a row that meet the conditions. The first two raise it to 2 and the third
    // opens the menu; a frame that fails a condition starts the count over.
    static int scr_menuforce_frames;
    if (!scr_menuforcewhiledisconnected || key_dest != key_game || cl_static.state != ca_disconnected)
        scr_menuforce_frames = 0;
    else if (scr_menuforce_frames > 1)
        Menu_Toggle(MENU_OPEN);
    else
        scr_menuforce_frames++;
}

void SCR_PrepareConsole()
{
    Con_CheckResize();
    // The test is for an unfinished signon, so the console also covers the view while a connection
    // is still being set up. With the menu or another key destination in front it is not forced.
    if (scr_conforcewhiledisconnected && key_dest == key_game && cl_static.signon != SIGNONS)
        con_open_flags |= CON_OPEN_FORCED;
    else
        con_open_flags &= ~CON_OPEN_FORCED;
}

// glClear obeys the scissor box and the write masks, so whatever the last drawing left in them has
// to be undone first, or parts of the old picture would stay. In quad-buffered stereo GL_BACK
// means both back buffers, so one clear serves both eyes.
void ClearWindow()
{
    glDrawBuffer(GL_BACK);
    glViewport(0, 0, vid.width, vid.height);
    GL_ScissorTest(false);
    GL_DepthMask(true);
    GL_ColorMask(true, true, true, true);
    GL_CheckError();
    R_ClearScreen(false);
}

// The low three bits of the setting choose how few rows are drawn, the next three how thick a row is.
void SetStipple()
{
    if (!scr_stipple)
        return glDisable(GL_POLYGON_STIPPLE);

    // Moves the pattern on by one row at each call, so that rows left out of one frame are drawn
    // in another.
    static unsigned scr_stipple_frame;
    scr_stipple_frame++;
    // A setting of 1 gives mask 1 and shift 0: every second row is drawn. A setting of 10 gives
    // mask 3 and shift 1: one band in four is drawn, each band two rows thick. With the low three
    // bits 0 the mask is 0 and all rows are drawn.
    const unsigned period_mask = (1u << (scr_stipple.integer & 7)) - 1, row_shift = (scr_stipple.integer >> 3) & 7;
    std::array<uint8_t, 128> pattern;
    // A stipple pattern is 32 rows of 4 bytes, so i / 4 is the row, and the bytes of a row come
    // out equal.
    for (unsigned i = 0; i < pattern.size(); i++)
        pattern[i] = ((i / 4 >> row_shift) + scr_stipple_frame) & period_mask ? 0 : 0xFF;
    glEnable(GL_POLYGON_STIPPLE);
    glPolygonStipple(pattern.data());
    GL_CheckError();
}

// Compares whole words as numbers, so 20 is not found in "1 201 401". An empty list, or one of
// spaces alone, holds no number.
bool ListsNumber(std::string_view list, int number)
{
    for (size_t start; (start = list.find_first_not_of(' ')) != std::string_view::npos;) {
        // For the last word find returns npos; the count is then larger than what remains, and
        // substr stops at the end of the list.
        const std::string_view word = list.substr(start, list.find(' ', start) - start);
        if (SaturateToInt(COM_ToDouble(word)) == number)
            return true;
        list.remove_prefix(start + word.size());
    }
    return false;
}

// Called from SCR_DrawScreen after the world and before the overlays, so the saved picture has
// neither status bar nor console. Frame 201 of a demo ends in 000201.tga.
void TakeTimedemoScreenshot()
{
    const int frame = cl_static.timedemo_frames;
    if (cl_static.timedemo && frame > 0 && ListsNumber(timedemo_screenshotframelist.string, frame)) {
        SCR_ScreenShot(COM_Format("timedemoscreenshots/%s%06d.tga", cl_static.demo_name.c_str(), frame),
                       {0, 0, vid.width, vid.height});
    }
}

// `bottom_margin` is the height of the info bar, which the console must not cover. With a console
// height of 480 and a margin of 20, a forced console gets 460 and one the user opened gets
// min(240, 460) = 240.
void SCR_DrawConsole(int bottom_margin)
{
    const int room = vid_conheight.integer - bottom_margin;
    if (con_open_flags & CON_OPEN_FORCED)
        Con_DrawConsole(room);
    else if (con_open_flags & CON_OPEN_USER)
        Con_DrawConsole(std::min(vid_conheight.integer / 2, room));
    else
        con_vislines = 0;
}

// The layers that belong to the game, behind the menu and the console. Notify lines need a closed
// console, and they give way to a letterbox as the status bar does. The net graph is drawn even
// outside a level.
void DrawGameOverlays()
{
    if (!con_open_flags && (key_dest == key_game || key_dest == key_message) && r_letterbox.value == 0)
        Con_DrawNotify();

    if (CL_InGame()) {
        SCR_DrawNet(frame_realtime);
        SCR_DrawTurtle(frame_realtime);
        SCR_DrawPause();
        if (r_letterbox.value == 0)
            Sbar_Draw();
        Sbar_DrawInfoLines();
        SHOWLMP_drawall();
        SCR_DrawCenterString();
    }
    SCR_DrawNetGraph();
}

// With no level behind it, the menu stands on the console's picture rather than on black.
void DrawMenuBackdrop()
{
    if ((key_dest == key_menu || key_dest == key_menu_grabbed) && !CL_InGame())
        Con_DrawBackground();
}

// Later calls cover earlier ones: the menu lies over its backdrop, a video over the menu, the
// console over both, and the info bar comes last.
void DrawFrontOverlays()
{
    DrawMenuBackdrop();
    Menu_Draw();
    CL_DrawVideo();
    R_Shadow_EditLights_DrawInfo();

    // Made before the console is drawn, because its height decides how much room the console has.
    const infobar_t infobar;
    SCR_DrawConsole(infobar.height());
    SCR_DrawBrand();
    infobar.draw();

    // Books the 2D work before the report's text is made, so that the text can include it. The
    // report's own drawing comes after this mark.
    R_TimeReport("2d");
    if (CL_InGame()) {
        R_TimeReport_EndFrame();
        R_TimeReport_BeginFrame(true);
    }
}

void SCR_DrawScreen(int stereo_side)
{
    Draw_FreeUnusedPics();
    R_Mesh_Start();
    R_UpdateVariables();
    r_refresh.view.cull_face_back = GL_FRONT;
    r_refresh.view.cull_face_front = GL_BACK;

    // The world leaves its own view in r_refresh.view. The 2D layers need the whole window, or
    // this eye's part of it when the eyes stand side by side.
    if (CL_InGame())
        SCR_DrawWorld(stereo_side);
    if (r_stereo_sidebyside)
        SCR_SetMainView(stereo_side);
    else
        SCR_SetWindowView();
    // Flushes queued 2D drawing, so that a timed demo's screenshot reads a framebuffer that
    // already contains it.
    Draw_Finish();

    TakeTimedemoScreenshot();
    DrawGameOverlays();
    DrawFrontOverlays();

    // Colour correction works on what is already in the framebuffer, so the overlays have to be
    // flushed before it.
    Draw_Finish();
    Draw_ColorCorrection();
    // The next frame's client-side program makes its scene before any 2D drawing.
    Draw_Finish();
    R_Mesh_Finish();
}

// Draws the whole screen, 2D layers included, for one eye: side 0 is the right, side 1 the left. A
// separation of 4 moves the camera by 2 and -2 along its own sideways axis, and the angle is
// halved in the same way.
void DrawEye(int side)
{
    render_view_t& view = r_refresh.view;
    const float half = side == 0 ? 0.5f : -0.5f;
    const matrix4x4_t eye = Matrix4x4_CreateFromOriginAnglesScale({0, r_stereo_separation.value * half, 0},
                                                                  {0, r_stereo_angle.value * half, 0});
    // Put back on return, so that the second eye starts from the unmoved camera and not from the
    // first eye's.
    const scoped_value_t camera(view.matrix, view.matrix * eye);

    // In red-cyan, side 0 writes red and side 1 writes green and blue, so the second picture
    // leaves the first one's channel standing. SCR_DrawFrame opens all channels again for the next
    // frame.
    if (R_Stereo_ColorMasking())
        view.color_mask = {side == 0, side == 1 && (r_stereo_redcyan || r_stereo_redgreen),
                           side == 1 && (r_stereo_redcyan || r_stereo_redblue)};
    if (vid.stereobuffer)
        glDrawBuffer(side == 0 ? GL_BACK_RIGHT : GL_BACK_LEFT);
    SCR_DrawScreen(side);
}

// The order decides: a window without focus or an open console, forced or not, releases the mouse
// before the menu or the game is asked. During a demo the game's case holds it only with
// cl_demo_mousegrab.
void UpdateMouseGrab()
{
    if (!vid_window_focused || con_open_flags)
        VID_SetMouse(false, false);
    else if (key_dest == key_menu || key_dest == key_menu_grabbed)
        VID_SetMouse(vid_mouse && !menu_wants_pointer, true);
    else
        VID_SetMouse(vid_mouse && !cl.program_wants_pointer && (!cl_static.demo_playing || cl_demo_mousegrab), true);
}

} // namespace

void SCR_Init()
{
    Cvar_RegisterVariables({&scr_fov, &scr_viewsize, &vid_conwidth, &vid_conheight, &vid_pixelheight, &r_letterbox,
                            &scr_conforcewhiledisconnected, &scr_menuforcewhiledisconnected, &showram, &scr_stipple,
                            &scr_refresh, &cl_demo_mousegrab, &timedemo_screenshotframelist});
    Cmd_AddCommand("sizeup", SCR_SizeUp_f, "increase view size (increases viewsize cvar)");
    Cmd_AddCommand("sizedown", SCR_SizeDown_f, "decrease view size (decreases viewsize cvar)");

    Con_Display_Init();
    SCR_WorldView_Init();
    SCR_Loading_Init();
    SCR_Overlays_Init();
    SCR_CenterPrint_Init();
    SCR_InfoBar_Init();
    SCR_NetGraph_Init();
    SCR_Screenshot_Init();
    // Set last, because SCR_UpdateScreen may draw as soon as this is true and needs all of the
    // above.
    scr_initialized = true;
}

void SCR_SetWindowView()
{
    SCR_SetViewRect({0, 0, vid.width, vid.height});
    r_refresh.view.use_perspective = false;
}

// Leaves the picture in the back buffer without presenting it. Because it is also called for
// screenshots, it sets up all that it needs itself and does not rely on SCR_UpdateScreen having
// just run.
void SCR_DrawFrame()
{
    BoundSettings();
    SCR_PrepareConsole();
    ClearWindow();
    SetStipple();

    render_view_t& view = r_refresh.view;
    // The view outlives the frame, so the colour mask of the last eye and the other settings are
    // reset here.
    view.color_mask = {true, true, true};
    view.clear_first = view.overlay = false;
    view.quality = SCR_ViewQuality();

    if (R_Stereo_Active()) {
        DrawEye(0);
        DrawEye(1);
    } else {
        SCR_DrawScreen(0);
    }
    GL_CheckError();
}

void SCR_UpdateScreen()
{
    // Comes before the returns, so that frames which are not drawn are counted too.
    Sbar_CountFrame();
    if (!scr_initialized || !scr_refresh)
        return;
    if (gamemode == GAME_VAELIX)
        AnimateRainbowColor();
    if (vid_window_hidden)
        return;

    const double start = Sys_DoubleTime();
    // The client's clock can be set back; a negative step would make the messages younger, so it
    // counts as 0.
    const double elapsed = std::max(cl.time - cl.oldtime, 0.0);
    SCR_AgeCenterPrint(elapsed);
    SCR_AgeInfoBar(elapsed);
    ForceMenuWhileDisconnected();

    frame_realtime = host_realtime;
    SCR_DrawFrame();
    // Has to stand between drawing and VID_Finish: it needs the finished picture while it can
    // still be read.
    SCR_CaptureVideo_Frame();
    GL_CheckError();
    glFlush();
    // Neither a timed demo nor a real-time recording may trade detail for speed.
    const capture_clock_t capture = SCR_CaptureVideo_Clock();
    // Measured before VID_Finish, so that a wait for the display is not taken for slow drawing.
    SCR_AdaptQuality(Sys_DoubleTime() - start, cl_static.timedemo || (capture.active && capture.realtime));

    UpdateMouseGrab();
    VID_Finish(cl.real_frametime, r_speeds.integer == 2);
}
