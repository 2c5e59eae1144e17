/*
 * Turns the gamma variables into three 16-bit ramps, one for each colour channel, and loads them
 * into the display hardware when that is wanted. VID_GammaFrame reads the variables into the
 * shared settings, notes whether they changed, and then applies the ramps or puts the system's own
 * back. VID_BuildGammaTables builds ramps from the same settings for a caller to use, so it
 * reflects the last frame's reading and not the variables of the moment. The system's ramps are
 * saved when ours first replace them, and stay saved until they are given back.
 */
#include "platform/gamma.h"

#include "core/host_state.h"
#include "core/math/random.h"
#include "core/numeric.h"
#include "core/text/string.h"
#include "fs/images/palette.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

cvar_t v_gamma{CVAR_SAVE, "v_gamma", "1", "gamma correction: above 1 brightens all but black and white"};
cvar_t v_contrast{CVAR_SAVE, "v_contrast", "1", "brightness of white: above 1 brightens all but black"};
cvar_t v_brightness{CVAR_SAVE, "v_brightness", "0", "brightness of black, for displays that lose the darkest shades"};
cvar_t v_contrastboost{CVAR_SAVE, "v_contrastboost", "1", "multiplies the contrast in dark areas (1 is no change)"};
cvar_t v_color_enable{
    CVAR_SAVE, "v_color_enable", "0",
    "uses the v_color_ black, grey and white levels in place of v_gamma, v_contrast and v_brightness"};
cvar_t v_color_black_r{CVAR_SAVE, "v_color_black_r", "0", "red level of black"};
cvar_t v_color_black_g{CVAR_SAVE, "v_color_black_g", "0", "green level of black"};
cvar_t v_color_black_b{CVAR_SAVE, "v_color_black_b", "0", "blue level of black"};
cvar_t v_color_grey_r{CVAR_SAVE, "v_color_grey_r", "0.5", "red level of grey"};
cvar_t v_color_grey_g{CVAR_SAVE, "v_color_grey_g", "0.5", "green level of grey"};
cvar_t v_color_grey_b{CVAR_SAVE, "v_color_grey_b", "0.5", "blue level of grey"};
cvar_t v_color_white_r{CVAR_SAVE, "v_color_white_r", "1", "red level of white"};
cvar_t v_color_white_g{CVAR_SAVE, "v_color_white_g", "1", "green level of white"};
cvar_t v_color_white_b{CVAR_SAVE, "v_color_white_b", "1", "blue level of white"};
cvar_t v_hwgamma{CVAR_SAVE, "v_hwgamma", "0",
                 "enables use of hardware gamma correction ramps if available (note: does not work very well on "
                 "Windows2000 and above), values are 0 = off, 1 = attempt to use hardware gamma, 2 = use hardware "
                 "gamma whether it works or not"};
cvar_t v_glslgamma{CVAR_SAVE, "v_glslgamma", "0",
                   "enables use of GLSL to apply gamma correction ramps if available (note: overrides v_hwgamma)"};
cvar_t v_psycho{0, "v_psycho", "0", "easter egg (does not work on Windows2000 or above)"};
cvar_t vid_hardwaregammasupported{
    CVAR_READONLY, "vid_hardwaregammasupported", "0",
    "indicates whether hardware gamma is supported (updated by attempts to set hardware gamma ramps)"};

bool gamma_is_identity = true;
// Goes up whenever the ramps may differ from the last frame's, so whoever keeps a copy can compare
// numbers. Zero means that no frame has read the settings yet.
unsigned gamma_change_count;
// True while our ramps stand in for the system's; system_ramps then holds what has to be put back.
bool gamma_hw_active;

namespace {

// One channel's curve; the defaults leave it as it is.
struct curve_t {
    float gamma = 1;
    float scale = 1;
    float base = 0;
    float contrast_boost = 1;

    friend bool operator==(const curve_t&, const curve_t&) = default;
};

struct settings_t {
    std::array<curve_t, 3> curves;
    bool waves = false;

