// Marks that impacts leave: quads stuck to a surface of the world or of an entity, which age and fade.
#pragma once

#include "presentation/particles/spawn.h"

#include <span>

struct render_entity_t;
struct rtlight_t;

struct surface_decal_t {
    int entity = 0; // what it sticks to; 0 for the world
    vec3_t origin{}, normal{};
    color_range_t color = {};
    int tex = PARTICLETEX_BULLET_HOLE;
    float size = 1;
    float alpha = 255; // runs to 256
};

// On the surface that the caller found. Goes to the renderer's model decals under cl_decals_newsystem.
void CL_SpawnSurfaceDecal(const surface_decal_t& decal);
// Looks for a surface within `reach` of `decal.origin`; none found, no decal.
void CL_SpawnPointDecal(const surface_decal_t& decal, float reach);
// Hands the marks of a particle just made to the renderer's model decals.
void CL_ImmediateStain(const particle_t& particle);

void R_Decals_DrawBatch(const render_entity_t* entity, const rtlight_t* light, std::span<const int> slots);
