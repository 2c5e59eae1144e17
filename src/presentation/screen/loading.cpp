#include "presentation/screen/loading.h"

#include "client/keys/keys.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/progress.h"
#include "core/scope.h"
#include "platform/input.h"
#include "platform/vid.h"
#include "presentation/screen/layout.h"
#include "presentation/screen/screen.h"
#include "presentation/screen/screenshot.h"
#include "render/backend/state.h"
#include "render/refresh.h"
#include "render/textures/texture.h"

#include <algorithm>

namespace {

cvar_t scr_loadingscreen_background{
    0, "scr_loadingscreen_background", "0",
    "show the last visible background during loading screen (costs one screenful of video memory)"};
cvar_t scr_loadingscreen_count{
    0, "scr_loadingscreen_count", "1",
    "number of loading screen files to use randomly (named loading.tga, loading2.tga, loading3.tga, ...)"};

constexpr std::string_view BACKGROUND_NAME = "loadingscreentexture";
constexpr float BAR_HEIGHT = 8;

// Its stretch of the whole bar, and how far along that its finished inner steps have come.
struct loadingscreenstack_t {
    fixed_string_t<128> message;
    float start = 0, length = 1;
    float reached = 0;
};

pool_vector_t<loadingscreenstack_t> loadingscreen_stack; // the innermost is last

// The frames that one host frame draws are a sequence, with one picture and one background.
double loadingscreen_time = -1;
int loadingscreen_picnum;
bool has_background;

void DropBackground()
{
    if (std::exchange(has_background, false))
        Draw_FreePic(BACKGROUND_NAME);
}

void BeginSequence(bool clear)
{
    loadingscreen_time = host_realtime;
    loadingscreen_picnum = PositiveModulo(Random_Int(), scr_loadingscreen_count.integer);
    if (!clear) {
        Draw_NewPic(BACKGROUND_NAME, SCR_ReadWindow(), false);
        has_background = true;
    }
}

void DrawProgressBar(const loadingscreenstack_t& step)
{
    const float y = ScreenHeight() - BAR_HEIGHT;
    SCR_DrawBanner(y, step.message.view(), {.font = FONT_INFOBAR, .ignore_color_codes = true}, Black(1));

    constexpr draw_corner_t top{{}, Black(1)}, bottom{{}, {0, 0, 1, 1}};
    if (step.start > 0)
        Draw_SubPic(nullptr, {0, y}, {ScreenWidth() * step.start, BAR_HEIGHT}, {top, top, bottom, bottom},
                    DRAWFLAG_ADD);
}

void SCR_DrawLoadingScreen(GLenum buffer)
{
    glDrawBuffer(buffer);
    GL_ScissorTest(false);
    GL_ColorMask(true, true, true, true);
    glClearColor(0, 0, 0, 0);
    GL_Clear(GL_COLOR_BUFFER_BIT);
    Draw_Begin2D();

    // A restart of the renderer takes the background with it.
    if (cachepic_t* background = has_background ? Draw_CachePic(BACKGROUND_NAME, PIC_QUIET) : nullptr;
        background && !Draw_IsPicMissing(background))
        Draw_Pic(background, {0, 0}, {ScreenWidth(), ScreenHeight()});
    SCR_DrawCenteredPic(Draw_CachePicDefault(
        loadingscreen_picnum == 0 ? "gfx/loading" : COM_FormatTemp("gfx/loading%d", loadingscreen_picnum + 1)));
    if (!loadingscreen_stack.empty())
        DrawProgressBar(loadingscreen_stack.back());
    Draw_Finish();
}

void SCR_DrawLoadingScreenFrame()
{
    const scoped_value_t view(r_refresh.view, {});
    SCR_SetWindowView();
    R_Textures_Frame();
    R_Mesh_Start();
    if (vid.stereobuffer) {
        SCR_DrawLoadingScreen(GL_BACK_LEFT);
        SCR_DrawLoadingScreen(GL_BACK_RIGHT);
    } else {
        SCR_DrawLoadingScreen(GL_BACK);
    }
    R_Mesh_Finish();
    VID_Finish(0);
    glFinish();
    GL_CheckError();
}

void SwallowEvents()
{
    const scoped_value_t destination(key_dest, key_void);
    const scoped_value_t console(con_open_flags, 0);
    VID_ProcessEvents();
}

} // namespace

void SCR_Loading_Init()
{
    Cvar_RegisterVariables({&scr_loadingscreen_background, &scr_loadingscreen_count});
}

void SCR_BeginLoadingPlaque()
{
    Log_Start();
    Progress_StartVideo();
    // A plaque that this host frame has put up already stays, and the steps that redraw show what changed since. A
    // server that sends its level's information over and over, each copy answered at once, would otherwise have a
    // whole frame drawn and presented for each, and keep the client in one host frame for as long as it likes.
    if (loadingscreen_time != host_realtime)
        SCR_UpdateLoadingScreen(false);
}

void SCR_UpdateLoadingScreen(bool clear)
{
    // Drawing may load a picture or a font, and so ask for another frame.
    static bool drawing;
    if (drawing || vid_window_hidden || !draw_texture_pool)
        return;
    const scoped_value_t busy(drawing, true);

    clear = clear || !scr_loadingscreen_background;
    if (loadingscreen_time != host_realtime)
        BeginSequence(clear);
    if (clear)
        DropBackground();
    if (!vid.fullscreen)
        VID_SetMouse(false, false);
    SCR_DrawLoadingScreenFrame();
    SwallowEvents();
}

void SCR_UpdateLoadingScreenIfShown()
{
    if (loadingscreen_time == host_realtime)
        SCR_UpdateLoadingScreen(false);
}

void SCR_PushLoadingScreen(bool redraw, zstring_t message, float share)
{
    loadingscreenstack_t step;
    step.message = message;
    if (!loadingscreen_stack.empty()) {
        const loadingscreenstack_t& outer = loadingscreen_stack.back();
        step.start = step.reached = outer.reached;
        step.length = std::min(share * outer.length, outer.start + outer.length - step.start);
    }
    loadingscreen_stack.push_back(step);
    if (redraw)
        SCR_UpdateLoadingScreenIfShown();
}

void SCR_PopLoadingScreen(bool redraw)
{
    if (loadingscreen_stack.empty())
        return Con_DevPrint("Popping a loading screen item from an empty stack!\n");

    const float end = loadingscreen_stack.back().start + loadingscreen_stack.back().length;
    loadingscreen_stack.pop_back();
    if (!loadingscreen_stack.empty())
        loadingscreen_stack.back().reached = end;
    if (redraw)
        SCR_UpdateLoadingScreenIfShown();
}

void SCR_ClearLoadingScreen(bool redraw)
{
    loadingscreen_stack.clear();
    if (redraw)
        SCR_UpdateLoadingScreenIfShown();
}

float SCR_LoadingProgress()
{
    return loadingscreen_stack.empty() ? 0 : loadingscreen_stack.back().start;
}
