// The camera of one rendering of the scene, and what it can see.
#pragma once

#include "core/memory.h"
#include "platform/gl.h"
#include "render/backend/viewport.h"

inline constexpr int FRUSTUM_NEAR_PLANE = 4;

struct render_view_t {
    // Set by whoever calls R_RenderView.
    matrix4x4_t matrix = identity_matrix; // camera to world
    int x = 0, y = 0, z = 0;              // window pixels from the upper left
    int width = 0, height = 0, depth = 1;
    bool use_perspective = true;
    float frustum_x = 1, frustum_y = 1; // tangents of half the field of view
    float ortho_x = 1, ortho_y = 1;     // half extents, without perspective
    std::array<bool, 3> color_mask = {true, true, true};
    bool clear_first = true;
    bool overlay = false;   // drawn over the last view, from the same camera
    float quality = 1;      // scales the distance at which particles and decals are drawn
    GLuint framebuffer = 0; // drawn into; 0 for the window's
    // For GL_CullFace, to hide the triangles that face away and those that face the eye. Mirror views swap them.
    GLenum cull_face_back = GL_FRONT, cull_face_front = GL_BACK;

    // Worked out from the above.
    matrix4x4_t inverse_matrix = identity_matrix;
    vec3_t origin{};
    vec3_t forward{1, 0, 0}, left{0, 1, 0}, right{0, -1, 0}, up{0, 0, 1};
    std::array<plane_t, 6> frustum{}; // facing inwards: the four sides, near, and the clip plane when there is one
    int num_frustum_planes = 0;
    std::array<vec3_t, 4> frustum_corners{};
    render_viewport_t viewport;
    float color_scale = 1; // brightness
    bool debug_visible = false;

    // For the views of water planes.
    bool use_clip_plane = false;
    plane_t clip_plane{};
    bool use_custom_pvs = false; // view_cache.world_pvs_bits is already filled
};

// Sized for the current scene and world before each view. A byte is non-zero for what the view can see.
struct view_cache_t {
    pool_vector_t<uint8_t> entity_visible; // by place in the scene's list; may be longer
    pool_vector_t<uint8_t> world_pvs_bits; // a bit for each cluster
    pool_vector_t<uint8_t> world_leaf_visible;
    pool_vector_t<uint8_t> world_surface_visible;
    bool world_no_vis = false; // the eye has no cluster, so world_pvs_bits means nothing
};