    friend bool operator==(const settings_t&, const settings_t&) = default;
};

// What v_psycho shows in a channel: a sine that drifts one way, then the other.
class wave_t {
public:
    void advance(float seconds)
    {
        // A speed of 0 marks a wave that has not started. It gets a random phase and direction, so
        // the three channels do not move together.
        if (speed == 0) {
            phase = Random_Float(0, 1);
            speed = Random_Int() & 1 ? -0.25f : 0.25f;
            time_to_turn = RandomDelay();
        }
        time_to_turn -= seconds;
        if (time_to_turn < 0) {
            speed = -speed;
            // Added to the negative remainder, not assigned, so the time by which the turn came
            // late is taken off the next delay.
            time_to_turn += RandomDelay();
        }
        phase += speed * seconds;
        // Keeps the phase from 0 up to 1 in both directions: 1.1 becomes 0.1, and -0.1 becomes
        // 0.9.
        phase -= std::floor(phase);
    }

    void fill(gamma_ramp_t& ramp) const
    {
        for (size_t i = 0; i < ramp.size(); i++) {
            // The ramp spans one and a half turns. At phase 0 it starts at -0.75 turns, where the
            // sine is 1 and the entry about 65534, passes 32767 in the middle and ends near 0.
            const double turns = phase - 0.75 + 1.5 * i / ramp.size();
            ramp[i] = SaturateToInt<uint16_t>(std::sin(2 * std::numbers::pi * turns) * 32767 + 32767);
        }
    }

private:
    static float RandomDelay() { return Random_Float(1, 8.2); }

    float phase = 0;
    float speed = 0;
    float time_to_turn = 0;
};

settings_t settings;
std::array<wave_t, 3> waves;
int hardware_wanted; // v_hwgamma while it applies, else 0
gamma_ramps_t system_ramps;

// The variable's value, corrected first if it is out of range. What is not a number lies beyond neither end, and takes
// the default: at the low end of the gamma and the grey levels the picture would be black.
float Bounded(cvar_t& variable, float low, float high)
{
    const float given = std::isnan(variable.value) ? COM_ToFloat(variable.default_string) : variable.value;
    const float value = Clamp(given, low, high);
    // Also true for a value that is not a number, since that equals nothing, so the default is
    // written back. A v_gamma of 9 is set to 5 in the same way.
    if (value != variable.value)
        Cvar_CorrectValue(variable, value);
    return value;
}

// It has no range; only a value that is not a number or is infinite, either of which would make every ramp black, is
// corrected. An infinite one becomes the largest number of its sign, which leaves black alone and makes the rest white.
float ContrastBoost()
{
    constexpr float ANY = std::numeric_limits<float>::max();
    return Bounded(v_contrastboost, -ANY, ANY);
}

// The grey level says where middle grey should land, and the gamma is the exponent that puts it
// there: 0.5 gives log2(2) = 1, and 0.75 gives log2(4) = 2. The cap of 0.95 keeps the divisor
// above zero and the gamma below about 4.33.
curve_t ColorCurve(cvar_t& black, cvar_t& grey, cvar_t& white)
{
    const double level = Bounded(grey, 0, 0.95f);
    // Levels within rounding of one half give exactly 1, so that the curve can still compare equal
    // to the default one.
    const float gamma = std::abs(level - 0.5) < 0.000001 ? 1 : std::log2(1 / (1 - level));
    return {gamma, Bounded(white, 1, 5), Bounded(black, 0, 0.8f), ContrastBoost()};
}

// Both sets are read whichever is in use, so out-of-range values are corrected in the idle set
// too.
settings_t ReadSettings()
{
    const curve_t plain{Bounded(v_gamma, 0.1f, 5), Bounded(v_contrast, 1, 5), Bounded(v_brightness, 0, 0.8f),
                        ContrastBoost()};
    const std::array colored{ColorCurve(v_color_black_r, v_color_grey_r, v_color_white_r),
                             ColorCurve(v_color_black_g, v_color_grey_g, v_color_white_g),
                             ColorCurve(v_color_black_b, v_color_grey_b, v_color_white_b)};
    return {v_color_enable ? colored : std::array{plain, plain, plain}, bool(v_psycho)};
}

// The waves' phases come from the shared array, not from the argument, and move only in
// VID_GammaFrame; ramps built between two frames are therefore the same.
gamma_ramps_t BuildRamps(const settings_t& from)
{
    gamma_ramps_t ramps;
    for (size_t channel = 0; channel < ramps.size(); channel++) {
        const curve_t& curve = from.curves[channel];
        if (from.waves)
            waves[channel].fill(ramps[channel]);
        else
            BuildGammaTable16(1, curve.gamma, curve.scale, curve.base, curve.contrast_boost, ramps[channel]);
    }
    return ramps;
}

bool RestoreSystemRamps()
{
    // The flag is cleared first, so a second call does nothing and gives false. True means that
    // our ramps were in place and the system's were put back.
    return std::exchange(gamma_hw_active, false) && VID_PutGammaRamps(system_ramps);
}

void ApplyHardwareRamps()
{
    // The system's ramps are taken only when ours are not loaded; otherwise our own would be saved
    // as the system's. If they cannot be read, unchanged curves take their place.
    if (!std::exchange(gamma_hw_active, true) && !VID_TakeGammaRamps(system_ramps))
        system_ramps = BuildRamps({});
    // With v_hwgamma at 2 a failed load still counts as supported, so the ramps stay marked as
    // active.
    const bool supported = VID_PutGammaRamps(BuildRamps(settings)) || v_hwgamma.integer >= 2;
    Cvar_SetValueQuick(vid_hardwaregammasupported, supported);
    if (!supported)
        RestoreSystemRamps();
}

} // namespace

