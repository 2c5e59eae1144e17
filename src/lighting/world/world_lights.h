// The level's own real-time lights. A light's number is its place in the list, and is reused once it is removed.
#pragma once

#include "core/expandable_array.h"
#include "core/function_ref.h"
#include "lighting/rtlight.h"

// All that defines one; by default, what the editor spawns.
struct world_light_t : light_properties_t {
    vec3_t origin{}, angles{};
    float radius = 200;

    world_light_t()
    {
        style = 0;
        flags = LIGHTFLAG_REALTIMEMODE;
    }
    explicit world_light_t(const dlight_t& light)
        : light_properties_t(light), origin(light.origin), angles(light.angles), radius(light.radius)
    {
    }
};

extern mem_expandablearray_t<dlight_t> r_shadow_worldlights;
extern dlight_t* r_shadow_selectedlight;

dlight_t& R_Shadow_AllocWorldLight();
// Defines the light anew, with its angles, radius and style brought into range.
void R_Shadow_NewWorldLight(dlight_t& light, const world_light_t& definition);
void R_Shadow_RemoveWorldLight(dlight_t& light);
void R_Shadow_ClearWorldLights();
void R_Shadow_UncompileWorldLights();

// Null for none.
void R_Shadow_SelectLight(dlight_t* light);

// The light as it is drawn; null for a number that is not in use.
const rtlight_t* R_Shadow_GetWorldLightInfo(size_t index);

// The LIGHTFLAG that a light needs in the current scene.
int R_Shadow_ModeFlag();
// Those that have it, or r_shadow_debuglight alone. A scene without a world has none.
void R_Shadow_ForEachActiveWorldLight(function_ref_t<void(rtlight_t&)> visit);
