// The planes of reflecting, refracting and camera surfaces in the current view, and the extra views drawn for them.
#pragma once

#include "core/math/plane.h"
#include "core/memory.h"

#include <array>

struct render_texture_t;

inline constexpr int MAX_WATER_PLANES = 16;

struct water_plane_t {
    // In r_renderer_texture_pool; made when first needed, and kept until the sizes change.
    render_texture_t* refraction_texture = nullptr;
    render_texture_t* reflection_texture = nullptr;
    render_texture_t* camera_texture = nullptr;

    plane_t plane{};        // in world space, facing the viewer
    int material_flags = 0; // of all its surfaces together
    int camera_entity = 0;
    pool_vector_t<uint8_t> pvs_bits; // the clusters seen from its surfaces
    bool pvs_valid = false;
};

// Forgotten when the renderer stops.
struct water_state_t {
    bool enabled = false;
    bool rendering_scene = false;      // one of the planes' views is being drawn
    bool rendering_refraction = false; // and it hides the player

    int water_width = 0, water_height = 0; // of a view, in the corner of its texture
    int texture_width = 0, texture_height = 0;
    int camera_width = 0, camera_height = 0;
    vec2_t screen_scale{}, screen_center{}; // from clip space to that corner

    int plane_count = 0;
    std::array<water_plane_t, MAX_WATER_PLANES> planes;
};

extern water_state_t water_state;
