// Choosing the video mode: the variables, the command line, and what to try when a mode fails.
#include "platform/vid.h"

#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "platform/gl.h"
#include "platform/window.h"

#include <algorithm>
#include <tuple>

// Turns the settings into an open window and writes back what was really opened. The variables are
// gathered into a mode, VID_ApplyMode opens it, and on success the result goes to `vid`, to
// `vid.mode` and into the variables again. `vid.mode` is then the reference for later calls:
// VID_SettingsChanged compares the variables with it, and VID_ReopenWindow returns to it when a
// new mode fails. The first opening has no such mode and works through a list of fallbacks
// instead.
video_state_t vid;

cvar_t vid_fullscreen{CVAR_SAVE, "vid_fullscreen", "1", "use the whole screen (1) or a window (0)"};
cvar_t vid_width{CVAR_SAVE, "vid_width", "640", "width of the picture in pixels"};
cvar_t vid_height{CVAR_SAVE, "vid_height", "480", "height of the picture in pixels"};
cvar_t vid_bitsperpixel{CVAR_SAVE, "vid_bitsperpixel", "32", "colour depth: 32, or 16 which has no stencil buffer"};
cvar_t vid_samples{CVAR_SAVE, "vid_samples", "1", "samples a pixel for anti-aliasing (1 is off)"};
cvar_t vid_refreshrate{CVAR_SAVE, "vid_refreshrate", "60", "refresh rate in Hz, while vid_userefreshrate is set"};
cvar_t vid_userefreshrate{
    CVAR_SAVE, "vid_userefreshrate", "0",
    "set this to 1 to make vid_refreshrate used, or to 0 to let the engine choose a sane default"};
cvar_t vid_stereobuffer{CVAR_SAVE, "vid_stereobuffer", "0", "asks for a left and a right picture, for shutter glasses"};
cvar_t vid_vsync{CVAR_SAVE, "vid_vsync", "0", "waits for the display between frames, which prevents tearing"};
cvar_t vid_mouse{CVAR_SAVE, "vid_mouse", "1", "grabs the mouse while playing in a window"};
cvar_t vid_resizable{CVAR_SAVE, "vid_resizable", "0",
                     "0: window not resizable, 1: resizable, 2: window can be resized but the framebuffer isn't "
                     "adjusted"};
cvar_t vid_minwidth{0, "vid_minwidth", "0", "minimum vid_width that is acceptable (to be set in default.cfg in mods)"};
cvar_t vid_minheight{0, "vid_minheight", "0",
                     "minimum vid_height that is acceptable (to be set in default.cfg in mods)"};
cvar_t gl_finish{0, "gl_finish", "0",
                 "make the cpu wait for the graphics processor at the end of each rendered frame (can help with "
                 "strange input or video lag problems on some machines)"};

