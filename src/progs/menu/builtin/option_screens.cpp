// The options screen and its three lists: effects, graphics and colour control.
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/numeric.h"
#include "platform/vid.h"
#include "presentation/screen/layout.h"
#include "progs/menu/builtin/option_rows.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"

#include <algorithm>

cvar_t menu_options_colorcontrol_correctionvalue{
    0, "menu_options_colorcontrol_correctionvalue", "0.5",
    "intensity value that matches up to white/black dither pattern, should be 0.5 for linear color"};

namespace {

using enum row_kind_t;
using enum row_change_t;

// A command line that sets the variables to one column of values.
struct preset_t {
    // The column index is the preset. A table may fill fewer than four columns; the rest are null
    // pointers, which must not reach the formatting in ApplyPreset.
    const char* cvar;
    const char* values[4];
};

// The columns are Zorva, Normal and High, in the order of the buttons in options_rows. The fourth
// is empty, so EffectsPreset may be used with 0 to 2.
constexpr preset_t effects_presets[] = {
    {"cl_particles", {"1", "1", "1"}},
    {"cl_particles_zorva", {"1", "0", "0"}},
    {"cl_particles_quality", {"1", "1", "2"}},
    {"cl_particles_explosions_shell", {"0", "0", "0"}},
    {"r_explosionclip", {"1", "1", "1"}},
    {"cl_stainmaps", {"0", "0", "1"}},
    {"cl_stainmaps_clearonload", {"1", "1", "1"}},
    {"cl_decals", {"0", "1", "1"}},
    {"cl_particles_bulletimpacts", {"1", "1", "1"}},
    {"cl_particles_smoke", {"1", "1", "1"}},
    {"cl_particles_sparks", {"1", "1", "1"}},
    {"cl_particles_bubbles", {"1", "1", "1"}},
    {"cl_particles_blood", {"1", "1", "1"}},
    {"cl_particles_blood_alpha", {"1", "1", "1"}},
    {"cl_particles_blood_bloodhack", {"0", "1", "1"}},
    {"cl_beams_polygons", {"0", "1", "1"}},
    {"cl_beams_instantaimhack", {"0", "0", "0"}},
    {"cl_beams_zorvapositionhack", {"1", "1", "1"}},
    {"cl_beams_lightatend", {"0", "0", "0"}},
    {"r_lerpmodels", {"1", "1", "1"}},
    {"r_lerpsprites", {"1", "1", "1"}},
    {"r_lerplightstyles", {"0", "0", "0"}},
    {"gl_polyblend", {"1", "1", "1"}},
    {"r_skyscroll1", {"1", "1", "1"}},
    {"r_skyscroll2", {"2", "2", "2"}},
    {"r_waterwarp", {"1", "1", "1"}},
    {"r_wateralpha", {"1", "1", "1"}},
    {"r_waterscroll", {"1", "1", "1"}},
};

// The columns are Flares, Normal, High and Full. They differ mainly in realtime lights, their
// shadows and bloom; Flares has gl_flashblend on instead.
constexpr preset_t lighting_presets[] = {
    {"r_coronas", {"1", "1", "1", "1"}},
    {"gl_flashblend", {"1", "0", "0", "0"}},
    {"r_shadow_gloss", {"0", "1", "1", "1"}},
    {"r_shadow_realtime_dlight", {"0", "1", "1", "1"}},
    {"r_shadow_realtime_dlight_shadows", {"0", "0", "1", "1"}},
    {"r_shadow_realtime_world", {"0", "0", "0", "1"}},
    {"r_shadow_realtime_world_lightmaps", {"0", "0", "0", "0"}},
    {"r_shadow_realtime_world_shadows", {"1", "1", "1", "1"}},
    {"r_bloom", {"0", "0", "1", "1"}},
    {"r_hdr", {"0", "0", "0", "0"}},
};

// Joins the settings into one console line, which takes effect when the command buffer runs and
// not within this call. Column 1 of the lighting table begins "r_coronas 1;gl_flashblend
// 0;r_shadow_gloss 1".
void ApplyPreset(std::span<const preset_t> presets, int column)
{
    std::string line;
    for (const preset_t& preset : presets) {
        if (!line.empty())
            line += ';';
        line += COM_Format("%s %s", preset.cvar, preset.values[column]);
    }
    Cbuf_AddText(line + '\n');
}

// A row's act is a plain function pointer that receives just the direction, so the column has to
// be part of the function itself.
template <int Column>
void EffectsPreset(int)
{
    ApplyPreset(effects_presets, Column);
}

template <int Column>
void LightingPreset(int)
{
    ApplyPreset(lighting_presets, Column);
}

bool Enabled(const char* cvar)
{
    return M_CvarValue(cvar) != 0;
}

void ToggleAlwaysRun(int)
{
    // Above 200 counts as running, the same test as the row's display uses. A speed of 400 becomes
    // 200, and 200 or anything lower becomes 400. Forward and back always get the same speed.
    const float speed = M_CvarValue("cl_forwardspeed") > 200 ? 200 : 400;
    M_SetCvar("cl_forwardspeed", speed);
    M_SetCvar("cl_backspeed", speed);
}

void ToggleDateAndTime(int)
{
    // The row shows "on" when both are on. With one of them off, the first change therefore turns
    // both on, and the next turns both off.
    const float both = !Enabled("showdate") ? 1.0f : float(!Enabled("showtime"));
    M_SetCvar("showdate", both);
    M_SetCvar("showtime", both);
}

// Set by M_InitOptionScreens.
int options_cursor, effects_cursor, graphics_cursor, colorcontrol_cursor;

// options_cursor is an index into this table. No code here depends on the position of a row, so
// rows can be moved, unlike those of colorcontrol_rows.
const option_row_t options_rows[] = {
    M_CommandRow("Customize controls", [](int) { M_Menu_Keys_f(); }),
    M_CommandRow("Go to console",
                 [](int) {
                     // The menu is closed first, so that the console is not toggled behind an open
                     // menu.
                     M_CloseMenu();
                     Con_ToggleConsole_f();
                 }),
    M_CommandRow("Reset to defaults", [](int) { M_Menu_Reset_f(); }),
    M_CommandRow("Change Video Mode", [](int) { M_Menu_Video_f(); }),
    {"Crosshair", slider, "crosshair", 0, 7, add_int, 1, 0, 7},
    {"Mouse Speed", slider, "sensitivity", 1, 50, add, 0.5f, 1, 50},
    M_CustomCheckRow(
        "Invert Mouse", [] { return float(M_CvarValue("m_pitch") < 0); },
        [](int) { M_SetCvar("m_pitch", -M_CvarValue("m_pitch")); }),
    {"Field of View", slider, "fov", 1, 170, add_int, 1, 1, 170},
    M_CustomCheckRow(
        "Always Run", [] { return float(M_CvarValue("cl_forwardspeed") > 200); }, ToggleAlwaysRun),
    M_CheckRow("Show Framerate", "showfps"),
    M_CustomCheckRow(
        "Show Date and Time", [] { return float(Enabled("showdate") && Enabled("showtime")); }, ToggleDateAndTime),
    M_CommandRow("Custom Brightness", [](int) { M_Menu_Options_ColorControl_f(); }),
    {"Game Brightness", slider, "r_hdr_scenebrightness", 1, 4, add, 0.0625f, 1, 4},
    {"Brightness", slider, "v_contrast", 1, 2, add, 0.0625f, 1, 4},
    {"Gamma", slider, "v_gamma", 0.5f, 3, add, 0.0625f, 0.5f, 3},
    {"Sound Volume", slider, "volume", 0, 1, add, 0.0625f, 0, 1, [] { return Enabled("snd_initialized"); }},
    {"Music Volume", slider, "bgmvolume", 0, 1, add, 0.0625f, 0, 1, [] { return Enabled("cdaudioinitialized"); }},
    M_CommandRow("Customize Effects", [](int) { M_Menu_Options_Effects_f(); }),
    M_CommandRow("Effects:  Zorva", EffectsPreset<0>),
    M_CommandRow("Effects: Normal", EffectsPreset<1>),
    M_CommandRow("Effects:   High", EffectsPreset<2>),
    M_CommandRow("Customize Lighting", [](int) { M_Menu_Options_Graphics_f(); }),
    M_CommandRow("Lighting: Flares", LightingPreset<0>),
    M_CommandRow("Lighting: Normal", LightingPreset<1>),
    M_CommandRow("Lighting:   High", LightingPreset<2>),
    M_CommandRow("Lighting:   Full", LightingPreset<3>),
    M_CommandRow("Browse Mods", [](int) { M_Menu_ModList_f(); }),
};

// For the rows that shape the polygon beams, which are shown as disabled while the beams are off.
bool BeamsEnabled()
{
    return Enabled("cl_beams_polygons");
}

// Many of these cvars are also set by effects_presets, but those of the r_lightningbeam family are
// not, so a preset leaves them as the player set them. The rows read the cvars at each drawing and
// so show a preset's values once its commands have run.
const option_row_t effects_rows[] = {
    M_CheckRow("Particles", "cl_particles"),
    M_CheckRow("Zorva-style Particles", "cl_particles_zorva"),
    {"Particles Quality", slider, "cl_particles_quality", 1, 4, add, 0.5f, 1, 4},
    M_CheckRow("Explosion Shell", "cl_particles_explosions_shell"),
    M_CheckRow("Explosion Shell Clip", "r_explosionclip"),
    M_CheckRow("Stainmaps", "cl_stainmaps"),
    M_CheckRow("Onload Clear Stainmaps", "cl_stainmaps_clearonload"),
    M_CheckRow("Decals", "cl_decals"),
    M_CheckRow("Bullet Impacts", "cl_particles_bulletimpacts"),
    M_CheckRow("Smoke", "cl_particles_smoke"),
    M_CheckRow("Sparks", "cl_particles_sparks"),
    M_CheckRow("Bubbles", "cl_particles_bubbles"),
    M_CheckRow("Blood", "cl_particles_blood"),
    {"Blood Opacity", slider, "cl_particles_blood_alpha", 0.2f, 1, add, 0.1f, 0.2f, 1},
    M_CheckRow("Force New Blood Effect", "cl_particles_blood_bloodhack"),
    M_CheckRow("Polygon Lightning", "cl_beams_polygons"),
    M_CheckRow("Smooth Sweep Lightning", "cl_beams_instantaimhack"),
    M_CheckRow("Waist-level Lightning", "cl_beams_zorvapositionhack"),
    M_CheckRow("Lightning End Light", "cl_beams_lightatend"),
    {"Lightning Thickness", slider, "r_lightningbeam_thickness", 1, 10, add_int, 1, 1, 10, BeamsEnabled},
    {"Lightning Scroll", slider, "r_lightningbeam_scroll", 0, 10, add_int, 1, 0, 10, BeamsEnabled},
    {"Lightning Repeat Dist", slider, "r_lightningbeam_repeatdistance", 64, 1024, add_int, 64, 64, 1024, BeamsEnabled},
    {"Lightning Color Red", slider, "r_lightningbeam_color_red", 0, 1, add, 0.1f, 0, 1, BeamsEnabled},
    {"Lightning Color Green", slider, "r_lightningbeam_color_green", 0, 1, add, 0.1f, 0, 1, BeamsEnabled},
    {"Lightning Color Blue", slider, "r_lightningbeam_color_blue", 0, 1, add, 0.1f, 0, 1, BeamsEnabled},
    M_CheckRow("Lightning VXM Texture", "r_lightningbeam_vxmtexture", BeamsEnabled),
    M_CheckRow("Model Interpolation", "r_lerpmodels"),
    M_CheckRow("Sprite Interpolation", "r_lerpsprites"),
    M_CheckRow("Flicker Interpolation", "r_lerplightstyles"),
    {"View Blend", slider, "gl_polyblend", 0, 1, add, 0.1f, 0, 1},
    {"Upper Sky Scroll Speed", slider, "r_skyscroll1", -8, 8, add, 0.1f, -8, 8},
    {"Lower Sky Scroll Speed", slider, "r_skyscroll2", -8, 8, add, 0.1f, -8, 8},
    {"Underwater View Warp", slider, "r_waterwarp", 0, 1, add, 0.1f, 0, 1},
    {"Water Alpha (opacity)", slider, "r_wateralpha", 0, 1, add, 0.1f, 0, 1},
    {"Water Movement", slider, "r_waterscroll", 0, 10, add, 0.5f, 0, 10},
};

// Marks the rows for realtime dynamic lights and their shadows as disabled while gl_flashblend is
// on.
bool NoFlashBlend()
{
    return !Enabled("gl_flashblend");
}

bool HdrOn()
{
    return Enabled("r_hdr");
}

// HDR and plain bloom share the rows for colour scale, blur and the like, so either of them
// enables these. The row for plain bloom itself is enabled while HDR is off.
bool BloomOn()
{
    return Enabled("r_hdr") || Enabled("r_bloom");
}

// The bloom exponent has a step of 0 because multiply does not use it. The last row is a command
// whose change is custom, so Left and Right restart the renderer as Enter does.
const option_row_t graphics_rows[] = {
    {"Corona Intensity", slider, "r_coronas", 0, 4, add, 0.125f, 0, 4},
    M_CheckRow("Use Only Coronas", "gl_flashblend"),
    {"Gloss Mode", slider, "r_shadow_gloss", 0, 2, add_int, 1, 0, 2},
    M_CheckRow("RT DLights", "r_shadow_realtime_dlight", NoFlashBlend),
    M_CheckRow("RT DLight Shadows", "r_shadow_realtime_dlight_shadows", NoFlashBlend),
    M_CheckRow("RT World", "r_shadow_realtime_world"),
    {"RT World Lightmaps", slider, "r_shadow_realtime_world_lightmaps", 0, 1, add, 0.1f, 0, 1},
    M_CheckRow("RT World Shadow", "r_shadow_realtime_world_shadows"),
    {"Scene Brightness", slider, "r_hdr_scenebrightness", 0.25f, 4, add, 0.125f, 0.25f, 4},
    M_CheckRow("Bloom Effect", "r_bloom", [] { return !HdrOn(); }),
    M_CheckRow("HDR Bloom Effect", "r_hdr"),
    {"HDR Dynamic Range", slider, "r_hdr_range", 1, 16, add, 0.25f, 1, 16, HdrOn},
    {"HDR Glow Intensity", slider, "r_hdr_glowintensity", 0, 4, add, 0.25f, 0, 4, HdrOn},
    {"Bloom Color Scale", slider, "r_bloom_colorscale", 0.0625f, 1, add, 0.0625f, 0.0625f, 1, BloomOn},
    {"Bloom Color Subtract", slider, "r_bloom_colorsubtract", 0, 0.9375f, add, 0.0625f, 0, 0.9375f, BloomOn},
    {"Bloom Color Exponent", slider, "r_bloom_colorexponent", 1, 8, multiply, 0, 1, 8, BloomOn},
    {"Bloom Intensity", slider, "r_bloom_brighten", 1, 4, add, 0.0625f, 1, 4, BloomOn},
    {"Bloom Blur", slider, "r_bloom_blur", 1, 16, add, 1, 1, 16, BloomOn},
    {"Bloom Resolution", slider, "r_bloom_resolution", 64, 2048, add, 64, 64, 2048, BloomOn},
    M_CommandRow(
        "Restart Renderer", [](int) { Cbuf_AddText("r_restart\n"); }, custom),
};

// Selects between two groups of controls: gamma, contrast and brightness while this is off, and
// the black, grey and white levels while it is on.
bool ColorLevels()
{
    return Enabled("v_color_enable");
}

// The hardware has to support it and the player has to have it switched on. The gamma row and the
// grey levels depend on it, while the black and white levels do not.
bool HardwareGamma()
{
    return Enabled("vid_hardwaregammasupported") && Enabled("v_hwgamma");
}

// The grey rows move the three colours of a level together, from their mean.
template <const char* const (&Names)[3]>
float Mean()
{
    // Shown as the slider's value and taken by MoveLevel as its start. The names are a template
    // argument because a row's value function takes no parameters.
    return (M_CvarValue(Names[0]) + M_CvarValue(Names[1]) + M_CvarValue(Names[2])) / 3;
}

// These arrays are at namespace scope, as a reference used as a template argument needs an object
// with static storage.
constexpr const char* black[3] = {"v_color_black_r", "v_color_black_g", "v_color_black_b"};
constexpr const char* grey[3] = {"v_color_grey_r", "v_color_grey_g", "v_color_grey_b"};
constexpr const char* white[3] = {"v_color_white_r", "v_color_white_g", "v_color_white_b"};

// The limits are in hundredths. The step is divided by 160: 2 gives 0.0125 and 20 gives 0.125, the
// same steps that the rows of the single colours use.
template <const char* const (&Names)[3], int Step16ths, int Low100ths, int High100ths>
void MoveLevel(int direction)
{
    // The three colours end up equal, so differences between them are lost. Black levels of 0.1,
    // 0.2 and 0.3 have the mean 0.2, and one step to the right sets each of them to 0.2125.
    const float value = Clamp(Mean<Names>() + Step16ths / 160.0f * direction, Low100ths / 100.0f, High100ths / 100.0f);
    for (const char* name : Names)
        M_SetCvar(name, value);
}

// Sets both groups of controls to neutral values and switches to the first one, as v_color_enable
// becomes 0.
void ResetColors(int)
{
    M_SetCvar("v_hwgamma", 1);
    M_SetCvar("v_gamma", 1);
    M_SetCvar("v_contrast", 1);
    M_SetCvar("v_brightness", 0);
    M_SetCvar("v_color_enable", 0);
    for (const char* name : black)
        M_SetCvar(name, 0);
    // Grey levels of 0 would be a gamma of 0; the neutral level is the middle.
    for (const char* name : grey)
        M_SetCvar(name, 0.5f);
    // With black at 0 and white at 1 the levels span the full range without changing it.
    for (const char* name : white)
        M_SetCvar(name, 1);
}

// The positions matter: ColorControlKey takes rows 2 to 4 as gamma, contrast and brightness, 5 as
// the switch between the groups and 6 onward as the levels. A row inserted above the levels needs
// new numbers there.
const option_row_t colorcontrol_rows[] = {
    M_CommandRow("Reset to defaults", ResetColors),
    M_CheckRow("Hardware Gamma Control", "v_hwgamma", [] { return Enabled("vid_hardwaregammasupported"); }),
    {"Gamma", slider, "v_gamma", 1, 5, add, 0.125f, 1, 5, [] { return !ColorLevels() && HardwareGamma(); }},
    {"Contrast", slider, "v_contrast", 1, 5, add, 0.125f, 1, 5, [] { return !ColorLevels(); }},
    {"Brightness", slider, "v_brightness", 0, 0.8f, add, 0.05f, 0, 0.8f, [] { return !ColorLevels(); }},
    M_CheckRow("Color Level Controls", "v_color_enable"),
    {"          Black: Red  ", slider, "v_color_black_r", 0, 0.8f, add, 0.0125f, 0, 0.8f, ColorLevels},
    {"          Black: Green", slider, "v_color_black_g", 0, 0.8f, add, 0.0125f, 0, 0.8f, ColorLevels},
    {"          Black: Blue ", slider, "v_color_black_b", 0, 0.8f, add, 0.0125f, 0, 0.8f, ColorLevels},
    {"          Black: Grey ", slider, nullptr, 0, 0.8f, custom, 0, 0, 0, ColorLevels, Mean<black>,
     MoveLevel<black, 2, 0, 80>},
    {"           Grey: Red  ", slider, "v_color_grey_r", 0, 0.95f, add, 0.0125f, 0, 0.95f,
     [] { return ColorLevels() && HardwareGamma(); }},
    {"           Grey: Green", slider, "v_color_grey_g", 0, 0.95f, add, 0.0125f, 0, 0.95f,
     [] { return ColorLevels() && HardwareGamma(); }},
    {"           Grey: Blue ", slider, "v_color_grey_b", 0, 0.95f, add, 0.0125f, 0, 0.95f,
     [] { return ColorLevels() && HardwareGamma(); }},
    {"           Grey: Grey ", slider, nullptr, 0, 0.95f, custom, 0, 0, 0,
     [] { return ColorLevels() && HardwareGamma(); }, Mean<grey>, MoveLevel<grey, 2, 0, 95>},
    {"          White: Red  ", slider, "v_color_white_r", 1, 5, add, 0.125f, 1, 5, ColorLevels},
    {"          White: Green", slider, "v_color_white_g", 1, 5, add, 0.125f, 1, 5, ColorLevels},
    {"          White: Blue ", slider, "v_color_white_b", 1, 5, add, 0.125f, 1, 5, ColorLevels},
    {"          White: Grey ", slider, nullptr, 1, 5, custom, 0, 0, 0, ColorLevels, Mean<white>,
     MoveLevel<white, 20, 100, 500>},
};

// The head that the four list screens share. The height is that of the background behind the list.
void DrawListHead(float height)
{
    M_BackgroundNarrow(height);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/p_option");
}

void DrawOptions()
{
    // The background is 248 units high where there is room, and as high as the screen otherwise. A
    // list that does not fit is started further down by M_DrawOptionRows.
    DrawListHead(std::min(ScreenHeight(), 248.0f));
    M_DrawOptionRows(options_rows, options_cursor);
}

// Escape leads from here to the main menu, while the three lists opened from this screen return to
// it.
void OptionsKey(int key, int)
{
    M_OptionListKey(options_rows, options_cursor, key, M_Menu_Main_f);
}

void DrawEffects()
{
    DrawListHead(std::min(ScreenHeight(), 312.0f));
    M_DrawOptionRows(effects_rows, effects_cursor);
}

void EffectsKey(int key, int)
{
    M_OptionListKey(effects_rows, effects_cursor, key, M_Menu_Options_f);
}

void DrawGraphics()
{
    DrawListHead(200);
    M_DrawOptionRows(graphics_rows, graphics_cursor);
}

void GraphicsKey(int key, int)
{
    M_OptionListKey(graphics_rows, graphics_cursor, key, M_Menu_Options_f);
}

// Bars and squares of the dither pattern beside plain colours, to match the levels to the display by eye.
void DrawCalibration(float y0)
{
    // The texture coordinates below run far beyond 1, so the picture has to repeat, which is what
    // PIC_NOCLAMP is for.
    cachepic_t* dither = Draw_CachePic("gfx/colorcontrol/ditherpattern", PIC_NOCLAMP);
    // Display pixels for one menu unit: a width of 1920 with a console width of 640 gives 3. The
    // pattern is scaled by this so that its size in pixels does not change with the resolution;
    // blurred or stretched dots would not average to the intended brightness.
    const vec2_t pixels = {static_cast<float>(vid.width) / vid_conwidth.integer,
                           static_cast<float>(vid.height) / vid_conheight.integer};
    const vec2_t origin = M_AreaOrigin();
    // Black behind the whole pattern, so that the surrounding picture does not influence the
    // comparison.
    M_Fill(0, y0, 320, 144, {0, 0, 0, 1});
    constexpr vec4_t colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    // Red, green, blue and white get 8 units each: 4 of dither pattern and, right below, 4 of a
    // smooth ramp.
    for (int i = 0; i < 4; i++) {
        const vec2_t at = origin + vec2_t{4, y0 + 4 + 8.0f * i};
        // One repeat of the pattern covers two pixels in both directions. At 3 pixels a unit, the
        // strip is 936 pixels wide and its coordinate runs to 156 * 3 = 468.
        Draw_SubPic(dither, at, {312, 4}, draw_corners_t::between({0, 0}, {156 * pixels.x, 2 * pixels.y}, colors[i]));
        const vec4_t black_corner{0, 0, 0, 1};
        // There is no picture here; the corner colours make the ramp, black at the two left
        // corners and the full colour at the two right ones.
        Draw_SubPic(nullptr, at + vec2_t{0, 4}, {312, 4},
                    {{{0, 0}, black_corner}, {{1, 0}, colors[i]}, {{0, 1}, black_corner}, {{1, 1}, colors[i]}});
    }
    const float c = menu_options_colorcontrol_correctionvalue.value;
    // 4 units of margin, 32 for the four pairs of strips and 8 of space make 44.
    const float y1 = y0 + 44;
    for (int i = 0; i < 4; i++) {
        // The squares are 64 wide and 80 apart, at x 4, 84, 164 and 244, so the last one ends at
        // 308 of the 320.
        const float x = 4 + 80.0f * i;
        const vec4_t& full = colors[i];
        // The plain surround is the full colour times the correction value, half of it at the
        // default of 0.5. The two dithered squares lie inside it, and the levels match when they
        // seem to merge with it.
        M_Fill(x, y1, 64, 48, {full.x * c, full.y * c, full.z * c, 1});
        const vec2_t extent = {24 * pixels.x, 24 * pixels.y};
        Draw_SubPic(dither, origin + vec2_t{x + 16, y1 + 16}, {16, 16}, draw_corners_t::between({0, 0}, extent, full));
        // The coordinates run half as far over the same area, so the pattern is twice as coarse as
        // in the square to its left.
        Draw_SubPic(dither, origin + vec2_t{x + 32, y1 + 16}, {16, 16},
                    draw_corners_t::between({0, 0}, extent * 0.5f, full));
    }
}

void DrawColorControl()
{
    DrawListHead(std::min(ScreenHeight(), 256.0f));
    // The calibration picture starts 4 units below the last row, at the y that the list returns,
    // and so moves along when the list is scrolled.
    DrawCalibration(M_DrawOptionRows(colorcontrol_rows, colorcontrol_cursor) + 4);
}

void ColorControlKey(int key, int)
{
    // These are the keys that change a value; moving the cursor across a row must not switch the
    // group. Enter belongs here because it acts as Right on a slider.
    if (key == K_LEFTARROW || key == K_RIGHTARROW || key == K_ENTER) {
        // A change to a row of the inactive group activates that group, so a row shown as disabled
        // still responds. Row 5 is left out, as its own toggle sets v_color_enable and would be
        // working from a value already altered here.
        if (colorcontrol_cursor >= 2 && colorcontrol_cursor <= 4)
            M_SetCvar("v_color_enable", 0);
        else if (colorcontrol_cursor >= 6)
            M_SetCvar("v_color_enable", 1);
    }
    // Runs after the switch, so the next drawing shows the new value with its group already
    // active.
    M_OptionListKey(colorcontrol_rows, colorcontrol_cursor, key, M_Menu_Options_f);
}

} // namespace

void M_Menu_Options_f()
{
    M_EnterScreen(m_options);
}

void M_Menu_Options_Effects_f()
{
    M_EnterScreen(m_options_effects);
}

void M_Menu_Options_Graphics_f()
{
    M_EnterScreen(m_options_graphics);
}

void M_Menu_Options_ColorControl_f()
{
    M_EnterScreen(m_options_colorcontrol);
}

void M_InitOptionScreens()
{
    // The cursors are reset here and not when a screen is opened, so a list comes back with the
    // row that was last selected. Zero is valid in all four tables, as none is empty.
    options_cursor = effects_cursor = graphics_cursor = colorcontrol_cursor = 0;
    M_RegisterScreen(m_options, {DrawOptions, OptionsKey});
    M_RegisterScreen(m_options_effects, {DrawEffects, EffectsKey});
    M_RegisterScreen(m_options_graphics, {DrawGraphics, GraphicsKey});
    M_RegisterScreen(m_options_colorcontrol, {DrawColorControl, ColorControlKey});
}
