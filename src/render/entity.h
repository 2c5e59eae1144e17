// One thing to draw. The client and the script programs fill the first half; the renderer keeps the rest.
#pragma once

#include "core/math/matrix4x4.h"
#include "models/animation.h"
#include "net/protocol/effects.h"

struct decal_t;

// The marks on one entity's model, as a dense list in the client's level pool. All zero while there are none.
struct decal_system_t {
    const model_t* model = nullptr; // the one they were made for
    double last_update_time = 0;
    decal_t* decals = nullptr;
    int decal_count = 0;
    int max_decals = 0;
};

// A part of the level, which trace culling never hides.
inline constexpr uint32_t RENDER_WORLDOBJECT = 0x40;

// Entities of the client-side program are numbered from here on.
inline constexpr int FIRST_SCRIPT_ENTITY_NUMBER = 32768;

// `frameblend` and `skeleton` are inherited.
struct render_entity_t : model_pose_t {
    matrix4x4_t matrix = identity_matrix; // entity to world, with the scale
    matrix4x4_t inverse_matrix = identity_matrix;
    vec3_t mins{}, maxs{}; // in world space
    float scale = 1;
    model_t* model = nullptr;
    int entity_number = 0;                       // players come first, from 1; 0 for a temporary entity
    const render_entity_t* tag_parent = nullptr; // the active network entity that it is attached to

    uint32_t flags = 0; // RENDER_*
    uint32_t effects = 0, internal_effects = 0;
    int skin_number = 0;
    float alpha = 1;
    vec3_t colormod{1, 1, 1}, glowmod{1, 1, 1};
    vec3_t pants_color{}, shirt_color{};
    float transparent_offset = 0; // sorts it as if it were this much farther away
    framegroupblends_t framegroupblend;
    double shader_time = 0; // when its textures began to animate
    bool allow_decals = false;

    // The vertices in this view's pose, in the frame-data arena; null until they are worked out.
    vec3_t* anim_vertices = nullptr;
    vec3_t* anim_normals = nullptr;
    vec3_t* anim_svectors = nullptr;
    vec3_t* anim_tvectors = nullptr;

    vec3_t light_ambient{}, light_diffuse{};
    vec3_t light_direction{0, 0, 1}; // towards the light, in entity space
    double last_trace_visible_time = 0;
    decal_system_t decal_system;

    box_t bounds() const { return {mins, maxs}; }
};
