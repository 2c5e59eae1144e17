// Marks cut from the triangles they land on and kept in the entity's space, so that they move with it.
// They are asked for through surfaces/decal_queue.h.
#pragma once

#include "core/math/vector.h"

#include <array>

struct decal_request_t;
struct render_entity_t;

struct decal_corner_t {
    vec3_t position;
    vec2_t texcoord;
    vec3_t color; // what it takes away
};

// One triangle of a mark.
struct decal_t {
    std::array<decal_corner_t, 3> corners;
    float lived;        // seconds
    int triangle_index; // the animated triangle whose positions it takes, or -1
    int surface_index;
    int decal_sequence;
};

void R_DecalSystem_SplatEntity(render_entity_t& entity, const decal_request_t& request);
// Ages the entity's marks to the client's time, and removes the old ones.
void R_DecalSystem_FadeDecals(render_entity_t& entity);
void R_DrawModelDecals(render_entity_t& entity);

// All three, for the scene and the queued requests.
void R_DecalSystem_DrawScene();