namespace {

cvar_t vid_grabkeyboard{CVAR_SAVE, "vid_grabkeyboard", "0", "has no effect; kept for configurations that set it"};

// Holds the variable by reference, so that trying an entry changes the setting itself.
struct fallback_t {
    cvar_t& variable;
    const char* value;
};

// Each is tried on top of those before it.
const fallback_t vid_fallback_list[] = {
    {vid_stereobuffer, "0"}, {vid_samples, "1"},  {vid_userefreshrate, "0"},
    {vid_width, "640"},      {vid_height, "480"}, {vid_bitsperpixel, "16"},
};

// Cleared as VID_OpenFirstMode begins, before the first attempt; VID_HasStarted reads the same
// flag.
bool vid_cmdline_pending = true;

void ApplyCommandLine()
{
    if (COM_CheckParm("-window") || COM_CheckParm("-safe"))
        Cvar_SetQuick(vid_fullscreen, "0");
    // Tested last, so it wins over -window and -safe when they are given together.
    if (COM_CheckParm("-fullscreen"))
        Cvar_SetQuick(vid_fullscreen, "1");

    // One side alone means 4:3.
    int64_t width = COM_ToInt(COM_ParmValue("-width").value_or(""));
    int64_t height = COM_ToInt(COM_ParmValue("-height").value_or(""));
    // With -width 800 alone the height becomes 600, and with -height 600 alone the width becomes
    // 800. A side still 0 after both steps leaves its variable alone.
    if (width == 0)
        width = height * 4 / 3;
    if (height == 0)
        height = width * 3 / 4;
    if (width != 0)
        Cvar_SetValueQuick(vid_width, width);
    if (height != 0)
        Cvar_SetValueQuick(vid_height, height);

    if (const std::optional<zstring_t> depth = COM_ParmValue("-bpp"))
        Cvar_SetQuick(vid_bitsperpixel, *depth);
}

video_mode_t ModeOfVariables()
{
    return {.width = vid_width.integer,
            .height = vid_height.integer,
            .bitsperpixel = vid_bitsperpixel.integer,
            .fullscreen = bool(vid_fullscreen),
            .refreshrate = vid_refreshrate.value,
            .userefreshrate = bool(vid_userefreshrate),
            .stereobuffer = bool(vid_stereobuffer),
            .samples = vid_samples.integer};
}

// The mode that opened, which is the last one that worked when the one asked for failed.
void StoreInVariables(const video_mode_t& mode)
{
    // Writing the result back keeps VID_SettingsChanged quiet when the window came out at another
    // size than the one asked for, as full screen can.
    Cvar_CorrectValue(vid_fullscreen, mode.fullscreen);
    Cvar_CorrectValue(vid_width, mode.width);
    Cvar_CorrectValue(vid_height, mode.height);
    Cvar_CorrectValue(vid_bitsperpixel, mode.bitsperpixel);
    Cvar_CorrectValue(vid_samples, mode.samples);
    // An unused rate is 0 in the mode; storing it would wipe out the player's number.
    if (mode.userefreshrate)
        Cvar_CorrectValue(vid_refreshrate, mode.refreshrate);
    Cvar_CorrectValue(vid_stereobuffer, mode.stereobuffer);
}

const char* ScreenText(const video_mode_t& mode)
{
    return mode.fullscreen ? "fullscreen" : "window";
}

std::string SamplesText(const video_mode_t& mode)
{
    return mode.samples > 1 ? COM_Format(" (%ix AA)", mode.samples) : "";
}

std::string ModeText(const video_mode_t& mode)
{
    // The rate shows only where it is in force, as in "fullscreen 640x480x32bppx60.00hz (4x AA)".
    const std::string rate = mode.fullscreen && mode.userefreshrate ? COM_Format("x%.2fhz", mode.refreshrate) : "";
    return COM_Format("%s %dx%dx%dbpp%s%s", ScreenText(mode), mode.width, mode.height, mode.bitsperpixel, rate.c_str(),
                      SamplesText(mode).c_str());
}

// Positive when the first mode's pixels are the wider.
int64_t CompareAspect(const display_mode_t& a, const display_mode_t& b)
{
    // Cross-multiplying compares the ratios without division: 16:15 against 1:1 gives 16 - 15 = 1,
    // and 2:2 equals 1:1. The 64-bit product cannot overflow.
    return int64_t(a.aspect_num) * b.aspect_den - int64_t(a.aspect_den) * b.aspect_num;
}

} // namespace

void VID_Shared_Init()
{
    GL_InitVariables();
    VID_Gamma_Init();
    IN_InitMouse();
    Cvar_RegisterVariables({&vid_fullscreen, &vid_width, &vid_height, &vid_bitsperpixel, &vid_samples, &vid_refreshrate,
                            &vid_userefreshrate, &vid_stereobuffer, &vid_vsync, &vid_mouse, &vid_grabkeyboard,
                            &vid_resizable, &vid_minwidth, &vid_minheight, &gl_finish, &gl_paranoid,
                            &gl_printcheckerror});
}

// The mode is a copy because VID_OpenWindow overwrites its size with the one that a full-screen
// window got. Nothing is stored before the window is open, so a failed call leaves the last
// working mode in `vid.mode`.
bool VID_ApplyMode(video_mode_t mode)
{
    // The variable overrules what the caller's mode says here. A rate in use is raised to at least
    // 1, and one not in use becomes 0, so that equal modes compare equal.
    mode.userefreshrate = bool(vid_userefreshrate);
    mode.refreshrate = mode.userefreshrate ? std::max(1.0f, mode.refreshrate) : 0;
    IN_SkipMouseFrames();
    if (!VID_OpenWindow(mode))
        return false;

    // The cast assigns the inherited fields alone and leaves the GL limits and capabilities in
    // `vid` as they are. Both copies start equal; only the inherited one follows a resize.
    static_cast<video_mode_t&>(vid) = vid.mode = mode;
    // The same limit by which the window's pixel format asks for stencil bits: 32 has them, 16
    // does not.
    vid.stencil = mode.bitsperpixel > 16;
    Con_Printf("Video Mode: %s %dx%dx%d%s%s\n", ScreenText(mode), mode.width, mode.height, mode.bitsperpixel,
               mode.stereobuffer ? " stereo" : "", SamplesText(mode).c_str());
    StoreInVariables(mode);
    return true;
}

