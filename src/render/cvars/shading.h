// How surfaces and models are lit and shaded.
#pragma once

#include "core/cvar.h"

// These concern the rendering path. gl_combine is read-only and can't be used to choose one.
extern cvar_t r_textureunits;
extern cvar_t gl_combine;
extern cvar_t r_glsl;

// Offset mapping has one switch, and two cvars that refine it.
extern cvar_t r_glsl_deluxemapping;
extern cvar_t r_glsl_offsetmapping;
extern cvar_t r_glsl_offsetmapping_reliefmapping;
extern cvar_t r_glsl_offsetmapping_scale;

// r_fullbrights and r_fullbright are two different settings, one for textures and one for the map.
extern cvar_t r_fullbrights;
extern cvar_t r_dynamic;
extern cvar_t r_fullbright;
extern cvar_t r_lerplightstyles;
extern cvar_t r_smoothnormals_areaweighting;

// The last three apply to the equalizing of light on entities, and are ratios or exponents rather
// than switches.
extern cvar_t r_equalize_entities_fullbright;
extern cvar_t r_equalize_entities_minambient;
extern cvar_t r_equalize_entities_by;
extern cvar_t r_equalize_entities_to;

// The names with gloss2 belong to the forced gloss of mode 2, the others to gloss textures.
extern cvar_t r_shadow_gloss;
extern cvar_t r_shadow_gloss2intensity;
extern cvar_t r_shadow_glossintensity;
extern cvar_t r_shadow_glossexponent;
extern cvar_t r_shadow_gloss2exponent;
extern cvar_t r_shadow_glossexact;

extern cvar_t r_shadow_bumpscale_basetexture;
extern cvar_t r_shadow_bumpscale_bumpmap;
extern cvar_t r_shadow_deferred_8bitrange;

// The mode. The cvars below it only shape the shadows that it turns on.
extern cvar_t r_shadows;
extern cvar_t r_shadows_darken;
extern cvar_t r_shadows_drawafterrtlighting;
extern cvar_t r_shadows_castfrombmodels;
extern cvar_t r_shadows_throwdistance;
extern cvar_t r_shadows_throwdirection;
extern cvar_t r_shadows_focus;
extern cvar_t r_shadows_shadowmapscale;

void R_RegisterShadingCvars();
