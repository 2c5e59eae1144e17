// The live particles and decals of the level, their settings, and the slot arrays that hold them.
#pragma once

#include "core/cvar.h"
#include "core/memory.h"
#include "presentation/particles/spawn.h"

#include <span>

// Slots of records whose `type` is zero when free. A spawn takes the lowest free slot at or above the hint; a full
// array refuses spawns until the end of the frame, when it doubles. The records belong to the module's pool.
template <typename T>
struct slot_array_t {
    static constexpr int INITIAL_CAPACITY = 8192;
    static constexpr int MAX_CAPACITY = 1 << 20;

    std::span<T> slots;
    int count = 0;    // one past the highest slot in use
    int freehint = 0; // no slot below it is free
    double updatetime = 0;

    static bool IsFree(const T& record) { return record.type == decltype(record.type){}; }
    int capacity() const { return int(slots.size()); }
    // No slot is free below the hint, so at the top every slot is taken.
    bool full() const { return freehint >= capacity(); }
    std::span<T> used() const { return slots.first(size_t(count)); }

    // A cleared record, or null when every slot is taken. A refusal leaves the hint at the top, so that the spawns
    // that follow it into a full array do not search it again.
    T* take()
    {
        for (int i = freehint; i < capacity(); i++) {
            if (IsFree(slots[i])) {
                freehint = i + 1;
                count = std::max(count, i + 1);
                return &(slots[i] = T{});
            }
        }
        freehint = capacity();
        return nullptr;
    }

    void release(int index)
    {
        slots[index].type = {};
        freehint = std::min(freehint, index);
    }

    // How much time to move the records on by, 0..1 seconds, to reach `now`.
    float advance(double now)
    {
        const double frametime = Clamp(now - updatetime, 0.0, 1.0);
        updatetime = Clamp(updatetime + frametime, now - 1, now + 1);
        return float(frametime);
    }

    // Drops free slots from the top, and doubles the array when it is full, while it has fewer than `most` slots.
    void end_frame(mem_pool_t* pool, int most = MAX_CAPACITY)
    {
        while (count > 0 && IsFree(slots[count - 1]))
            count--;
        if (count < capacity() || capacity() >= std::min(most, MAX_CAPACITY))
            return;
        std::span<T> larger = Mem_AllocArray<T>(pool, std::min(capacity() * 2, MAX_CAPACITY));
        std::copy(slots.begin(), slots.begin() + count, larger.begin());
        Mem_FreeArray(slots);
        slots = larger;
    }

    void reset(mem_pool_t* pool, int capacity = INITIAL_CAPACITY)
    {
        Mem_FreeArray(slots);
        slots = Mem_AllocArray<T>(pool, size_t(capacity));
        count = freehint = 0;
        updatetime = 0;
    }
};

// A flat mark on a surface, drawn as a multiplier of what lies behind.
struct particledecal_t {
    int16_t type; // 0 free, otherwise the decal type
    int16_t tex;
    int serial; // decal_sequence when it was made
    vec3_t origin, normal;
    float size, alpha; // alpha runs to 256
    particle_color_t color;
    int cluster; // of a decal on the world; DECAL_NO_CLUSTER on anything else
    float spawntime;
    int owner; // the entity it sticks to; 0 for the world
    const void* ownermodelref;
    vec3_t localorigin, localnormal; // in the owner's space
};

inline constexpr int DECAL_TYPE = int(particle_type_t::decal);
inline constexpr int DECAL_NO_CLUSTER = -1000;

struct particle_system_t {
    slot_array_t<particle_t> particles;
    slot_array_t<particledecal_t> decals;
    int decal_sequence = 0; // counts the decals made in this level
};

// Cleared with the level.
extern particle_system_t cl_particle_system;

extern cvar_t cl_particles;
extern cvar_t cl_particles_quality;
extern cvar_t cl_particles_alpha;
extern cvar_t cl_particles_size;
extern cvar_t cl_particles_zorva;
extern cvar_t cl_particles_blood;
extern cvar_t cl_particles_blood_alpha;
extern cvar_t cl_particles_blood_decal_alpha;
extern cvar_t cl_particles_blood_decal_scalemin;
extern cvar_t cl_particles_blood_decal_scalemax;
extern cvar_t cl_particles_blood_bloodhack;
extern cvar_t cl_particles_bulletimpacts;
extern cvar_t cl_particles_explosions_sparks;
extern cvar_t cl_particles_explosions_shell;
extern cvar_t cl_particles_rain;
extern cvar_t cl_particles_snow;
extern cvar_t cl_particles_smoke;
extern cvar_t cl_particles_smoke_alpha;
extern cvar_t cl_particles_smoke_alphafade;
extern cvar_t cl_particles_sparks;
extern cvar_t cl_particles_bubbles;
extern cvar_t cl_particles_visculling;
extern cvar_t cl_particles_collisions;
extern cvar_t cl_decals;
extern cvar_t cl_decals_visculling;
extern cvar_t cl_decals_bias;
extern cvar_t r_drawparticles;
extern cvar_t r_drawparticles_drawdistance;
extern cvar_t r_drawdecals;
extern cvar_t r_drawdecals_drawdistance;

// The game palette as 0xRRGGBB, filled when the renderer starts.
extern std::array<int, 256> particle_palette;

// Shared by the particle and decal batches: the triangles of 256 quads.
inline constexpr int PARTICLE_BATCH_QUADS = 256;

// Holds both arrays.
mem_pool_t* CL_ParticlePool();

// The world's pull on a particle of gravity 1, as the server tells it.
float CL_ParticleWorldGravity();
