// The particle font: which image and rectangle each particle texture number draws with.
#pragma once

#include "fs/images/image.h"
#include "presentation/particles/spawn.h"

#include <span>

struct render_texture_t;
struct texture_pool_t;

inline constexpr int PARTICLE_TEXTURES = 256;

struct particletexture_t {
    render_texture_t* texture = nullptr;
    float s1 = 0, t1 = 0, s2 = 1, t2 = 1;

    // A beam's image repeats along t only when its rectangle spans the whole height.
    bool spans_height() const { return t1 == 0 && t2 == 1; }
};

// Only the low eight bits of the number count.
extern std::array<particletexture_t, PARTICLE_TEXTURES> particletexture;

inline const particletexture_t& R_ParticleTexture(int number)
{
    return particletexture[size_t(number) & 255];
}

// Loads the font, or paints one, then the beam and the replacements of particles/particlefont.txt.
void R_Particles_BuildTextures(texture_pool_t* pool);
// Forgets the skin frames, which the renderer has let go.
void R_Particles_ForgetTextures();
// Keeps the font and every image of particlefont.txt through the next purge of skin frames.
void R_Particles_MarkTexturesUsed();

// The brightness of a bubble's surface at (x, y) of the unit disc, lit from `light`.
uint8_t R_Particles_ShadeBubble(float x, float y, const vec3_t& light);
// Moves the colours of a 64 x 64 cell towards `color` in a soft round patch at a random place.
void R_Particles_Blotch(std::span<bgra_t> cell, float radius, particle_color_t color, float alpha);
