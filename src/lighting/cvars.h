// The settings of real-time lights, shadows and coronas. Those of materials are in render/cvars/shading.h.
#pragma once

#include "core/cvar.h"

// These only declare; the one definition of each is in cvars.cpp, in the same order. A new setting
// needs a line here, a definition there and an entry in R_Shadow_RegisterCvars.
extern cvar_t r_shadow_usenormalmap;
extern cvar_t r_shadow_debuglight;
// Written as well as read: R_Shadow_UpdateDeferred sets it to 0 when its buffers cannot be
// completed.
extern cvar_t r_shadow_deferred;
// This and the next are read on each call of the inline R_Shadow_Attenuation, so a change shows
// there at once, while the textures and the table keep the old falloff until
// R_Shadow_UpdateTextures runs.
extern cvar_t r_shadow_lightattenuationdividebias;
extern cvar_t r_shadow_lightattenuationlinearscale;
extern cvar_t r_shadow_lightintensityscale;
extern cvar_t r_shadow_lightradiusscale;
extern cvar_t r_shadow_projectdistance;
extern cvar_t r_shadow_frontsidecasting;
extern cvar_t r_shadow_realtime_dlight;
extern cvar_t r_shadow_realtime_dlight_shadows;
extern cvar_t r_shadow_realtime_dlight_svbspculling;
extern cvar_t r_shadow_realtime_dlight_portalculling;
extern cvar_t r_shadow_realtime_world;
extern cvar_t r_shadow_realtime_world_lightmaps;
extern cvar_t r_shadow_realtime_world_shadows;
extern cvar_t r_shadow_realtime_world_compile;
extern cvar_t r_shadow_realtime_world_compileshadow;
extern cvar_t r_shadow_realtime_world_compilesvbsp;
extern cvar_t r_shadow_realtime_world_compileportalculling;
extern cvar_t r_shadow_scissor;
extern cvar_t r_shadow_shadowmapping;
extern cvar_t r_shadow_shadowmapping_vsdct;
extern cvar_t r_shadow_shadowmapping_texturetype;
extern cvar_t r_shadow_shadowmapping_filterquality;
extern cvar_t r_shadow_shadowmapping_depthbits;
extern cvar_t r_shadow_shadowmapping_precision;
extern cvar_t r_shadow_shadowmapping_maxsize;
extern cvar_t r_shadow_shadowmapping_minsize;
extern cvar_t r_shadow_shadowmapping_bordersize;
extern cvar_t r_shadow_shadowmapping_nearclip;
extern cvar_t r_shadow_shadowmapping_bias;
extern cvar_t r_shadow_shadowmapping_polygonfactor;
extern cvar_t r_shadow_shadowmapping_polygonoffset;
extern cvar_t r_shadow_polygonfactor;
extern cvar_t r_shadow_polygonoffset;
extern cvar_t r_shadow_texture3d;
extern cvar_t r_coronas;
extern cvar_t r_coronas_occlusionsizescale;
extern cvar_t r_coronas_occlusionquery;
extern cvar_t gl_flashblend;
extern cvar_t gl_ext_separatestencil;
extern cvar_t gl_ext_stenciltwoside;

// R_Shadow_Init calls this first, before it sets up the light editor and registers the module.
void R_Shadow_RegisterCvars();
