/*
 * Turns the measured drawing time into a multiplier for draw distances. SCR_AdaptQuality smooths
 * the time and stores how far drawing is ahead of or behind the target rate; SCR_ViewQuality
 * shapes and clamps that ratio when the next frame asks for it. The two meet only in
 * cl_updatescreen_quality, so a frame's quality reflects the frames before it.
 */
#include "presentation/screen/quality.h"

#include "core/cvar.h"
#include "core/numeric.h"

#include <cmath>

namespace {

cvar_t cl_minfps{
    CVAR_SAVE, "cl_minfps", "40",
    "minimum fps target - while the rendering performance is below this, it will drift toward lower quality"};
cvar_t cl_minfps_fade{CVAR_SAVE, "cl_minfps_fade", "0.2", "how fast the quality adapts to varying framerate"};
cvar_t cl_minfps_qualitymax{CVAR_SAVE, "cl_minfps_qualitymax", "1", "highest allowed drawdistance multiplier"};
cvar_t cl_minfps_qualitymin{CVAR_SAVE, "cl_minfps_qualitymin", "0.25", "lowest allowed drawdistance multiplier"};
cvar_t cl_minfps_qualitypower{
    CVAR_SAVE, "cl_minfps_qualitypower", "4",
    "raises quality value to a power of itself, higher values make quality drop more sharply in relation to framerate"};
cvar_t cl_minfps_qualityscale{CVAR_SAVE, "cl_minfps_qualityscale", "0.5", "multiplier for quality"};

double scr_rendertime_average;
double cl_updatescreen_quality = 1; // the frame rate that drawing alone would allow, over the target

} // namespace

void SCR_Quality_Init()
{
    Cvar_RegisterVariables({&cl_minfps, &cl_minfps_fade, &cl_minfps_qualitymax, &cl_minfps_qualitymin,
                            &cl_minfps_qualitypower, &cl_minfps_qualityscale});
}

void SCR_AdaptQuality(double render_seconds, bool hold)
{
    // With a fade of 0.2, an average of 0.020 s and a frame of 0.030 s give 0.022. The average is
    // kept up under `hold` too, so adapting resumes from current times.
    scr_rendertime_average = Lerp(scr_rendertime_average, render_seconds, Clamp(cl_minfps_fade.value, 0, 1));
    const bool adapts = !hold && cl_minfps.value > 0 && scr_rendertime_average > 0;
    // At a target of 40, an average of 0.025 s gives 1 and 0.05 s gives 0.5. The tests above keep
    // the divisor positive.
    cl_updatescreen_quality = adapts ? 1 / (cl_minfps.value * scr_rendertime_average) : 1;
}

float SCR_ViewQuality()
{
    // With the defaults a ratio of 1 gives 0.5. A ratio of 0.5 gives 0.5 * 0.0625 = 0.03125, which
    // the clamp raises to 0.25.
    const float quality = cl_minfps_qualityscale.value *
                          std::pow(static_cast<float>(cl_updatescreen_quality), cl_minfps_qualitypower.value);
    return Clamp(quality, cl_minfps_qualitymin.value, cl_minfps_qualitymax.value);
}
