// Turning queued particles into quads that face the eye, run by run of one blend mode and image.
#pragma once

#include "render/backend/mesh.h"

#include <span>

struct render_entity_t;
struct rtlight_t;

// The triangles of PARTICLE_BATCH_QUADS quads, shared with the decals.
extern const mesh_elements_t particle_elements;
void R_Particles_BuildElements();

// `slots` are of cl_particle_system.particles.
void R_Particles_DrawBatch(const render_entity_t* entity, const rtlight_t* light, std::span<const int> slots);

// The four corners and texture coordinates of one particle's quad, as drawn.
struct particle_quad_t {
    std::array<vec3_t, 4> corners;
    std::array<vec2_t, 4> texcoords;
};
struct particle_t;
particle_quad_t R_Particles_Quad(const particle_t& particle);

// Sets the state that both batches share: no depth writes, no culling, the world's space, and the arrays.
void R_Particles_BeginBatch(const vec3_t* positions, const vec2_t* texcoords, const vec4_t* colors);
