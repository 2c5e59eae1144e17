// What the shader set-up needs to know of the lighting. The lighting code keeps it current, and owns the textures.
#pragma once

#include "core/math/matrix4x4.h"

struct render_texture_t;

enum shadow_mode_t { SHADOWMODE_STENCIL, SHADOWMODE_MAP2D, SHADOWMODE_MAPRECT, SHADOWMODE_MAPCUBE };

// The shadow map to shade with.
struct shadow_map_state_t {
    shadow_mode_t mode = SHADOWMODE_STENCIL; // that is: none
    bool ortho = false;                      // it holds the models' shadows on the world, not those of one light
    render_texture_t* texture = nullptr;     // of the kind that `mode` names
    render_texture_t* vsdct = nullptr;       // the cube that maps directions into an atlas, if one is used
    bool compare_sampler = false;            // the texture compares depths itself
    int pcf = 0;                             // the filter's size, 0 to 2

    matrix4x4_t matrix = identity_matrix; // when ortho: from the view's clip space to the map
    vec2_t texture_scale{};
    vec4_t parameters{};
};

// The window-sized buffers of deferred lighting.
struct prepass_state_t {
    bool active = false;
    render_texture_t* depth = nullptr;
    render_texture_t* normals = nullptr;
    render_texture_t* diffuse = nullptr;
    render_texture_t* specular = nullptr;
};

struct shading_state_t {
    render_texture_t* attenuation = nullptr; // one row, from the light's centre out to its radius
    shadow_map_state_t shadow_map;
    prepass_state_t prepass;
};

inline shading_state_t r_shading;
