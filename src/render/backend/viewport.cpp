#include "render/backend/viewport.h"

#include "render/backend/cache.h"
#include "render/backend/state.h"
#include "render/shaders/programs.h"

#include <algorithm>
#include <cstring>

cvar_t v_flipped{0, "v_flipped", "0", "mirror the screen (poor man's left handed mode)"};

std::array<float, 16> gl_modelview_array;
std::array<float, 16> gl_modelviewprojection_array;

namespace {

render_viewport_t gl_viewport;
matrix4x4_t gl_model_matrix = identity_matrix;

// Where the x, y and z axes of a camera's space point in GL's eye space.
constexpr matrix4x4_t EyeAxes(vec3_t x, vec3_t y, vec3_t z)
{
    return Matrix4x4_FromVectors(x, y, z, {});
}

constexpr matrix4x4_t forward_view_matrix = EyeAxes({0, 0, -1}, {-1, 0, 0}, {0, 1, 0});

constexpr matrix4x4_t cube_side_view_matrices[6] = {
    EyeAxes({0, 0, -1}, {0, -1, 0}, {-1, 0, 0}), EyeAxes({0, 0, 1}, {0, -1, 0}, {1, 0, 0}),
    EyeAxes({1, 0, 0}, {0, 0, -1}, {0, 1, 0}),   EyeAxes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}),
    EyeAxes({1, 0, 0}, {0, -1, 0}, {0, 0, -1}),  EyeAxes({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}),
};

// The same faces, but the two axes across each keep their signs, which spares the shader a table.
constexpr matrix4x4_t atlas_side_view_matrices[6] = {
    EyeAxes({0, 0, -1}, {0, 1, 0}, {1, 0, 0}), EyeAxes({0, 0, 1}, {0, 1, 0}, {1, 0, 0}),
    EyeAxes({1, 0, 0}, {0, 0, -1}, {0, 1, 0}), EyeAxes({1, 0, 0}, {0, 0, 1}, {0, 1, 0}),
    EyeAxes({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), EyeAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}),
};

matrix4x4_t WorldToCamera(const matrix4x4_t& camera)
{
    return Matrix4x4_Invert_Full(camera).value_or(identity_matrix);
}

// Clip z = depth.x * eye z + depth.y.
matrix4x4_t Perspective(vec2_t scale, vec2_t depth)
{
    return {{{scale.x, 0, 0, 0}, {0, scale.y, 0, 0}, {0, 0, depth.x, depth.y}, {0, 0, -1, 0}}};
}

vec2_t DepthTerms(float near, float far)
{
    return {-(far + near) / (far - near), -2 * near * far / (far - near)};
}

vec2_t ScreenToDepth(float near, float far)
{
    return {-far / (far - near), far * near / (far - near)};
}

vec2_t FrustumScale(vec2_t frustum)
{
    return {(v_flipped ? -1 : 1) / frustum.x, 1 / frustum.y};
}

float Sign(float value)
{
    return static_cast<float>((value > 0) - (value < 0));
}

// Shears clip z so that the near plane becomes `plane`, with the far plane through the frustum's opposite corner:
// clip z + clip w becomes a multiple of the distance from the plane. Clip w, the last row, is -eye z with perspective
// and 1 without.
void R_Viewport_ApplyObliqueNearPlane(render_viewport_t& viewport, const plane_t& plane)
{
    const vec3_t normal = Matrix4x4_Transform3x3(viewport.view_matrix, plane.normal);
    const vec3_t point = Matrix4x4_Transform(viewport.view_matrix, plane.normal * plane.dist);
    const vec4_t clip = Vec4(normal, -Dot(point, normal));

    auto& m = viewport.projection_matrix.m;
    const vec4_t w_row{m[3][0], m[3][1], m[3][2], m[3][3]};
    const vec4_t corner = viewport.kind == VIEWPORT_ORTHO
                              ? vec4_t{(Sign(clip.x) * Sign(m[0][0]) - m[0][3]) / m[0][0],
                                       (Sign(clip.y) * Sign(m[1][1]) - m[1][3]) / m[1][1], (1 - m[2][3]) / m[2][2], 1}
                              : vec4_t{(Sign(clip.x) + m[0][2]) / std::abs(m[0][0]), (Sign(clip.y) + m[1][2]) / m[1][1],
                                       -1, (1 + m[2][2]) / m[2][3]};
    const vec4_t row = clip * (2 / Dot(clip, corner)) - w_row;
    for (int column = 0; column < 4; column++)
        m[2][column] = row[column];
}

