// texture_t: one material of a model, as loaded and as the renderer last worked it out for an entity.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/text/string.h"
#include "models/material.h"
#include "models/texture_flags.h"

#include <cstdint>

// The renderer's own types.
struct render_entity_t;
struct render_texture_t;
struct skin_frame_t;
struct texture_pool_t;

constexpr int MAX_SKIN_FRAMES = 64;
constexpr int MAX_ANIMATION_FRAMES = 10;
constexpr int MAX_TEXTURE_LAYERS = 8;

enum class texture_layer_type_t { TEXTURELAYER_LITTEXTURE = 1, TEXTURELAYER_TEXTURE, TEXTURELAYER_FOG };
using enum texture_layer_type_t;

// One pass of the fixed-function paths.
struct texture_layer_t {
    texture_layer_type_t type = TEXTURELAYER_TEXTURE;
    bool depthmask = false;
    blendfunc_t blendfunc = {};
    render_texture_t* texture = nullptr; // a fog layer may have none
    matrix4x4_t texmatrix{};
    vec4_t color{};
};

struct texture_t {
    fixed_string_t<64> name;
    int width = 0, height = 0; // Z1BSP maps only: what texture coordinates are measured in

    int base_material_flags = 0; // MATERIAL_*
    int supercontents = 0;
    int backing_supercontents = 0; // as collision_material_t has them, for traces that meet only its faces
    int surfaceflags = 0;          // Z3SURFACEFLAG_*
    uint32_t surfaceparms = 0;     // the words of its shader script, a bit each

    // Images shown in turn, at a rate in frames a second. All null on a dedicated server.
    int skin_frame_count = 0;
    float skin_frame_rate = 0;
    std::array<skin_frame_t*, MAX_SKIN_FRAMES> skin_frames{};
    // The layer that shows where the vertex alpha is low; most have none.
    int background_skin_frame_count = 0;
    float background_skin_frame_rate = 0;
    std::array<skin_frame_t*, MAX_SKIN_FRAMES> background_skin_frames{};

    // Z1BSP maps animate by whole materials. Chain 1 is the alternate animation; either chain may be empty.
    bool animated = false;
    std::array<int, 2> anim_total{};
    std::array<std::array<texture_t*, MAX_ANIMATION_FRAMES>, 2> anim_frames{};

    blendfunc_t custom_blendfunc;
    rgbgen_t rgbgen;
    alphagen_t alphagen;
    tcgen_t tcgen;
    tcmods_t tcmods, background_tcmods;
    deforms_t deforms;
    water_parms_t water;
    float polygon_factor = 0, polygon_offset = 0; // added to the view's
    offset_mapping_t offset_mapping = offset_mapping_t::OFF;
    float offset_mapping_scale = 1;
    float gloss_intensity_mod = 1, gloss_exponent_mod = 1;
    render_texture_t* reflect_cube_texture = nullptr;

    // The rest is the renderer's (R_GetCurrentTexture). Loaders leave current_frame at the texture itself and the
    // current skin frames at the first ones.
    uint32_t update_frame = 0;
    const render_entity_t* update_entity = nullptr;
    texture_t* current_frame = nullptr;
    int camera_entity = 0;

    skin_frame_t* current_skin_frame = nullptr;
    skin_frame_t* current_background_skin_frame = nullptr;
    int current_material_flags = 0;
    float current_alpha = 0;
    matrix4x4_t current_texmatrix{}, current_background_texmatrix{};
    bool colormapping = false;

    render_texture_t* base_texture = nullptr;
    render_texture_t* pants_texture = nullptr;
    render_texture_t* shirt_texture = nullptr;
    render_texture_t* nmap_texture = nullptr;
    render_texture_t* gloss_texture = nullptr;
    render_texture_t* glow_texture = nullptr;
    render_texture_t* fog_texture = nullptr;
    render_texture_t* reflectmask_texture = nullptr;
    render_texture_t* background_base_texture = nullptr;
    render_texture_t* background_nmap_texture = nullptr;
    render_texture_t* background_gloss_texture = nullptr;
    render_texture_t* background_glow_texture = nullptr;

    float specular_scale = 0, specular_power = 0;
    vec3_t rtlight_color{};
    vec4_t lightmap_color{};
    int layer_count = 0;
    std::array<texture_layer_t, MAX_TEXTURE_LAYERS> layers;

    // Makes it a material of this one image, in place.
    void set_skin_frame(skin_frame_t* skin)
    {
        skin_frame_count = 1;
        skin_frame_rate = 1;
        skin_frames[0] = current_skin_frame = skin;
        current_frame = this;
    }
};
