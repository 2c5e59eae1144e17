// From the rendered scene to the final picture.
#pragma once

#include <cstdint>

// What the settings ask for that needs a copy of the screen, bloom aside. The features are the shader's USE*.
bool R_WantsMotionBlur();
uint32_t R_PostProcessFeatures();

// Before the main scene: renders it small and dim, so that nothing clips, and makes the glow from that.
void R_RenderHDRScene();
// After it: motion blur, bloom, tint, saturation and gamma.
void R_BlendView();
// Keeps r_tex_gammaramps in step with the gamma settings; a part of R_UpdateVariables.
void R_UpdateGammaTexture();
