// Making single particles.
#pragma once

#include "core/math/vector.h"

#include <array>
#include <optional>

// The client-side program knows the numbers of these three.
enum class particle_type_t : uint8_t {
    none, // a free slot
    alphastatic,
    still, // "static"
    spark,
    beam,
    rain, // becomes a spark, with a splash waiting where it will land
    raindecal,
    snow,
    bubble,
    blood,
    smoke,
    decal,
    entityparticle, // lasts for one frame
};

enum class particle_blend_t : uint8_t { alpha, add, invmod };

enum class particle_orientation_t : uint8_t {
    billboard,
    spark,    // stretched along its velocity
    oriented, // its velocity is the way it faces
    // The velocity of a beam is its end point. Its image repeats along t, or along s.
    vertical_beam,
    horizontal_beam,
};

struct particletype_t {
    const char* name; // in effect scripts
    particle_blend_t blendmode;
    particle_orientation_t orientation;
    bool lit = false;
};

extern const std::array<particletype_t, 13> particle_types;

// Images of the particle font. The first four each begin a run of eight.
inline constexpr int PARTICLETEX_SMOKE = 0;
inline constexpr int PARTICLETEX_BULLET_HOLE = 8;
inline constexpr int PARTICLETEX_BLOOD_DECAL = 16;
inline constexpr int PARTICLETEX_BLOOD = 24;
inline constexpr int PARTICLETEX_VARIANTS = 8;
inline constexpr int PARTICLETEX_RAIN_SPLASH = 32;
inline constexpr int PARTICLETEX_BEAM = 60;
inline constexpr int PARTICLETEX_RAINDROP = 61;
inline constexpr int PARTICLETEX_BUBBLE = 62;
inline constexpr int PARTICLETEX_PLAIN = 63;

// Two colours as 0xRRGGBB, between which one is picked at random.
struct color_range_t {
    int first = 0xFFFFFF;
    int second = first;
};

// What a particle is made from. Rates are per second, and opacity runs to 256.
struct particle_spawn_t {
    particle_type_t type = particle_type_t::alphastatic;
    color_range_t color = {};
    int tex = PARTICLETEX_PLAIN;
    float size = 1; // half its width
    float sizeincrease = 0;
    float alpha = 255;
    float alphafade = 0;
    float gravity = 0; // a multiple of the world's
    float bounce = 0;  // 0 passes through walls, 1 slides, 2 is mirrored; negative ends on impact
    vec3_t origin{};
    vec3_t velocity{};
    float airfriction = 0, liquidfriction = 0;  // the share of its speed that it loses
    float originjitter = 0, velocityjitter = 0; // radii; one random direction serves both
    float lifetime = 0;                         // 0: until it has faded

    float stretch = 1;
    float angle = 0, spin = 0; // degrees

    // What it leaves on impact. The colour multiplies its own, with 0x808080 for no change; negative keeps its own.
    color_range_t staincolor = {-1};
    int staintex = -1;                   // 0..127; blood has a stain of its own at -1
    float stainalpha = 1, stainsize = 1; // multiples of its own

    // The type's own, unless given.
    std::optional<particle_blend_t> blendmode = {};
    std::optional<particle_orientation_t> orientation = {};
    // The point by which it is sorted, so that an effect is drawn as one batch. Its origin, unless given.
    std::optional<vec3_t> grouporigin = {};
};

struct particle_color_t {
    uint8_t r, g, b;

    vec3_t floats() const { return {float(r), float(g), float(b)}; }
};

// A random mix of the range's two colours, in steps of 1/256.
particle_color_t CL_MixColors(color_range_t range);

// Times are the client's. They are doubles: a ZW game's clock is the program's own, and after weeks a float of it
// steps by half a second.
struct particle_t {
    vec3_t grouporigin, origin, velocity;
    float size, alpha, stretch;
    float stainsize, stainalpha;
    float sizeincrease, alphafade;
    double auxtime; // snow: its next flutter; entity particle: 1 once it has been drawn
    float bounce, gravity, airfriction, liquidfriction;
    double delayspawn; // until then it is hidden and still; 0 once it is live
    double dietime;
    int16_t angle, spin;
    particle_color_t color, staincolor;
    particle_type_t type;
    particle_blend_t blendmode;
    particle_orientation_t orientation;
    uint8_t tex;
    int8_t staintex;
};

// Null without room, and for a type, blend mode or orientation that does not exist. The particle may move in memory
// when the next scene is drawn.
particle_t* CL_NewParticle(const particle_spawn_t& spawn);
// Whether every slot is taken: then each spawn is refused until the next scene is drawn, so an effect's loop may end
// at once rather than draw the random numbers and traces of particles that would not be made.
bool CL_ParticlesFull();
// Also null while cl_particles is off.
particle_t* CL_NewParticleIfEnabled(const particle_spawn_t& spawn);
