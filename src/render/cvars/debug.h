// Views and switches for those who make maps or work on the renderer.
#pragma once

#include "core/cvar.h"

extern cvar_t r_drawportals;
extern cvar_t r_speeds;
extern cvar_t gl_lightmaps;
extern cvar_t r_test;
extern cvar_t locs_show;

extern cvar_t r_showbboxes;
extern cvar_t r_showsurfaces;
extern cvar_t r_showtris;
extern cvar_t r_shownormals;
extern cvar_t r_showlighting;
extern cvar_t r_showshadowvolumes;
extern cvar_t r_showcollisionbrushes;
extern cvar_t r_showcollisionbrushes_polygonfactor;
extern cvar_t r_showcollisionbrushes_polygonoffset;
extern cvar_t r_showdisabledepthtest;

void R_RegisterDebugCvars();
