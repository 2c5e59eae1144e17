// Effects on top of the scene: blur, bloom, post-processing, water, fog and decals.
#pragma once

#include "core/cvar.h"

extern cvar_t r_motionblur;
extern cvar_t r_motionblur_maxblur;
extern cvar_t r_motionblur_bmin;
extern cvar_t r_motionblur_vmin;
extern cvar_t r_motionblur_vmax;
extern cvar_t r_motionblur_vcoeff;
extern cvar_t r_motionblur_randomize;
extern cvar_t r_damageblur;

extern cvar_t r_bloom;
extern cvar_t r_bloom_colorscale;
extern cvar_t r_bloom_brighten;
extern cvar_t r_bloom_blur;
extern cvar_t r_bloom_resolution;
extern cvar_t r_bloom_colorexponent;
extern cvar_t r_bloom_colorsubtract;

extern cvar_t r_hdr;
extern cvar_t r_hdr_scenebrightness;
extern cvar_t r_hdr_glowintensity;
extern cvar_t r_hdr_range;

extern cvar_t r_glsl_postprocess;
extern cvar_t r_glsl_postprocess_uservec1;
extern cvar_t r_glsl_postprocess_uservec2;
extern cvar_t r_glsl_postprocess_uservec3;
extern cvar_t r_glsl_postprocess_uservec4;
extern cvar_t r_glsl_saturation;

extern cvar_t r_waterwarp;
extern cvar_t gl_polyblend;
extern cvar_t gl_dither;

extern cvar_t r_wateralpha;
extern cvar_t r_water;
extern cvar_t r_water_resolutionmultiplier;
extern cvar_t r_water_clippingplanebias;
extern cvar_t r_water_refractdistort;
extern cvar_t r_water_reflectdistort;
extern cvar_t r_waterscroll;

extern cvar_t r_fog_exp2;
extern cvar_t r_drawfog;

extern cvar_t r_polygonoffset_decals_factor;
extern cvar_t r_polygonoffset_decals_offset;
extern cvar_t cl_decals_newsystem;
extern cvar_t cl_decals_newsystem_intensitymultiplier;
extern cvar_t cl_decals_models;
extern cvar_t cl_decals_time;
extern cvar_t cl_decals_fadetime;
extern cvar_t cl_decals_max;
// In seconds. A server may send "nan": as a life that is the default, as a fade time no fade at all. A fade takes at
// least a thousandth of a second, so that a time of 0 fades at once and divides nothing.
float R_DecalLifeTime();
float R_DecalFadeTime();

void R_RegisterEffectsCvars();
