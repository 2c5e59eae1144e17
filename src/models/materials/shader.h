// Shader scripts ("scripts/*.shader"): materials described in text, parsed once into a table.
#pragma once

#include "core/cvar.h"
#include "core/function_ref.h"
#include "core/memory.h"
#include "models/material.h"

// The words of "surfaceparm" that the engine acts on.
constexpr uint32_t SURFACEPARM_DONOTENTER = 0x10;
constexpr uint32_t SURFACEPARM_LAVA = 0x40;
constexpr uint32_t SURFACEPARM_NODROP = 0x1000;
constexpr uint32_t SURFACEPARM_NOMIPMAPS = 0x10000;
constexpr uint32_t SURFACEPARM_NONSOLID = 0x20000;
constexpr uint32_t SURFACEPARM_PLAYERCLIP = 0x80000;
constexpr uint32_t SURFACEPARM_SKY = 0x100000;
constexpr uint32_t SURFACEPARM_SLIME = 0x400000;
constexpr uint32_t SURFACEPARM_WATER = 0x2000000;
constexpr uint32_t SURFACEPARM_BOTCLIP = 0x20000000;

constexpr int SHADERFLAG_TWOSIDED = 0x1;
constexpr int SHADERFLAG_NOPICMIP = 0x10;
constexpr int SHADERFLAG_POLYGONOFFSET = 0x20;
constexpr int SHADERFLAG_REFRACTION = 0x100;
constexpr int SHADERFLAG_REFLECTION = 0x200;
constexpr int SHADERFLAG_WATER = 0x400;
constexpr int SHADERFLAG_CAMERA = 0x800;

constexpr int MAX_SHADER_LAYERS = 2;

using shader_word_t = fixed_string_t<64>;

struct shader_layer_t {
    bool alpha_test = false, clamp = false;
    float frame_rate = 0;
    pool_vector_t<shader_word_t> texture_names; // one for each frame; none without a "map" line
    int texture_flags = 0;
    blendfunc_t blend;
    rgbgen_t rgbgen;
    alphagen_t alphagen;
    tcgen_t tcgen{tcgen_kind_t::TEXTURE};
    tcmods_t tcmods;

    bool operator==(const shader_layer_t&) const = default;
};

struct shader_t {
    uint32_t surfaceparms = 0;
    int shader_flags = 0;
    bool uses_lighting = false;
    bool vertex_alpha_first = false, vertex_alpha_other = false; // which layers take their alpha from the vertices

    int layer_count = 0;
    int primary_layer = 0;     // carries the material's image
    int background_layer = -1; // shows under it
    std::array<shader_layer_t, MAX_SHADER_LAYERS> layers;

    shader_word_t sky_box, reflect_cube;
    deforms_t deforms;
    bool force_shadow = false, no_shadow = false, mesh_collisions = false;
    water_parms_t water;
    offset_mapping_t offset_mapping = offset_mapping_t::OFF;
    float offset_mapping_scale = 1;
    float gloss_intensity_mod = 1, gloss_exponent_mod = 1;

    bool operator==(const shader_t&) const = default;
};

extern cvar_t mod_z3shader_default_offsetmapping;

inline offset_mapping_t Mod_DefaultOffsetMapping()
{
    return mod_z3shader_default_offsetmapping ? offset_mapping_t::DEFAULT : offset_mapping_t::OFF;
}

// Hands each shader of a script to `define`. Their lists of names are in `pool`.
void Mod_ParseShaderScript(zstring_t file_name, std::string_view text, mem_pool_t* pool,
                           function_ref_t<void(zstring_t name, shader_t& shader)> define);

// Reads all scripts, unless the table exists.
void Mod_LoadZ3Shaders();
// In any case; null when there is none. Valid until Mod_FreeZ3Shaders.
const shader_t* Mod_LookupZ3Shader(std::string_view name);
