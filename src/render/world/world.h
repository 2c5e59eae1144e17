// The map's own part of the renderer: which of it a view can see, its lightmaps, and the stains on them.
#pragma once

#include "core/cvar.h"
#include "core/math/vector.h"

#include <span>

struct bgra_t;
struct model_surface_t;
struct model_t;
struct z1_lightmapinfo_t;

extern cvar_t r_ambient;
extern cvar_t r_lockpvs;
extern cvar_t r_lockvisibility;
extern cvar_t r_useportalculling;

// Registers those, and the commands that list and replace the map's textures.
void GL_Surf_Init();

// Fills the world's arrays in r_refresh.view_cache, which must have their sizes, for the current view.
void R_Surf_UpdateWorldVisibility(bool force_no_vis);
// Queues the portals of the visible leafs as transparent polygons.
void R_Surf_DrawPortals();

// Flags the surfaces whose light styles have changed since their lightmaps were built.
void R_Surf_CheckLightStyles(model_t& model);
// Builds the flagged lightmaps; of the world, only those that are visible.
void R_Surf_UpdateLightmaps(model_t& model, bool is_world);
void R_Surf_BuildLightmap(model_t& model, const model_surface_t& surface);
// A surface's lightmap and its map of light directions under the light styles' present values, a pixel for each of
// its texels. A map without light data is drawn at full light.
void R_Surf_FillLightmap(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info, bool map_has_light);
void R_Surf_FillDeluxemap(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info);

// Tints the lightmaps around a point of the world and its brush entities, each sample towards a random mix of the two
// colours. Their channels and strengths run to 255.
void R_Stain(const vec3_t& origin, float radius, const vec4_t& first_color, const vec4_t& second_color);
