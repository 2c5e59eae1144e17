// How images become textures.
#pragma once

#include "core/cvar.h"

// Size limits and filtering. gl_max_lightmapsize is separate, so lightmaps don't follow
// gl_max_size.
extern cvar_t gl_max_size;
extern cvar_t gl_picmip;
extern cvar_t gl_max_lightmapsize;
extern cvar_t r_lerpimages;
extern cvar_t gl_texture_anisotropy;
extern cvar_t gl_nopartialtextureupdates;

// The first is the master switch, and the others choose the kinds of texture that it applies to.
extern cvar_t gl_texturecompression;
extern cvar_t gl_texturecompression_color;
extern cvar_t gl_texturecompression_normal;
extern cvar_t gl_texturecompression_gloss;
extern cvar_t gl_texturecompression_glow;
extern cvar_t gl_texturecompression_2d;
extern cvar_t gl_texturecompression_z3bsplightmaps;
extern cvar_t gl_texturecompression_z3bspdeluxemaps;
extern cvar_t gl_texturecompression_sky;
extern cvar_t gl_texturecompression_lightcubemaps;
extern cvar_t gl_texturecompression_reflectmask;

// Saving and loading are separate switches, so a cache can be written without being read, or read
// without being added to.
extern cvar_t r_texture_dds_load;
extern cvar_t r_texture_dds_save;

// One switch for each kind of image, all independent of each other.
extern cvar_t r_texture_convertsRGB_2d;
extern cvar_t r_texture_convertsRGB_skin;
extern cvar_t r_texture_convertsRGB_cubemap;
extern cvar_t r_texture_convertsRGB_skybox;
extern cvar_t r_texture_convertsRGB_particles;

void R_RegisterTexturesCvars();
