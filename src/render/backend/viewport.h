// One rendering into a rectangle of the frame buffer: the camera, the projection, and the entity being drawn.
// Cameras are camera-to-world matrices with x forward, y left and z up.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/math/plane.h"

struct cvar_t;
extern cvar_t v_flipped;

// In window pixels from the lower left, as GL counts them.
struct window_rect_t {
    int x = 0, y = 0;
    int width = 0, height = 0;

    bool operator==(const window_rect_t&) const = default;
};

enum viewport_kind_t {
    VIEWPORT_ORTHO,
    VIEWPORT_PERSPECTIVE,
    VIEWPORT_PERSPECTIVE_INFINITE,
    VIEWPORT_PERSPECTIVE_SIDE,
};

struct render_viewport_t : window_rect_t {
    viewport_kind_t kind = VIEWPORT_ORTHO;
    matrix4x4_t view_matrix = identity_matrix; // world to GL's eye space
    matrix4x4_t projection_matrix = identity_matrix;
    vec2_t screen_to_depth = {}; // eye z = y / (depth buffer value + x), unless a near plane tilts the projection
};

// What an orthographic view shows, in the camera's own x and y.
struct ortho_box_t {
    float left, top, right, bottom;
    float near_clip, far_clip;
};

// A `near_plane`, in world space, replaces the near clip plane. `frustum` holds the tangents of the half angles.
// The two perspective views are mirrored by v_flipped.
render_viewport_t R_Viewport_InitOrtho(const matrix4x4_t& camera, window_rect_t rect, const ortho_box_t& box,
                                       const plane_t* near_plane = nullptr);
// A 3D view without perspective: it looks along the camera's forward axis and sees `extents` to either side and up and
// down.
render_viewport_t R_Viewport_InitOrthoView(const matrix4x4_t& camera, window_rect_t rect, vec2_t extents,
                                           float near_clip, float far_clip, const plane_t* near_plane = nullptr);
render_viewport_t R_Viewport_InitPerspective(const matrix4x4_t& camera, window_rect_t rect, vec2_t frustum,
                                             float near_clip, float far_clip, const plane_t* near_plane = nullptr);
render_viewport_t R_Viewport_InitPerspectiveInfinite(const matrix4x4_t& camera, window_rect_t rect, vec2_t frustum,
                                                     float near_clip, const plane_t* near_plane = nullptr);

// One face of a cube map, in GL's order; and its place in an atlas of 2 by 3 faces, which sees `border` pixels more.
render_viewport_t R_Viewport_InitCubeSideView(const matrix4x4_t& camera, int side, int size, const plane_t* near_plane,
                                              float near_clip, float far_clip);
render_viewport_t R_Viewport_InitRectSideView(const matrix4x4_t& camera, int side, int size, int border,
                                              const plane_t* near_plane, float near_clip, float far_clip);

// To window x, window y counted downwards from the viewport's y, depth in 0..1, and the clip w.
vec4_t R_Viewport_TransformToScreen(const render_viewport_t& viewport, const vec4_t& point);

// Keeps the entity matrix.
void R_SetViewport(const render_viewport_t& viewport);
const render_viewport_t& R_Viewport_Get();

// Makes an entity-to-world transform current; free when it already is.
void R_SetEntityMatrix(const matrix4x4_t& matrix);

// Column by column, for the current viewport and entity.
extern std::array<float, 16> gl_modelview_array;
extern std::array<float, 16> gl_modelviewprojection_array;