void VID_Gamma_Init()
{
    Cvar_RegisterVariables({&vid_hardwaregammasupported, &v_gamma, &v_brightness, &v_contrastboost, &v_contrast,
                            &v_color_enable, &v_color_black_r, &v_color_black_g, &v_color_black_b, &v_color_grey_r,
                            &v_color_grey_g, &v_color_grey_b, &v_color_white_r, &v_color_white_g, &v_color_white_b,
                            &v_hwgamma, &v_glslgamma, &v_psycho});
}

void VID_GammaFrame(double frame_time, bool force)
{
    if (host_dedicated)
        return;

    // The old settings are kept for the comparison. Moving waves count as a change in each frame,
    // and so does the first frame, even if all is at its default.
    const settings_t previous = std::exchange(settings, ReadSettings());
    const bool changed = settings.waves || settings != previous || gamma_change_count == 0;
    gamma_change_count += changed;
    gamma_is_identity = settings == settings_t();
    if (settings.waves) {
        for (wave_t& wave : waves)
            wave.advance(frame_time);
    }

    // The hardware ramps affect the whole display, so they are wanted only while the window has
    // the focus, and not when v_glslgamma applies on the GLPATH_20 path.
    const int wanted = vid_window_focused && !(vid.glpath == GLPATH_20 && v_glslgamma) ? v_hwgamma.integer : 0;
    const int was_wanted = std::exchange(hardware_wanted, wanted);
    if (!wanted)
        RestoreSystemRamps();
    else if (force || changed || wanted != was_wanted)
        ApplyHardwareRamps();
}

gamma_ramps_t VID_BuildGammaTables()
{
    return BuildRamps(settings);
}

void VID_GiveBackGamma()
{
    if (gamma_hw_active)
        Cvar_SetValueQuick(vid_hardwaregammasupported, RestoreSystemRamps());
    // Forgetting what was wanted makes the next frame that wants hardware gamma see a difference
    // and load the ramps again.
    hardware_wanted = 0;
}
