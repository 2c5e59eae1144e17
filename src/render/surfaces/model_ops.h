// How each type of model takes part in the passes of a scene. Positions and boxes are in the model's own space.
#pragma once

#include "core/bytes.h"
#include "core/math/plane.h"

#include <optional>

struct model_t;
struct render_entity_t;

// Where shadows are thrown from.
struct shadow_source_t {
    vec3_t origin{};
    std::optional<vec3_t> direction = {}; // for parallel rays
    float radius = 0;
    box_t box{}; // only triangles that reach into it cast
};

// The caller provides the arrays, with room for all the map's leafs, surfaces or triangles. They need not be clear.
struct light_query_t {
    vec3_t origin{};
    float radius = 0;
    std::span<const plane_t> frustum = {}; // leafs behind any of these are left out, unless a light is being compiled

    std::span<int> leaf_list = {}, surface_list = {};
    std::span<uint8_t> leaf_bits = {}, surface_bits = {};
    std::span<uint8_t> shadow_triangle_bits = {}, light_triangle_bits = {};
    std::span<uint8_t> visiting_bits = {}; // scratch, a bit for each leaf
    bool casts_shadows = true; // else nothing hides a surface from the light, and none is left out as hidden
};

// What a light reaches of a map.
struct light_info_t {
    box_t bounds{};
    std::span<int> leafs = {}, surfaces = {}; // the beginnings of the query's lists
};

// Whatever a model has no part in is null: test before calling. `surfaces` are indices into the model's surfaces.
struct model_draw_ops_t {
    using pass_t = void (*)(const render_entity_t& entity);
    using shadow_t = void (*)(const render_entity_t& entity, const shadow_source_t& source,
                              std::span<const int> surfaces);

    pass_t DrawSky = nullptr;
    pass_t DrawAddWaterPlanes = nullptr;
    pass_t Draw = nullptr;
    pass_t DrawDepth = nullptr;
    pass_t DrawDebug = nullptr;
    pass_t DrawPrepass = nullptr;

    // Maps only. Makes the world r_batch's entity.
    light_info_t (*GetLightInfo)(const render_entity_t& entity, const light_query_t& query) = nullptr;

    // For the rest, the caller makes the entity current in r_batch first. The two that compile leave their meshes in
    // r_shadow_compilinglight, in r_renderer_pool.
    shadow_t CompileShadowVolume = nullptr;
    shadow_t DrawShadowVolume = nullptr;
    shadow_t CompileShadowMap = nullptr;
    // `surface_sides` is empty, or has the mask of cube sides for each entry of `surfaces`.
    void (*DrawShadowMap)(int side, const render_entity_t& entity, const shadow_source_t& source,
                          std::span<const int> surfaces, bytes_t surface_sides) = nullptr;
    // With r_batch.rtlight. `triangle_bits` may be empty.
    void (*DrawLight)(const render_entity_t& entity, std::span<const int> surfaces, bytes_t triangle_bits) = nullptr;
};

// All null for no model, or one that does not exist.
const model_draw_ops_t& R_ModelDrawOps(const model_t* model);
