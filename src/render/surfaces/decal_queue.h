// Marks that have been asked for, until the next scene puts them on the world and the models.
#pragma once

#include "core/math/vector.h"

#include <span>

struct decal_system_t;

struct decal_request_t {
    vec3_t origin{}, normal{};
    vec4_t color{};
    vec4_t texcoord{}; // s1, t1, s2, t2 in the particle font
    float size = 0;
    int decalsequence = 0; // filled in by the queue
};

// Dropped without cl_decals_newsystem, when the queue is full, or when its place, direction or size is not finite.
void R_DecalSystem_QueueDecal(const decal_request_t& request);
// Empties the queue. The list lasts until something is queued again.
std::span<const decal_request_t> R_DecalSystem_TakeRequests();

// Takes all marks off an entity.
void R_DecalSystem_Reset(decal_system_t& decals);
