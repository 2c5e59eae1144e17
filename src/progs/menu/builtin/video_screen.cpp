// The video screen: a new mode is chosen here, and applied by vid_restart.
#include "core/cmd.h"
#include "core/numeric.h"
#include "platform/keys.h"
#include "presentation/screen/screen.h"
#include "progs/menu/builtin/option_rows.h"
#include "progs/menu/resolutions.h"
#include "render/cvars/screen.h"

#include <algorithm>
#include <cmath>

namespace {

// SDL reports and sets refresh rates on every platform that this build serves.
constexpr bool REFRESH_RATES_SUPPORTED = true;

constexpr float VALUE_X = 220;

int video_cursor; // set by M_InitVideoScreen

// Indexes without a check, so the list must be filled and selected must lie inside it.
// M_Menu_Video_f sees to both through M_Video_FindResolution before the screen draws.
const video_resolution_t& SelectedMode()
{
    return video_choice.list[video_choice.selected];
}

void DrawOnOff(float y, const char* cvar)
{
    M_PrintWhite(VALUE_X, y, M_CvarValue(cvar) != 0 ? "on" : "off");
}

// Steps through the list, past the modes that are smaller than vid_minwidth by vid_minheight.
void ChangeResolution(int direction)
{
    const int count = static_cast<int>(video_choice.list.size());
    // The count of tries bounds the search: if no mode reaches the minimum size, the loop still
    // ends after as many steps as there are modes.
    for (int tries = 0; tries < count; tries++) {
        video_choice.selected = M_WrapCursor(video_choice.selected, direction, count);
        const video_resolution_t& mode = SelectedMode();
        if (mode.width >= vid_minwidth.integer && mode.height >= vid_minheight.integer)
            break;
    }
}

void ApplyMode(int)
{
    // The variables are set before vid_restart is queued, so that the restart finds the whole new
    // mode in them. The mode's console size and pixel height go along with its width and height.
    const video_resolution_t& mode = SelectedMode();
    Cvar_SetValueQuick(vid_width, static_cast<float>(mode.width));
    Cvar_SetValueQuick(vid_height, static_cast<float>(mode.height));
    Cvar_SetValueQuick(vid_conwidth, static_cast<float>(mode.conwidth));
    Cvar_SetValueQuick(vid_conheight, static_cast<float>(mode.conheight));
    Cvar_SetValueQuick(vid_pixelheight, static_cast<float>(mode.pixelheight));
    Cbuf_AddText("vid_restart\n");
    M_Menu_Options_f();
}

float MaxAnisotropy()
{
    // A reported maximum of 0 becomes 1, which keeps the upper bound of the slider and of the
    // clamp from falling below their lower bound of 1.
    return static_cast<float>(std::max(vid.max_anisotropy, 1u));
}

// One line of the screen. A row without a label draws only its value, and a row without an enabled
// function counts as enabled. The direction given to change is 1 or -1; rows that only toggle
// ignore it.
struct video_row_t {
    float y;
    const char* label;
    void (*draw)(float y);
    void (*change)(int direction);
    bool (*enabled)() = nullptr;
};

// The cursor moves through the rows in this order, and Apply has to stay last because APPLY_ROW is
// worked out from the length. Texture Quality runs backwards: a step right lowers gl_picmip, so
// its slider goes from 3 to 0.
const video_row_t video_rows[] = {
    {68, "New Resolution",
     [](float y) {
         // This row takes two text lines, at 68 and 76, which is why the next row starts at 88.
         const video_resolution_t& mode = SelectedMode();
         M_PrintWhite(VALUE_X, y, COM_FormatTemp("%dx%d", mode.width, mode.height));
         M_PrintWhite(96, y + 8, COM_FormatTemp("Type: %s", mode.type));
     },
     ChangeResolution},
    {88, "Bits per pixel", [](float y) { M_PrintWhite(VALUE_X, y, vid_bitsperpixel.integer == 32 ? "32" : "16"); },
     [](int) { Cvar_SetValueQuick(vid_bitsperpixel, vid_bitsperpixel.integer == 32 ? 16 : 32); }},
    {96, "Antialiasing", [](float y) { M_DrawSlider(VALUE_X, y, vid_samples.value, 1, 32); },
     [](int direction) {
         // Steps by doubling and halving: from 4, right gives 8 and left gives 2. The clamp holds
         // the ends, so left at 1 stays 1 and right at 32 stays 32.
         Cvar_SetValueQuick(vid_samples, Clamp(vid_samples.value * (direction > 0 ? 2.0f : 0.5f), 1.0f, 32.0f));
     }},
    {104, "Use Refresh Rate", [](float y) { DrawOnOff(y, "vid_userefreshrate"); },
     [](int) { Cvar_SetValueQuick(vid_userefreshrate, !vid_userefreshrate.integer); },
     [] { return REFRESH_RATES_SUPPORTED; }},
    {112, "Refresh Rate", [](float y) { M_DrawSlider(VALUE_X, y, vid_refreshrate.value, 50, 150); },
     [](int direction) {
         // One unit a press, kept within the same 50 to 150 that the slider shows.
         Cvar_SetValueQuick(vid_refreshrate, Clamp(vid_refreshrate.value + direction, 50.0f, 150.0f));
     },
     [] { return REFRESH_RATES_SUPPORTED && vid_userefreshrate.integer != 0; }},
    {120, "Fullscreen", [](float y) { DrawOnOff(y, "vid_fullscreen"); },
     [](int) { Cvar_SetValueQuick(vid_fullscreen, !vid_fullscreen.integer); }},
    {128, "Vertical Sync", [](float y) { DrawOnOff(y, "vid_vsync"); },
     [](int) { Cvar_SetValueQuick(vid_vsync, !vid_vsync.integer); }},
    {136, "Anisotropic Filter",
     [](float y) { M_DrawSlider(VALUE_X, y, M_CvarValue("gl_texture_anisotropy"), 1, MaxAnisotropy()); },
     [](int direction) {
         // Doubles or halves as antialiasing does, but the top is what the display reports: with a
         // maximum of 16, right at 16 stays 16.
         M_SetCvar("gl_texture_anisotropy",
                   Clamp(M_CvarValue("gl_texture_anisotropy") * (direction > 0 ? 2.0f : 0.5f), 1.0f, MaxAnisotropy()));
     },
     [] { return vid.caps.ext_texture_filter_anisotropic; }},
    {144, "Texture Quality", [](float y) { M_DrawSlider(VALUE_X, y, M_CvarValue("gl_picmip"), 3, 0); },
     [](int direction) { M_SetCvar("gl_picmip", Clamp(M_CvarValue("gl_picmip") - direction, 0.0f, 3.0f)); }},
    {152, "Texture Compression", [](float y) { DrawOnOff(y, "gl_texturecompression"); },
     [](int) { M_SetCvar("gl_texturecompression", !SaturateToInt(M_CvarValue("gl_texturecompression"))); },
     [] { return vid.caps.arb_texture_compression; }},
    {168, nullptr, [](float y) { M_PrintWhite(VALUE_X, y, "Apply"); }, nullptr},
};
constexpr int VIDEO_ROWS = static_cast<int>(std::size(video_rows));
// The one row whose change function is null. VideoKey must test for it before it calls change.
constexpr int APPLY_ROW = VIDEO_ROWS - 1;

// The list follows vid_fullscreen, keeping to the nearest mode.
void FollowFullscreen()
{
    // Runs at every draw, and does nothing until vid_fullscreen differs from the state that the
    // list was built for.
    const bool fullscreen = vid_fullscreen.integer != 0;
    if (video_choice.fullscreen == fullscreen || video_choice.list.empty())
        return;
    // Read before M_Video_FindResolution, which replaces both the list and the selected index. The
    // size then serves to find the nearest row in the other list.
    const video_resolution_t mode = SelectedMode();
    video_choice.fullscreen = fullscreen;
    M_Video_FindResolution(mode.width, mode.height, static_cast<float>(mode.pixelheight));
}

void DrawVideo()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/vidmodes");
    // Has to come before the rows are drawn, so that New Resolution shows a mode from the list
    // that fits the current vid_fullscreen.
    FollowFullscreen();
    M_Print(16, 56, "Current Resolution");
    if (REFRESH_RATES_SUPPORTED && vid.mode.userefreshrate && vid.mode.fullscreen)
        M_PrintWhite(VALUE_X, 56, COM_FormatTemp("%dx%d %.2fhz", vid.width, vid.height, vid.mode.refreshrate));
    else
        M_PrintWhite(VALUE_X, 56, COM_FormatTemp("%dx%d", vid.width, vid.height));
    for (const video_row_t& row : video_rows) {
        if (row.label)
            M_ItemPrint(16, row.y, row.label, !row.enabled || row.enabled());
        row.draw(row.y);
    }
    M_DrawBlinkingCursor(200, video_rows[video_cursor].y);
}

