// Particle effects: those that go by number, from the effect scripts or built in, and a few of a fixed form.
#pragma once

#include "core/math/vector.h"
#include "net/protocol/effects.h"

#include <string_view>

struct client_entity_t;
struct msg_reader_t;

struct effect_request_t {
    int number = EFFECT_NONE;
    float count = 1;                   // multiplies the number of particles
    box_t origin{};                    // for a trail or a beam: its start and its end
    box_t velocity{};                  // each particle gets one from this range
    client_entity_t* entity = nullptr; // keeps a built-in trail evenly spaced from frame to frame
    int palette_color = 0;
    bool lights = true, particles = true; // what a trail or a scripted effect may make
};

// A number without a name only prints a developer message.
void CL_ParticleEffect(const effect_request_t& request);

inline void CL_ParticleEffect(int number, const vec3_t& origin, const vec3_t& velocity = {}, float count = 1,
                              int palette_color = 0)
{
    CL_ParticleEffect({number, count, {origin, origin}, {velocity, velocity}, nullptr, palette_color});
}

// An entity's effects come in two halves: particles as it moves, and light as it is added to the scene.
enum class effect_half_t { particles, lights };

inline void CL_ParticleTrail(int number, float count, const vec3_t& start, const vec3_t& end, const vec3_t& velocity,
                             client_entity_t* entity, int palette_color, effect_half_t half)
{
    const bool lights = half == effect_half_t::lights;
    CL_ParticleEffect({number, count, {start, end}, {velocity, velocity}, entity, palette_color, lights, !lights});
}

// svc_particle.
void CL_ParseParticleEffect(msg_reader_t& in);

// 0 for an unknown name.
int CL_ParticleEffectIndexForName(std::string_view name);

// Sparks or bubbles, a scorch mark and the shell; no light.
void CL_ParticleExplosion(const vec3_t& origin);
// In `color_count` palette colours from `first_color` on.
void CL_ParticleExplosion2(const vec3_t& origin, int first_color, int color_count);
// These two use four palette colours from `first_color` on.
void CL_ParticleCube(const box_t& box, const vec3_t& velocity, int count, int first_color, float gravity,
                     float velocity_jitter);
enum class precipitation_t { rain, snow };
void CL_ParticleRain(const box_t& box, const vec3_t& velocity, int count, int first_color, precipitation_t kind);

// The swarm of EF_BRIGHTFIELD, for this frame.
void CL_EntityParticles(const client_entity_t& entity);
