// The vocabulary of materials: their flags, and the effects that shader scripts can ask for.
#pragma once

#include "core/math/vector.h"

#include <array>

constexpr int MATERIAL_MESHCOLLISIONS = 0x1; // its drawn triangles collide
constexpr int MATERIAL_ALPHABLEND = 0x2;
constexpr int MATERIAL_ADDITIVE = 0x4;
constexpr int MATERIAL_NODEPTHTEST = 0x8;
constexpr int MATERIAL_WATERALPHA = 0x10; // r_wateralpha applies
constexpr int MATERIAL_FULLBRIGHT = 0x20;
constexpr int MATERIAL_WALL = 0x40; // any ordinary drawn surface
constexpr int MATERIAL_SKY = 0x80;
constexpr int MATERIAL_WATERSCROLL = 0x100;
constexpr int MATERIAL_NODRAW = 0x200;
constexpr int MATERIAL_LIGHTBOTHSIDES = 0x400;
constexpr int MATERIAL_ALPHATEST = 0x800;
constexpr int MATERIAL_BLENDED = 0x1000; // drawn with the transparent surfaces
constexpr int MATERIAL_CUSTOMBLEND = 0x2000;
constexpr int MATERIAL_NOSHADOW = 0x4000;
constexpr int MATERIAL_VERTEXTEXTUREBLEND = 0x8000;
constexpr int MATERIAL_NOCULLFACE = 0x10000;
constexpr int MATERIAL_SHORTDEPTHRANGE = 0x20000;
constexpr int MATERIAL_WATERSHADER = 0x40000;
constexpr int MATERIAL_REFRACTION = 0x80000;
constexpr int MATERIAL_REFLECTION = 0x100000;
constexpr int MATERIAL_MODELLIGHT = 0x400000;
constexpr int MATERIAL_MODELLIGHT_DIRECTIONAL = 0x800000;
constexpr int MATERIAL_CUSTOMSURFACE = 0x1000000;
constexpr int MATERIAL_DEPTHFIRST = 0x2000000;
constexpr int MATERIAL_CAMERA = 0x4000000;

// The flags that go together.
constexpr int MATERIALS_TRANSLUCENT = MATERIAL_ALPHABLEND | MATERIAL_BLENDED | MATERIAL_NOSHADOW;
constexpr int MATERIALS_GLOWING = MATERIAL_ADDITIVE | MATERIAL_BLENDED | MATERIAL_NOSHADOW;
constexpr int MATERIALS_HIDDEN = MATERIAL_NODRAW | MATERIAL_NOSHADOW;
constexpr int MATERIALS_WATERPLANE = MATERIAL_WATERSHADER | MATERIAL_REFRACTION | MATERIAL_REFLECTION | MATERIAL_CAMERA;

// The surface flags of Z3BSP maps, which traces report for every kind of model.
constexpr int Z3SURFACEFLAG_SKY = 0x4;
constexpr int Z3SURFACEFLAG_NOIMPACT = 0x10;
constexpr int Z3SURFACEFLAG_NOMARKS = 0x20;
constexpr int Z3SURFACEFLAG_NODRAW = 0x80;
constexpr int Z3SURFACEFLAG_NOLIGHTMAP = 0x400;
constexpr int Z3SURFACEFLAG_NODLIGHT = 0x20000;

// Blend factors, with OpenGL's values.
constexpr int BLEND_ZERO = 0;
constexpr int BLEND_ONE = 1;
constexpr int BLEND_SRC_COLOR = 0x300;
constexpr int BLEND_ONE_MINUS_SRC_COLOR = 0x301;
constexpr int BLEND_SRC_ALPHA = 0x302;
constexpr int BLEND_ONE_MINUS_SRC_ALPHA = 0x303;
constexpr int BLEND_DST_ALPHA = 0x304;
constexpr int BLEND_ONE_MINUS_DST_ALPHA = 0x305;
constexpr int BLEND_DST_COLOR = 0x306;
constexpr int BLEND_ONE_MINUS_DST_COLOR = 0x307;

struct blendfunc_t {
    int source = BLEND_ONE, destination = BLEND_ZERO;

    bool operator==(const blendfunc_t&) const = default;
};

enum class wave_func_t { NONE, INVERSESAWTOOTH, NOISE, SAWTOOTH, SIN, SQUARE, TRIANGLE };

struct shader_wave_t {
    wave_func_t func = wave_func_t::NONE;
    float base = 0, amplitude = 0, phase = 0, frequency = 0;

    bool operator==(const shader_wave_t&) const = default;
};

// One line of a script that computes something: what kind, its numbers, and its wave where it has one.
template <typename Kind, size_t Count>
struct shader_effect_t {
    Kind kind{};
    std::array<float, Count> parms{};
    shader_wave_t wave = {};

    bool operator==(const shader_effect_t&) const = default;
};

// clang-format off
enum class rgbgen_kind_t {
    IDENTITY, CONST, ENTITY, EXACTVERTEX, IDENTITYLIGHTING, LIGHTINGDIFFUSE, ONEMINUSENTITY, ONEMINUSVERTEX, VERTEX, WAVE
};
enum class alphagen_kind_t {
    IDENTITY, CONST, ENTITY, LIGHTINGSPECULAR, ONEMINUSENTITY, ONEMINUSVERTEX, PORTAL, VERTEX, WAVE
};
enum class tcgen_kind_t { NONE, TEXTURE, ENVIRONMENT, LIGHTMAP, VECTOR }; // NONE acts as TEXTURE
enum class tcmod_kind_t { NONE, ENTITYTRANSLATE, ROTATE, SCALE, SCROLL, STRETCH, TRANSFORM, TURBULENT, PAGE };
enum class deform_kind_t {
    NONE, PROJECTIONSHADOW, AUTOSPRITE, AUTOSPRITE2, TEXT0, TEXT1, TEXT2, TEXT3, TEXT4, TEXT5, TEXT6, TEXT7,
    BULGE, WAVE, NORMAL, MOVE
};
// clang-format on

using rgbgen_t = shader_effect_t<rgbgen_kind_t, 3>;
using alphagen_t = shader_effect_t<alphagen_kind_t, 1>;
using tcgen_t = shader_effect_t<tcgen_kind_t, 6>;
using tcmod_t = shader_effect_t<tcmod_kind_t, 6>;
using deform_t = shader_effect_t<deform_kind_t, 3>;

// Both lists end at the first entry of kind NONE.
using tcmods_t = std::array<tcmod_t, 8>;
using deforms_t = std::array<deform_t, 4>;

enum class offset_mapping_t { OFF, DEFAULT, LINEAR, RELIEF };

// How a surface with one of the MATERIALS_WATERPLANE flags shows what is behind and before it.
struct water_parms_t {
    float reflect_min = 0, reflect_max = 1; // the share of reflection seen head-on, and at a glancing angle
    float refract_factor = 1, reflect_factor = 1;
    vec4_t refract_color{1, 1, 1, 1}, reflect_color{1, 1, 1, 1};
    float alpha = 1; // of the water's own texture

    bool operator==(const water_parms_t&) const = default;
};
