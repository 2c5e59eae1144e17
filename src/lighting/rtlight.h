// Real-time lights: as the renderer draws them, and as the editor and the client keep them.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/math/plane.h"
#include "core/text/string.h"

struct render_entity_t;
struct render_texture_t;
struct shadowmesh_t;

// Whether a world light is drawn while r_shadow_realtime_world is off, and while it is on.
inline constexpr int LIGHTFLAG_NORMALMODE = 1;
inline constexpr int LIGHTFLAG_REALTIMEMODE = 2;

// A bit for each face of a cube, in GL's order.
inline constexpr int ALL_CUBE_SIDES = 0x3F;

// How a light looks, wherever it is.
struct light_properties_t {
    vec3_t color{1, 1, 1};          // a negative light subtracts
    int style = -1;                 // negative for a steady light
    fixed_string_t<64> cubemapname; // the filter that it shines through, if any
    bool shadow = true;
    float corona = 0;
    float coronasizescale = 0.25f; // of the radius
    float ambientscale = 0, diffusescale = 1, specularscale = 1;
    int flags = LIGHTFLAG_NORMALMODE | LIGHTFLAG_REALTIMEMODE;
};

struct rtlight_t : light_properties_t {
    // The light's own space is the cube -1..1.
    matrix4x4_t lighttoworld = identity_matrix, worldtolight = identity_matrix;
    vec3_t origin{};
    float radius = 0;
    box_t cullbox{};
    bool isstatic = false; // a world light, which may be compiled

    // This frame's values. The lists are in the frame-data arena.
    bool drawn = false;
    vec3_t currentcolor{};                      // with its style
    render_texture_t* currentcubemap = nullptr; // r_tex_whitecube without a filter
    float coronavisibility = 0;
    unsigned corona_visible_query = 0, corona_total_query = 0;
    std::span<render_entity_t*> frame_lightentities, frame_lightentities_noselfshadow;
    std::span<render_entity_t*> frame_shadowentities, frame_shadowentities_noselfshadow;
    std::span<const int> frame_surfacelist;
    std::span<const uint8_t> frame_shadowtrispvs, frame_lighttrispvs; // a bit for each triangle of the world
    box_t frame_cullbox{};                                            // narrowed to what it lights
    std::array<plane_t, 5> frame_casterplanes{};
    int frame_numcasterplanes = 0;

    // What it lights and shadows of the world, worked out once. It owns these until R_RTLight_Uncompile.
    bool compiled = false;
    int compiledshadowmode = -1; // -1 without shadows
    float compiledsidebias = 0;  // what the shadow-map side lists were chosen with
    shadowmesh_t* static_zfailmeshes = nullptr;
    shadowmesh_t* static_shadowmapmeshes = nullptr;
    std::span<int> static_leaflist, static_surfacelist;
    std::span<uint8_t> static_leafpvs, static_shadowtrispvs, static_lighttrispvs;
    int static_receivermask = ALL_CUBE_SIDES, static_castermask = ALL_CUBE_SIDES;
};

struct dlight_t : light_properties_t {
    vec3_t origin{};
    vec3_t angles{};
    matrix4x4_t matrix{}; // the client's lights have this, without the radius, in place of origin and angles
    float radius = 0;
    bool selected = false; // in the editor
    rtlight_t rtlight;
};

// The farthest a light reaches: far past any world, and near enough that the squares of its lengths, the far ends of
// its shadows and its box in view stay well within the floats. A light given a greater radius reaches this far.
inline constexpr float MAX_LIGHT_RADIUS = 1e15f;

// A radius to build a light's matrix with: one beyond MAX_LIGHT_RADIUS either way is held to it, as an endless one
// would make the matrix no numbers. No number stays so.
constexpr float R_RTLight_HeldRadius(float radius)
{
    return radius > MAX_LIGHT_RADIUS ? MAX_LIGHT_RADIUS : radius < -MAX_LIGHT_RADIUS ? -MAX_LIGHT_RADIUS : radius;
}

// Defines the light anew. The scale of `lighttoworld` is its radius, held to MAX_LIGHT_RADIUS.
void R_RTLight_Update(rtlight_t& light, bool isstatic, const matrix4x4_t& lighttoworld,
                      const light_properties_t& properties);
