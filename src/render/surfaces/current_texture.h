// What a material looks like on the current entity, at this moment.
#pragma once

#include "models/texture.h"

// What has to wait for the transparent queue, and what is drawn over a view of the scene behind it.
inline constexpr int MATERIALS_SORTED = MATERIAL_BLENDED | MATERIAL_NODEPTHTEST;
inline constexpr int MATERIALS_WITH_BACKGROUND = MATERIAL_WATERSHADER | MATERIAL_REFRACTION | MATERIAL_CAMERA;

// Every view advances this, so that materials are worked out anew.
extern uint32_t r_texture_frame; // wraps round; only compared for equality
// The sway of MATERIAL_WATERSCROLL; set for every scene.
extern matrix4x4_t r_water_scroll_matrix;

// The frame of the material that r_batch's entity shows, with its current fields filled in. These hold until the
// material is asked for with another entity.
texture_t* R_GetCurrentTexture(texture_t* texture);

// Applies one modifier after those already in `matrix`.
void R_ComputeTextureMatrix(matrix4x4_t& matrix, const tcmod_t& tcmod);
// At the scene's time.
float R_Wave_Evaluate(const shader_wave_t& wave);
