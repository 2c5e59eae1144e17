// The steps that one light goes through, for the lighting's own use: compiled once, then prepared and drawn each scene.
#pragma once

#include "core/bytes.h"
#include "lighting/rtlight.h"

struct model_t;

// The square of a colour's length, below which it is not worth drawing.
inline constexpr float NEGLIGIBLE_LIGHT = 1.0f / 1048576;

// What a light reaches of the scene's world. All empty without one.
struct light_reach_t {
    box_t bounds{};
    std::span<const int> leafs = {}, surfaces = {};
    bytes_t leaf_bits = {}, shadow_triangle_bits = {}, light_triangle_bits = {};
};

// Lasts until the next call. Leafs behind any of the planes are left out.
light_reach_t R_RTLight_FindReach(const rtlight_t& light, std::span<const plane_t> planes);

// Whether its shadows are drawn in this scene. Only then may nearer walls hide what it reaches.
bool R_Shadow_LightCastsShadows(const rtlight_t& light);

// Stores that, and the world's shadows for the method in force.
void R_RTLight_Compile(rtlight_t& light);
void R_RTLight_Uncompile(rtlight_t& light);

// Sets currentcolor.
void R_Shadow_UpdateLightColor(rtlight_t& light);
// Fills this frame's fields. `drawn` says whether the light shows at all.
void R_Shadow_PrepareLight(rtlight_t& light);
// Between R_Shadow_RenderMode_Begin and End.
void R_Shadow_DrawLight(const rtlight_t& light);
// r_showshadowvolumes and r_showlighting alone, over the finished scene; R_Shadow_DrawLight leaves them out under
// deferred lighting.
void R_Shadow_DrawLightDebugViews(const rtlight_t& light);

// For when the module stops.
void R_RTLight_FreeReachArrays();
void R_Shadow_FreeEntityLists();
void R_Shadow_FreeSideMasks();
void R_Shadow_FreeCoronaQueries();
