// The brightness controls as three 16-bit ramps. They reach the picture through the display's hardware ramps (here),
// a texture in the GLSL post-process, or blended passes of the 2D code.
#pragma once

#include "core/cvar.h"

#include <array>
#include <cstdint>

inline constexpr int GAMMA_RAMP_SIZE = 256;
using gamma_ramp_t = std::array<uint16_t, GAMMA_RAMP_SIZE>;
using gamma_ramps_t = std::array<gamma_ramp_t, 3>; // red, green, blue

extern cvar_t v_gamma, v_contrast, v_brightness, v_contrastboost;
extern cvar_t v_color_enable;
extern cvar_t v_color_black_r, v_color_black_g, v_color_black_b;
extern cvar_t v_color_grey_r, v_color_grey_g, v_color_grey_b;
extern cvar_t v_color_white_r, v_color_white_g, v_color_white_b;
extern cvar_t v_hwgamma, v_glslgamma, v_psycho, vid_hardwaregammasupported;

extern bool gamma_is_identity;      // the settings leave the picture as it is
extern unsigned gamma_change_count; // differs whenever VID_BuildGammaTables would give other ramps
extern bool gamma_hw_active;        // the display shows our ramps

void VID_Gamma_Init();

// Bounds the settings, takes note of changes and keeps the hardware ramps in step. Called by VID_Finish.
void VID_GammaFrame(double frame_time, bool force = false);
// The ramps for the settings as VID_GammaFrame last saw them.
gamma_ramps_t VID_BuildGammaTables();
// Returns the display to its own ramps.
void VID_GiveBackGamma();
