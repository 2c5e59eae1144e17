/*
 * Keeps the list of world lights and the selection within it. A light is allocated first and then
 * defined, which copies its properties, brings them into range and updates the rtlight_t that the
 * renderer is given. Removing and clearing share one path, so that the selection and the compiled
 * data go with the light. Visitors get only lights whose flags fit the scene's current mode.
 */
#include "lighting/world/world_lights.h"

#include "core/console.h"
#include "lighting/cvars.h"
#include "lighting/lights.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

mem_expandablearray_t<dlight_t> r_shadow_worldlights;
// Points at an entry of the list, so a light has to be freed through R_Shadow_RemoveWorldLight, or
// this would be left pointing at a freed entry.
dlight_t* r_shadow_selectedlight;

namespace {

// In [0, 360). Worked out exactly, as a float's remainder is: a tiny negative angle would round up to 360, and a vast
// one lose every digit of its turn.
float AngleOfTurn(float degrees)
{
    const double turn = std::fmod(static_cast<double>(degrees), 360.0);
    // -90 becomes 270, and 725 becomes 5.
    const auto angle = static_cast<float>(turn < 0 ? turn + 360 : turn);
    // -0.000001 becomes 359.999999 as a double, which rounds to 360 as a float and so gives 0. The
    // test is also false for NaN, which is what an infinite angle leaves, and that gives 0 too.
    return angle < 360 ? angle : 0;
}

} // namespace

dlight_t& R_Shadow_AllocWorldLight()
{
    return r_shadow_worldlights.alloc();
}

void R_Shadow_NewWorldLight(dlight_t& light, const world_light_t& definition)
{
    // The cast limits the assignment to the shared properties; origin, angles and radius lie
    // outside them and are set one by one below.
    static_cast<light_properties_t&>(light) = definition;
    if (light.style < 0 || light.style >= MAX_SCENE_LIGHTSTYLES) {
        Con_Printf("R_Shadow_NewWorldLight: invalid light style number %i, must be >= 0 and < %i\n", light.style,
                   MAX_SCENE_LIGHTSTYLES);
        light.style = 0;
    }
    light.origin = definition.origin;
    for (int axis = 0; axis < 3; axis++)
        light.angles[axis] = AngleOfTurn(definition.angles[axis]);
    light.radius = std::max(definition.radius, 0.0f);

    const float reach = R_RTLight_HeldRadius(light.radius);
    // Has to come after the corrections above, since the matrix is built from the wrapped angles
    // and the clamped radius. Its scale is the held radius, while light.radius keeps the defined
    // one.
    R_RTLight_Update(light.rtlight, true, Matrix4x4_CreateFromOriginAnglesScale(light.origin, light.angles, reach),
                     light);
}

void R_Shadow_RemoveWorldLight(dlight_t& light)
{
    // Deselecting comes first because it writes to the light's selected mark, which must happen
    // before the entry is freed.
    if (r_shadow_selectedlight == &light)
        R_Shadow_SelectLight(nullptr);
    R_RTLight_Uncompile(light.rtlight);
    r_shadow_worldlights.free(light);
}

void R_Shadow_ClearWorldLights()
{
    // Frees the entry that the loop stands on, and so depends on the list allowing that during a
    // walk.
    for (dlight_t& light : r_shadow_worldlights)
        R_Shadow_RemoveWorldLight(light);
}

void R_Shadow_UncompileWorldLights()
{
    for (dlight_t& light : r_shadow_worldlights)
        R_RTLight_Uncompile(light.rtlight);
}

void R_Shadow_SelectLight(dlight_t* light)
{
    // The old mark is cleared before the new one is set, so that selecting the same light again
    // leaves it marked.
    if (r_shadow_selectedlight)
        r_shadow_selectedlight->selected = false;
    r_shadow_selectedlight = light;
    if (light)
        light->selected = true;
}

const rtlight_t* R_Shadow_GetWorldLightInfo(size_t index)
{
    const dlight_t* light = r_shadow_worldlights.at(index);
    return light ? &light->rtlight : nullptr;
}

int R_Shadow_ModeFlag()
{
    return r_refresh.scene.rt_world ? LIGHTFLAG_REALTIMEMODE : LIGHTFLAG_NORMALMODE;
}

void R_Shadow_ForEachActiveWorldLight(function_ref_t<void(rtlight_t&)> visit)
{
    if (!r_refresh.scene.world_model)
        return;
    const auto visit_if_active = [&](dlight_t* light) {
        if (light && (light->flags & R_Shadow_ModeFlag()))
            visit(light->rtlight);
    };
    // The chosen light still has to pass the flag test, so it is not visited in a mode it lacks. A
    // number not in use visits nothing.
    if (r_shadow_debuglight.integer >= 0) {
        visit_if_active(r_shadow_worldlights.at(r_shadow_debuglight.integer));
        return;
    }
    for (dlight_t& light : r_shadow_worldlights)
        visit_if_active(&light);
}