render_viewport_t WithNearPlane(render_viewport_t viewport, const plane_t* near_plane)
{
    if (near_plane)
        R_Viewport_ApplyObliqueNearPlane(viewport, *near_plane);
    return viewport;
}

render_viewport_t SideView(const matrix4x4_t& camera, const matrix4x4_t& side, window_rect_t rect, float scale,
                           vec2_t depth)
{
    return {rect, VIEWPORT_PERSPECTIVE_SIDE, side * Matrix4x4_Invert_Simple(camera),
            Perspective({scale, scale}, depth)};
}

// Stores the matrix; true when GL does not already hold it, bit for bit.
bool MatrixChanges(std::optional<std::array<float, 16>>& loaded, const std::array<float, 16>& matrix)
{
    if (loaded && std::memcmp(loaded->data(), matrix.data(), sizeof matrix) == 0)
        return false;
    loaded = matrix;
    return true;
}

void SendEntityMatrices()
{
    const matrix4x4_t modelview = gl_viewport.view_matrix * gl_model_matrix;
    gl_modelview_array = Matrix4x4_ToArrayColumnMajor16(modelview);
    gl_modelviewprojection_array = Matrix4x4_ToArrayColumnMajor16(gl_viewport.projection_matrix * modelview);
    if (MatrixChanges(gl_backend_state.modelview_matrix, gl_modelview_array))
        glLoadMatrixf(gl_modelview_array.data());
    R_Shader_SendMatrices();
    GL_CheckError();
}

} // namespace

render_viewport_t R_Viewport_InitOrtho(const matrix4x4_t& camera, window_rect_t rect, const ortho_box_t& box,
                                       const plane_t* near_plane)
{
    const vec3_t size{box.right - box.left, box.top - box.bottom, box.far_clip - box.near_clip};
    const matrix4x4_t projection{{{2 / size.x, 0, 0, -(box.right + box.left) / size.x},
                                  {0, 2 / size.y, 0, -(box.top + box.bottom) / size.y},
                                  {0, 0, -2 / size.z, -(box.far_clip + box.near_clip) / size.z},
                                  {0, 0, 0, 1}}};
    return WithNearPlane(
        {rect, VIEWPORT_ORTHO, WorldToCamera(camera), projection, ScreenToDepth(box.near_clip, box.far_clip)},
        near_plane);
}

render_viewport_t R_Viewport_InitOrthoView(const matrix4x4_t& camera, window_rect_t rect, vec2_t extents,
                                           float near_clip, float far_clip, const plane_t* near_plane)
{
    // GL's eye space has y upwards, where the box of the 2D drawing counts it downwards.
    render_viewport_t viewport = R_Viewport_InitOrtho(
        identity_matrix, rect, {-extents.x, extents.y, extents.x, -extents.y, near_clip, far_clip});
    viewport.view_matrix = forward_view_matrix * WorldToCamera(camera);
    return WithNearPlane(viewport, near_plane);
}

render_viewport_t R_Viewport_InitPerspective(const matrix4x4_t& camera, window_rect_t rect, vec2_t frustum,
                                             float near_clip, float far_clip, const plane_t* near_plane)
{
    const matrix4x4_t projection = Perspective(FrustumScale(frustum), DepthTerms(near_clip, far_clip));
    return WithNearPlane({rect, VIEWPORT_PERSPECTIVE, forward_view_matrix * WorldToCamera(camera), projection,
                          ScreenToDepth(near_clip, far_clip)},
                         near_plane);
}

