// The GLSL programs. Each is a mode with a set of features, compiled from the one shader text when first asked for.
// Only for the GLSL render path.
#pragma once

#include "render/backend/texture_units.h"
#include "render/shaders/vocabulary.h"

struct shader_permutation_t {
    shader_permutation_t* next = nullptr; // in its hash bucket
    shader_mode_t mode = MODE_GENERIC;
    uint32_t permutation = 0; // USE*
    GLhandleARB program = 0;  // 0: it did not compile

    // -1 for what the program does not read.
    std::array<GLint, size_t(uniform_t::COUNT)> uniform_locations;
    std::array<int8_t, size_t(sampler_t::COUNT)> sampler_units;
    uint32_t units_sampled = 0; // a bit for each unit of sampler_units

    // What the program was last given for each uniform, which it keeps while other programs are in use; a size of 0
    // until it is first given one.
    struct sent_uniform_t {
        std::array<float, 16> values;
        uint8_t size = 0;
    };
    std::array<sent_uniform_t, size_t(uniform_t::COUNT)> sent_uniforms;
};

// Null until R_Shader_SetPermutation, which the functions below it need.
extern shader_permutation_t* r_shader_current;

// Registers r_glsl_restart and r_glsl_dumpshader.
void R_Shader_Init();
// Deletes every program; each is compiled again, from a fresh reading of the text, when next asked for.
void R_Shader_Restart_f();
// Gives the current program, if any, the matrices of the current viewport and entity.
void R_Shader_SendMatrices();

// Makes the program current. One that does not compile is replaced by one with fewer features.
void R_Shader_SetPermutation(shader_mode_t mode, uint32_t permutation);

inline bool R_Shader_HasSampler(sampler_t sampler)
{
    return r_shader_current->sampler_units[size_t(sampler)] >= 0;
}

// This does nothing when the program does not read the sampler.
inline void R_Shader_BindSampler(sampler_t sampler, render_texture_t* texture)
{
    if (R_Shader_HasSampler(sampler))
        R_Mesh_TexBind(r_shader_current->sampler_units[size_t(sampler)], texture);
}

// These do nothing when the program does not read the uniform or already holds exactly these values.
void R_Shader_SetUniform(uniform_t uniform, float value);
void R_Shader_SetUniform(uniform_t uniform, const vec2_t& value);
void R_Shader_SetUniform(uniform_t uniform, const vec3_t& value);
void R_Shader_SetUniform(uniform_t uniform, const vec4_t& value);
void R_Shader_SetUniform(uniform_t uniform, const matrix4x4_t& value);
void R_Shader_SetUniform(uniform_t uniform, const std::array<float, 16>& columns);
