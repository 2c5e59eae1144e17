// The lights of a scene, taken together.
#include "lighting/cvars.h"
#include "lighting/lighting.h"
#include "lighting/lights.h"
#include "lighting/passes/deferred.h"
#include "lighting/passes/render_mode.h"
#include "lighting/shadows/shadow_maps.h"
#include "lighting/world/editor.h"
#include "lighting/world/world_lights.h"
#include "render/cvars/debug.h"
#include "render/cvars/shading.h"
#include "render/hooks.h"
#include "render/refresh.h"

namespace {

// Visits the active world lights first, then the scene's own lights, which are left out unless
// rt_dlight is set. Preparing and drawing both go through here, so a light is drawn only if its
// kind was also prepared.
void ForEachLight(function_ref_t<void(rtlight_t&)> visit)
{
    R_Shadow_ForEachActiveWorldLight(visit);
    if (r_refresh.scene.rt_dlight) {
        for (rtlight_t* light : r_refresh.scene.lights())
            visit(*light);
    }
}

} // namespace

void R_PrepareRTLights()
{
    R_Shadow_ChooseShadowMode();
    R_Shadow_UpdateDeferred();
    // Cleared before the lights are prepared, so that no shadow map of the scene before is carried
    // over.
    r_shading.shadow_map = {};

    ForEachLight(R_Shadow_PrepareLight);
    // They are shown as coronas alone.
    if (!r_refresh.scene.rt_dlight && gl_flashblend) {
        for (rtlight_t* light : r_refresh.scene.lights())
            R_Shadow_UpdateLightColor(*light);
    }
    R_Shadow_EditLights_QueueSprites();
}

void R_Shadow_DrawLights()
{
    R_Shadow_RenderMode_Begin();
    ForEachLight(R_Shadow_DrawLight);
    R_Shadow_RenderMode_End();
}

void R_Shadow_DrawDeferredDebugViews()
{
    if (!r_refresh.view.debug_visible || !(r_showshadowvolumes || r_showlighting))
        return;
    R_Shadow_RenderMode_Begin();
    ForEachLight(R_Shadow_DrawLightDebugViews);
    R_Shadow_RenderMode_End();
}

light_sample_t R_LightPoint(const vec3_t& point, bool dynamic)
{
    const model_t* world = r_refresh.scene.world_model;
    // Full white is the answer under r_fullbright, without a world, or for a world that has no
    // light_point.
    light_sample_t sample{.ambient = vec3_t::all(1)};
    if (!r_fullbright && world && world->ops.light_point) {
        sample = world->ops.light_point(*world, point);
        sample.ambient += vec3_t::all(r_refresh.scene.ambient);
    }
    if (!dynamic)
        return sample;

    for (const rtlight_t* light : r_refresh.scene.lights()) {
        // In the light's space its radius is 1, so half a radius away the share is 1 - 0.25 =
        // 0.75. This is an estimate, not the falloff of R_Shadow_Attenuation.
        const float share = 1 - LengthSquared(Matrix4x4_Transform(light->worldtolight, point));
        // The trace runs only for lights in range; a fraction of 1 means nothing stands between.
        if (share > 0 && render_hooks.trace_line(point, light->origin).fraction == 1)
            sample.ambient += light->currentcolor * share;
    }
    return sample;
}
