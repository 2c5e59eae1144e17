// The backend's copy of the GL state. Only the backend's own files look inside.
#pragma once

#include "core/math/matrix4x4.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"

#include <optional>

// A vertex array as it was last given to GL.
struct array_state_t {
    const float* data = nullptr;
    GLuint buffer = 0;
    size_t offset = 0;
    int components = 0;

    bool operator==(const array_state_t&) const = default;
};

struct texture_unit_state_t {
    array_state_t array;
    // GL_TEXTURE_COORD_ARRAY as GL has it, and as the next draw is to have it.
    bool array_enabled = false, array_wanted = false;
    // What GL holds, and what the next draw that samples the unit is to find there. Binds only ask; the draw binds.
    std::array<GLuint, TEXTARGET_COUNT> bound = {}, wanted = {};

    GLint environment_mode = GL_MODULATE;
    GLint combine_rgb = 0, combine_alpha = 0;
    GLint rgb_scale = 0, alpha_scale = 0;

    bool matrix_enabled = false;
    matrix4x4_t matrix = identity_matrix;
};

// The defaults are the state in which the module's start leaves GL.
struct gl_backend_state_t {
    bool active = false;

    GLenum cull_face = GL_FRONT;
    bool cull_enabled = true;
    GLenum blend_source = GL_ONE, blend_destination = GL_ZERO;
    bool blend_enabled = false;
    bool depth_mask = true;
    bool depth_test = true;
    vec2_t depth_range = {0, 1};
    vec2_t polygon_offset = {};
    bool alpha_test = false;
    bool scissor_test = false;
    std::array<bool, 4> color_mask = {true, true, true, true};
    vec4_t color = {1, 1, 1, 1};

    // No unit at first, so that the first selection reaches GL.
    unsigned active_unit = MAX_TEXTURE_UNITS, client_unit = MAX_TEXTURE_UNITS;
    std::array<texture_unit_state_t, MAX_TEXTURE_UNITS> units;
    // A bit a unit: those whose wanted textures are not all bound yet, and those the program in use samples.
    uint32_t units_pending = 0, units_sampled = ~0u;
    uint32_t arrays_pending = 0; // a bit a unit whose array_wanted may differ from array_enabled

    GLuint vertex_buffer = 0, element_buffer = 0;
    array_state_t vertex_array, color_array;
    bool color_array_enabled = false;

    // The matrices last loaded, column by column; none at first, so that the first load reaches GL.
    std::optional<std::array<float, 16>> projection_matrix, modelview_matrix;
};

extern gl_backend_state_t gl_backend_state;
extern bool gl_mirrored;

// Stores the value; true when it was not already there.
template <typename T>
bool GL_Changes(T& cached, const std::type_identity_t<T>& value)
{
    if (cached == value)
        return false;
    cached = value;
    return true;
}

// Fatal while the backend is stopped.
void GL_Backend_RequireActive();

// The other files' shares of the module's life.
void R_Mesh_Init();
void R_Mesh_ResetArrays();
void R_Mesh_ForgetBuffers();
void R_Mesh_ResetUnits();
