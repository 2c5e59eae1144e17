#include "platform/window.h"

#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "platform/gl.h"
#include "platform/hooks.h"

#include <SDL.h>
#include <tuple>

platform_hooks_t platform_hooks;
SDL_Window* vid_window;
bool vid_window_hidden = true;
bool vid_window_focused = true;

namespace {

constexpr int ASSUMED_REFRESH_RATE = 60;

SDL_GLContext context;
// The GL library and SDL's video stay loaded from the first window to the program's end: a software driver leaves
// the code it compiled for shaders behind each time it is unloaded, so that restarts would grow the program.
bool gl_library_loaded;

void PrintSDLVersion()
{
    SDL_version running;
    SDL_GetVersion(&running);
    Con_Printf("Linked against SDL version %d.%d.%d\nUsing SDL library version %d.%d.%d\n", SDL_MAJOR_VERSION,
               SDL_MINOR_VERSION, SDL_PATCHLEVEL, running.major, running.minor, running.patch);
}

bool LoadDriver()
{
    if (gl_library_loaded)
        return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
        Con_Printf("Failed to init SDL video subsystem: %s\n", SDL_GetError());
        return false;
    }
    const std::optional<zstring_t> driver = COM_ParmValue("-gl_driver");
    if (SDL_GL_LoadLibrary(driver ? driver->c_str() : nullptr) < 0) {
        Con_Printf("Unable to load GL driver \"%s\": %s\n", driver.value_or("(default)").c_str(), SDL_GetError());
        return false;
    }
    vid.gl_driver_name = driver.value_or("");
    gl_library_loaded = true;
    return true;
}

void RequestPixelFormat(const video_mode_t& mode)
{
    const bool deep = mode.bitsperpixel > 16;
    const bool multisampled = mode.samples > 1;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    for (const SDL_GLattr channel : {SDL_GL_RED_SIZE, SDL_GL_GREEN_SIZE, SDL_GL_BLUE_SIZE})
        SDL_GL_SetAttribute(channel, deep ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, deep ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, deep ? 24 : 16);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, deep ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_STEREO, mode.stereobuffer);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, multisampled);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, multisampled ? mode.samples : 0);
}

uint32_t WindowFlags(const video_mode_t& mode)
{
    uint32_t flags = SDL_WINDOW_OPENGL;
    if (vid_resizable)
        flags |= SDL_WINDOW_RESIZABLE;
    if (mode.fullscreen)
        flags |= COM_CheckParm("-desktopfullscreen") ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_FULLSCREEN;
    return flags;
}

// A full-screen window starts at the size of the display mode that it will get: some drivers keep the drawable of a
// window at the size that it was made with. A size larger than every mode of the display gets the desktop's mode, as
// SDL then reports; a window made at the size asked for would hang off the screen, which showed none of the picture.
std::pair<int, int> InitialSize(const video_mode_t& mode)
{
    SDL_DisplayMode wanted{.w = mode.width, .h = mode.height}, closest;
    if (!mode.fullscreen)
        return {mode.width, mode.height};
    const bool found = !COM_CheckParm("-desktopfullscreen") && SDL_GetClosestDisplayMode(0, &wanted, &closest);
    if (!found && SDL_GetDesktopDisplayMode(0, &closest) < 0)
        return {mode.width, mode.height};
    return {closest.w, closest.h};
}

bool CreateWindowAndContext(const video_mode_t& mode)
{
    // SDL would make such a window one pixel wide, and everything that divides by the size would go wrong.
    if (mode.width < 1 || mode.height < 1) {
        SDL_SetError("the size must be positive");
    } else {
        RequestPixelFormat(mode);
        const auto [width, height] = InitialSize(mode);
        vid_window = SDL_CreateWindow(gamename, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                      WindowFlags(mode));
    }
    if (!vid_window) {
        Con_Printf("Failed to set video mode to %ix%i: %s\n", mode.width, mode.height, SDL_GetError());
        return false;
    }
    context = SDL_GL_CreateContext(vid_window);
    if (!context) {
        Con_Printf("Failed to initialize OpenGL context: %s\n", SDL_GetError());
        return false;
    }
    if (!VID_GetProcAddress("glGetString")) {
        Con_Print("Required OpenGL function glGetString not found\n");
        return false;
    }
    // Not every video driver tells of a stereo request that it has dropped.
    if (int stereo = 0; mode.stereobuffer && (SDL_GL_GetAttribute(SDL_GL_STEREO, &stereo) < 0 || !stereo)) {
        Con_Printf("Failed to set video mode to %ix%i: %s\n", mode.width, mode.height, "no stereo buffers");
        return false;
    }
    return true;
}

} // namespace

