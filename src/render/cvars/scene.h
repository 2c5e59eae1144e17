// What a view draws, how far, and in which order.
#pragma once

#include "core/cvar.h"

// These choose what appears in the view at all. r_renderview covers the 3D view as a whole.
extern cvar_t r_drawentities;
extern cvar_t r_drawviewmodel;
extern cvar_t r_drawexteriormodel;
extern cvar_t r_renderview;
extern cvar_t chase_active;

// The base and world distances matter only while r_useinfinitefarclip is 0.
extern cvar_t r_useinfinitefarclip;
extern cvar_t r_farclip_base;
extern cvar_t r_farclip_world;
extern cvar_t r_nearclip;

// The cvars after the first only tune the line of sight test, and mean nothing while it is off.
extern cvar_t r_cullentities_trace;
extern cvar_t r_cullentities_trace_samples;
extern cvar_t r_cullentities_trace_tempentitysamples;
extern cvar_t r_cullentities_trace_enlarge;
extern cvar_t r_cullentities_trace_delay;

// These concern the depth buffer: what is written to it, when, and with which bias.
extern cvar_t r_depthfirst;
extern cvar_t r_z1bsp_skymasking;
extern cvar_t r_polygonoffset_submodel_factor;
extern cvar_t r_polygonoffset_submodel_offset;
extern cvar_t r_transparentdepthmasking;

extern cvar_t r_batchmode;
extern cvar_t r_framedatasize;

extern cvar_t r_lerpsprites;
extern cvar_t r_lerpmodels;

extern cvar_t r_track_sprites;
extern cvar_t r_track_sprites_flags;
extern cvar_t r_track_sprites_scalew;
extern cvar_t r_track_sprites_scaleh;
extern cvar_t r_overheadsprites_perspective;
extern cvar_t r_overheadsprites_pushback;

// Registers all the cvars declared above in a single call.
void R_RegisterSceneCvars();