// Puts back what the running mode has.
void RevertVariables()
{
    // The rows write their variables at once, before anything is applied, so leaving by Escape has
    // to undo them. A newly chosen resolution needs no undoing here: it lives in video_choice
    // until ApplyMode copies it to the variables.
    Cvar_SetValueQuick(vid_fullscreen, vid.mode.fullscreen);
    Cvar_SetValueQuick(vid_bitsperpixel, static_cast<float>(vid.mode.bitsperpixel));
    Cvar_SetValueQuick(vid_samples, static_cast<float>(vid.mode.samples));
    // A mode that ignores the refresh rate holds 0 there, which is no setting to keep.
    if (REFRESH_RATES_SUPPORTED && vid.mode.userefreshrate)
        Cvar_SetValueQuick(vid_refreshrate, vid.mode.refreshrate);
    Cvar_SetValueQuick(vid_userefreshrate, vid.mode.userefreshrate);
}

void VideoKey(int key, int)
{
    switch (key) {
    case K_ESCAPE:
        RevertVariables();
        M_PlayMoveSound();
        M_Menu_Options_f();
        break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        video_cursor = M_WrapCursor(video_cursor, key == K_DOWNARROW ? 1 : -1, VIDEO_ROWS);
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        M_PlayChangeSound();
        if (video_cursor != APPLY_ROW)
            video_rows[video_cursor].change(key == K_RIGHTARROW ? 1 : -1);
        break;
    case K_ENTER:
        m_entersound = true;
        // On every row but Apply, Enter acts as a step to the right.
        if (video_cursor == APPLY_ROW)
            ApplyMode(1);
        else
            video_rows[video_cursor].change(1);
        break;
    }
}

} // namespace

void M_Menu_Video_f()
{
    M_EnterScreen(m_video);
    // The flag must be set before the search, because M_Video_FindResolution picks the list by it.
    // The search then starts the screen on the row nearest to the running size.
    video_choice.fullscreen = vid_fullscreen.integer != 0;
    M_Video_FindResolution(vid.width, vid.height, vid_pixelheight.value);
}

void M_InitVideoScreen()
{
    video_cursor = 0;
    M_RegisterScreen(m_video, {DrawVideo, VideoKey});
}
