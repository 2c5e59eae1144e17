// Everything that a view shows. Its owner, the client or the menu program, builds the lists anew for every frame.
#pragma once

#include "core/memory.h"

#include <array>

struct model_t;
struct render_entity_t;
struct rtlight_t;

inline constexpr int MAX_SCENE_LIGHTS = 256;
inline constexpr int MAX_SCENE_LIGHTSTYLES = 256;

// A handle: copies share the storage, which belongs to the pool given to allocate().
struct render_scene_t {
    double time = 0;
    bool extra_update = false; // render_hooks.extra_update may be called
    render_entity_t* world_entity = nullptr;
    model_t* world_model = nullptr; // both are null in the menu's scene

    std::span<render_entity_t*> entity_slots; // empty: there is no scene to draw
    std::span<render_entity_t> temp_entities;
    rtlight_t* temp_lights = nullptr; // one for each slot of light_slots
    std::array<rtlight_t*, MAX_SCENE_LIGHTS> light_slots{};
    int entity_count = 0, temp_entity_count = 0, light_count = 0;

    std::array<uint16_t, MAX_SCENE_LIGHTSTYLES> lightstyle_values{}; // 256 is normal brightness
    std::array<float, MAX_SCENE_LIGHTSTYLES> rtlightstyle_values{};  // 1 is

    // Set by R_UpdateVariables.
    float ambient = 0;
    bool rt_world = false, rt_world_shadows = false;
    bool rt_dlight = false, rt_dlight_shadows = false;

    void allocate(mem_pool_t* pool, int entity_capacity, int temp_entity_capacity);
    void clear_lists() { entity_count = temp_entity_count = light_count = 0; }

    std::span<render_entity_t* const> entities() const { return entity_slots.first(entity_count); }
    std::span<rtlight_t* const> lights() const { return {light_slots.data(), static_cast<size_t>(light_count)}; }

    // False when the list is full.
    bool add_entity(render_entity_t& entity);
    bool add_light(rtlight_t& light);

    // A record for this frame alone, already in its list; null when there is no room. The entity has its defaults;
    // the light is for R_RTLight_Update to define.
    render_entity_t* add_temp_entity();
    rtlight_t* add_temp_light();
    // One of the records of add_temp_entity, which the next frame makes anew.
    bool is_temp_entity(const render_entity_t& entity) const;
};

enum render_scene_type_t { RST_CLIENT, RST_MENU };

// Puts that scene into r_refresh, and keeps the other one aside.
void R_SelectScene(render_scene_type_t type);
// Wherever it is at the moment.
render_scene_t& R_GetScene(render_scene_type_t type);