void VID_OpenFirstMode()
{
    // The command line counts once; a later call would otherwise override settings changed since.
    if (std::exchange(vid_cmdline_pending, false))
        ApplyCommandLine();
    if (VID_ApplyMode(ModeOfVariables()))
        return;

    Con_Print("Desired video mode fail, trying fallbacks...\n");
    // Width and height are separate steps, so 1920x1080 is tried as 640x1080 before 640x480. Full
    // screen is not in the list and stays as set. Whatever was changed on the way to a working
    // mode remains in the variables.
    for (const fallback_t& fallback : vid_fallback_list) {
        Cvar_SetQuick(fallback.variable, fallback.value);
        if (VID_ApplyMode(ModeOfVariables()))
            return;
    }
    Sys_Error("Video modes failed");
}

bool VID_HasStarted()
{
    return !vid_cmdline_pending;
}

bool VID_SettingsChanged()
{
    if (!VID_HasStarted())
        return false;
    // As VID_ApplyMode would have opened it.
    video_mode_t wanted = ModeOfVariables();
    // Without this, a changed vid_refreshrate would count as a new mode even while
    // vid_userefreshrate is off.
    wanted.refreshrate = wanted.userefreshrate ? std::max(1.0f, wanted.refreshrate) : 0;
    // The mode as opened, not the inherited fields: a window that the player has resized must not
    // ask for a restart.
    const video_mode_t& open = vid.mode;
    const bool same_mode = std::tie(wanted.width, wanted.height, wanted.bitsperpixel, wanted.fullscreen,
                                    wanted.refreshrate, wanted.userefreshrate, wanted.stereobuffer, wanted.samples) ==
                           std::tie(open.width, open.height, open.bitsperpixel, open.fullscreen, open.refreshrate,
                                    open.userefreshrate, open.stereobuffer, open.samples);
    return !same_mode || GL_PathSwitchesChanged();
}

void VID_AnnounceRestart()
{
    Con_Printf("VID_Restart: changing from %s, to %s.\n", ModeText(vid.mode).c_str(),
               ModeText(ModeOfVariables()).c_str());
}

bool VID_ReopenWindow()
{
    // The old window has to go first, since VID_ApplyMode expects none open. Its mode outlives it
    // in `vid.mode`.
    VID_CloseWindow();
    if (VID_ApplyMode(ModeOfVariables()))
        return true;
    Con_Print("Video mode change failed\n");
    // The mode opens with the refresh rate in use as vid_userefreshrate says now. A mode that used none has none to
    // give back, and would write 1 over the rate asked for.
    video_mode_t last_working = vid.mode;
    if (!last_working.userefreshrate)
        last_working.refreshrate = vid_refreshrate.value;
    // Success here also puts the old values back into the variables, so the refused settings do
    // not ask for another restart.
    if (!VID_ApplyMode(last_working))
        Sys_Error("Unable to restore to last working video mode");
    return false;
}

void VID_SortModes(std::vector<display_mode_t>& modes, bool usebpp, bool userefreshrate, bool useaspect)
{
    // Sorts by every property whatever the flags say, with pixel aspect last to break ties, so
    // that the order does not depend on how the driver listed the modes.
    const auto before = [](const display_mode_t& a, const display_mode_t& b) {
        const auto key = [](const display_mode_t& m) {
            return std::tie(m.width, m.height, m.refreshrate, m.bitsperpixel);
        };
        return key(a) != key(b) ? key(a) < key(b) : CompareAspect(a, b) < 0;
    };
    // A property whose flag is off is ignored, and modes that differ only in it count as repeats.
    const auto alike = [&](const display_mode_t& a, const display_mode_t& b) {
        return a.width == b.width && a.height == b.height && (!userefreshrate || a.refreshrate == b.refreshrate) &&
               (!usebpp || a.bitsperpixel == b.bitsperpixel) && (!useaspect || CompareAspect(a, b) == 0);
    };
    std::erase_if(modes, [](const display_mode_t& mode) { return mode.width == 0 || mode.height == 0; });
    std::sort(modes.begin(), modes.end(), before);
    // std::unique looks at neighbours only, hence the sort before it, and keeps the first of each
    // run. Of 640x480 at 60 and 75 Hz, otherwise equal, the 60 Hz mode stays when `userefreshrate`
    // is false; both stay when it is true.
    modes.erase(std::unique(modes.begin(), modes.end(), alike), modes.end());
}