render_viewport_t R_Viewport_InitPerspectiveInfinite(const matrix4x4_t& camera, window_rect_t rect, vec2_t frustum,
                                                     float near_clip, const plane_t* near_plane)
{
    // Keeps rounding from pushing the most distant points past the far plane. The far end of a huge light's shadow
    // volume lies as far as 6.4e16 units out, where a point's depth and w are each rounded by a few parts in 2^24 of
    // its distance, and the margin must outgrow that even for a point well to the side, whose depth along the view is a
    // small part of its distance: with too little, what the far plane clipped off such volumes left dark wedges all
    // over what the light reached. It costs 128 of the depth buffer's 2^24 steps at either end.
    constexpr float nudge = 1 - 1.0f / (1 << 16);
    const matrix4x4_t projection = Perspective(FrustumScale(frustum), {-nudge, -2 * near_clip * nudge});
    return WithNearPlane({rect, VIEWPORT_PERSPECTIVE_INFINITE, forward_view_matrix * WorldToCamera(camera), projection,
                          vec2_t{-nudge * 0.5f - 0.5f, near_clip * nudge}},
                         near_plane);
}

render_viewport_t R_Viewport_InitCubeSideView(const matrix4x4_t& camera, int side, int size, const plane_t* near_plane,
                                              float near_clip, float far_clip)
{
    return WithNearPlane(
        SideView(camera, cube_side_view_matrices[side], {0, 0, size, size}, 1, DepthTerms(near_clip, far_clip)),
        near_plane);
}

render_viewport_t R_Viewport_InitRectSideView(const matrix4x4_t& camera, int side, int size, int border,
                                              const plane_t* near_plane, float near_clip, float far_clip)
{
    const window_rect_t rect{side % 2 * size, side / 2 * size, size, size};
    const float scale = static_cast<float>(size - border) / size;
    return WithNearPlane(SideView(camera, atlas_side_view_matrices[side], rect, scale, DepthTerms(near_clip, far_clip)),
                         near_plane);
}

vec4_t R_Viewport_TransformToScreen(const render_viewport_t& viewport, const vec4_t& point)
{
    const vec4_t eye = Matrix4x4_Transform4(viewport.view_matrix, point);
    const vec4_t clip = Matrix4x4_Transform4(viewport.projection_matrix, eye);
    const vec3_t unit = clip.xyz() * (0.5f / clip.w) + vec3_t::all(0.5f);
    return {viewport.x + unit.x * viewport.width, viewport.y + (1 - unit.y) * viewport.height, unit.z, clip.w};
}

void R_SetViewport(const render_viewport_t& viewport)
{
    gl_viewport = viewport;
    // A view may be given a negative size, which GL refuses: it is a view of no size.
    glViewport(viewport.x, viewport.y, std::max(viewport.width, 0), std::max(viewport.height, 0));
    GL_SetMirrored(v_flipped &&
                   (viewport.kind == VIEWPORT_PERSPECTIVE || viewport.kind == VIEWPORT_PERSPECTIVE_INFINITE));

    if (const auto projection = Matrix4x4_ToArrayColumnMajor16(viewport.projection_matrix);
        MatrixChanges(gl_backend_state.projection_matrix, projection)) {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(projection.data());
        glMatrixMode(GL_MODELVIEW);
    }
    SendEntityMatrices();
}

const render_viewport_t& R_Viewport_Get()
{
    return gl_viewport;
}

void R_SetEntityMatrix(const matrix4x4_t& matrix)
{
    if (matrix == gl_model_matrix)
        return;
    gl_model_matrix = matrix;
    SendEntityMatrices();
}
