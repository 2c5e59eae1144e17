// What the texture units hold. On the fixed-function paths a bound texture is also an enabled one.
#pragma once

#include "core/math/matrix4x4.h"
#include "render/textures/texture.h"

inline constexpr unsigned MAX_TEXTURE_UNITS = 16;

// Null empties the unit, or on the GLSL path binds white. Units that the driver lacks are ignored.
// The texture reaches GL at the next draw that samples the unit: R_Mesh_Draw sees to it.
void R_Mesh_TexBind(unsigned unit, render_texture_t* texture);
// What GL holds, which may not yet be what was last bound.
GLuint R_Mesh_BoundTexture(unsigned unit, texture_target_t target);
// Gives GL the textures bound since the last draw, on the units that the coming draw samples. Whoever draws without
// R_Mesh_Draw (glBegin) calls it first.
void R_Mesh_BindPendingTextures();
// A bit a unit, of those that the GLSL program in use samples; every unit while none is in use.
void R_Mesh_SetSampledUnits(uint32_t units_mask);
// For a GL texture that is about to be deleted, whose name may come back for another.
void R_Mesh_ForgetTexture(GLuint gl_name);

// From the frame buffer. Leaves the texture bound to unit 0.
void R_Mesh_CopyToTexture(render_texture_t* texture, int to_x, int to_y, int from_x, int from_y, int width, int height);

// Null for the identity.
void R_Mesh_TexMatrix(unsigned unit, const matrix4x4_t* matrix);
// How the unit's texture meets the colour so far, on the fixed-function paths. Scales are 1, 2 or 4, and need GL 1.3.
void R_Mesh_TexCombine(unsigned unit, GLenum combine_rgb, GLenum combine_alpha, int rgb_scale, int alpha_scale);

// Every unit: no texture, no coordinates, no matrix, plain modulation.
void R_Mesh_ResetTextureState();