void VID_Init()
{
    IN_InitJoysticks();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0)
        Sys_Error("Failed to init SDL video subsystem: %s", SDL_GetError());
}

bool VID_OpenWindow(video_mode_t& mode)
{
    PrintSDLVersion();
    if (!LoadDriver() || !CreateWindowAndContext(mode)) {
        VID_Shutdown();
        return false;
    }
    SDL_GL_SetSwapInterval(vid_vsync ? 1 : 0);
    int width = 0, height = 0;
    SDL_GetWindowSize(vid_window, &width, &height);
    if (width < 1 || height < 1)
        std::tie(width, height) = std::pair(mode.width, mode.height);
    if (mode.fullscreen)
        std::tie(mode.width, mode.height) = std::pair(width, height);
    vid_centre_x = width >> 1;
    vid_centre_y = height >> 1;

    VID_LoadWindowIcon();
    SDL_StartTextInput();
    GL_Init();
    IN_OpenJoysticks();
    vid_window_hidden = false;
    vid_window_focused = false;
    return true;
}

void VID_CloseWindow()
{
    // What the X server has sent for this window is read now, or SDL drops it when the window is gone: keys pressed
    // or let go while a restart takes it down would be lost.
    if (vid_window)
        SDL_PumpEvents();
    VID_SetMouse(false, false);
    VID_GiveBackGamma();
    IN_CloseJoysticks();
    GL_ForgetContext();
    if (context)
        SDL_GL_DeleteContext(std::exchange(context, nullptr));
    if (vid_window) {
        IN_ReleaseHeldKeysLater();
        // Text input is left on: switching it off throws away the text that has come with those keys.
        SDL_DestroyWindow(std::exchange(vid_window, nullptr));
    }
    vid_window_hidden = true;
}

void VID_Shutdown()
{
    VID_CloseWindow();
    // Ending SDL's video lets go of the GL library; the next window loads it again.
    gl_library_loaded = false;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    vid.gl_driver_name.clear();
}

void VID_Finish(double frame_time, bool wait_for_gpu)
{
    const uint32_t flags = vid_window ? SDL_GetWindowFlags(vid_window) : uint32_t(SDL_WINDOW_HIDDEN);
    vid_window_hidden = flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED);
    vid_window_focused = !vid_window_hidden && flags & SDL_WINDOW_INPUT_FOCUS;
    VID_GammaFrame(frame_time);
    if (vid_window_hidden)
        return;

    if (wait_for_gpu || gl_finish)
        glFinish();
    GL_CheckError();
    SDL_GL_SwapWindow(vid_window);
}

std::vector<display_mode_t> VID_ListModes()
{
    std::vector<display_mode_t> modes;
    for (int i = 0, count = SDL_GetNumDisplayModes(0); i < count; i++) {
        SDL_DisplayMode found;
        if (SDL_GetDisplayMode(0, i, &found) != 0)
            continue;
        const int rate = found.refresh_rate ? found.refresh_rate : ASSUMED_REFRESH_RATE;
        const display_mode_t mode{found.w, found.h, int(SDL_BITSPERPIXEL(found.format)), rate, 1, 1};
        if (modes.empty() || modes.back() != mode)
            modes.push_back(mode);
    }
    return modes;
}

void* VID_GetProcAddress(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

bool VID_PutGammaRamps(const gamma_ramps_t& ramps)
{
    return vid_window && SDL_SetWindowGammaRamp(vid_window, ramps[0].data(), ramps[1].data(), ramps[2].data()) == 0;
}

bool VID_TakeGammaRamps(gamma_ramps_t& ramps)
{
    return vid_window && SDL_GetWindowGammaRamp(vid_window, ramps[0].data(), ramps[1].data(), ramps[2].data()) == 0;
}
