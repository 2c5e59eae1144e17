#include "render/frame/frame.h"

#include "lighting/cvars.h"
#include "lighting/lighting.h"
#include "models/model.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/effects/bloom.h"
#include "render/effects/fog.h"
#include "render/effects/post_process.h"
#include "render/effects/water.h"
#include "render/frame/render_state.h"
#include "render/frame/time_report.h"
#include "render/frame/visibility.h"
#include "render/hooks.h"
#include "render/surfaces/anim_cache.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/frame_data.h"
#include "render/textures/texture.h"
#include "render/water_state.h"
#include "render/world/world.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double MIN_NEAR_CLIP = 0.001;

double NumberOrNought(float value)
{
    return value == value ? value : 0;
}

// The near clip is held below the far clip, and every view uses it, even one without a far plane: the far clip stays
// beyond the nearest near clip, so that the near clip is never behind the eye nor a setting of no number.
void UpdateClipDistances()
{
    const model_t* world = r_refresh.scene.world_model;
    const double far_clip = NumberOrNought(r_farclip_base.value) +
                            (world ? 2.0 * world->radius * NumberOrNought(r_farclip_world.value) : 0);
    r_refresh.far_clip = std::max(MIN_NEAR_CLIP + 1, far_clip);
    r_refresh.near_clip = std::max(MIN_NEAR_CLIP, std::min<double>(r_nearclip.value, r_refresh.far_clip - 1));
}

void UpdatePolygonOffsets()
{
    if (r_shadow_frontsidecasting.integer > 1)
        Cvar_Correct(r_shadow_frontsidecasting, "1");
    const float direction = r_shadow_frontsidecasting ? 1 : -1;
    r_refresh.polygon_factor = r_refresh.polygon_offset = 0;
    r_refresh.shadow_polygon_factor = direction * r_shadow_polygonfactor.value;
    r_refresh.shadow_polygon_offset = direction * r_shadow_polygonoffset.value;
}

void UpdateLightSwitches()
{
    render_scene_t& scene = r_refresh.scene;
    const bool lit = !r_showsurfaces;
    // A setting of no number adds no light: on the shader path it would blacken every surface.
    scene.ambient = std::isnan(r_ambient.value) ? 0 : r_ambient.value / 64;
    scene.rt_world = lit && r_shadow_realtime_world;
    scene.rt_world_shadows = lit && r_shadow_realtime_world_shadows && vid.stencil;
    scene.rt_dlight = lit && (r_shadow_realtime_world || r_shadow_realtime_dlight) && !gl_flashblend && r_dynamic;
    scene.rt_dlight_shadows = scene.rt_dlight && r_shadow_realtime_dlight_shadows && vid.stencil;
    r_refresh.lightmap_intensity = !lit ? 0 : scene.rt_world ? r_shadow_realtime_world_lightmaps.value : 1;
}

void ForgetLastView()
{
    r_texture_frame++;
    r_batch.entity = nullptr;
    if (!r_drawentities)
        r_refresh.scene.entity_count = 0;
    R_AnimCache_Clear();
    R_FrameData_BeginFrame();
}

// Takes the camera and the world's visibility from the view before it.
void RenderOverlay()
{
    R_View_UpdateOverlay();
    R_ResetRenderState3D();
    GL_Clear(GL_DEPTH_BUFFER_BIT);
    R_TimeReport("depthclear");

    r_refresh.view.debug_visible = false;
    water_state.enabled = false;
    water_state.plane_count = 0;
    R_RenderScene();
}

void SetUpView()
{
    render_view_t& view = r_refresh.view;
    // A brightness of no number would blacken the whole view; it counts as the usual one. One without end would
    // blacken all that it meets with a colour of nought, most of the view; it is held within the finite numbers.
    constexpr float MOST = std::numeric_limits<float>::max();
    const float brightness = r_hdr_scenebrightness.value;
    view.color_scale = std::isnan(brightness) ? 1 : Clamp(brightness, -MOST, MOST);
    R_View_UpdateVectors();
    R_Shadow_EditLights_Frame();
    R_Bloom_StartFrameIfShaders();
    R_Water_PrepareFrame();
    GL_CheckError();
    R_TimeReport("viewsetup");

    R_ResetRenderState3D();
    if (std::exchange(view.clear_first, true) || r_refresh.fog_enabled) {
        R_ClearScreen(r_refresh.fog_enabled);
        R_TimeReport("viewclear");
    }
}

void RenderMainView()
{
    SetUpView();
    r_refresh.view.debug_visible = true;
    if (r_bloom_state.hdr) {
        R_RenderHDRScene();
        r_texture_frame++;
    }

    R_View_Update();
    R_TimeReport("visibility");
    R_Water_RenderPlanes();
    R_RenderScene();
    water_state.plane_count = 0;

    R_BlendView();
    R_TimeReport("blendview");
}

} // namespace

void R_UpdateVariables()
{
    R_Textures_Frame();
    UpdateClipDistances();
    UpdatePolygonOffsets();
    UpdateLightSwitches();
    R_Fog_UpdateVariables();
    R_UpdateGammaTexture();
}

void R_RenderView()
{
    R_TimeReport("start");
    ForgetLastView();

    const render_view_t& view = r_refresh.view;
    if (r_refresh.scene.entity_slots.empty() || view.width <= 0 || view.height <= 0 || !r_renderview)
        return;
    if (view.overlay)
        RenderOverlay();
    else
        RenderMainView();

    GL_Scissor(0, 0, vid.width, vid.height);
    GL_ScissorTest(false);
    GL_CheckError();
}

void R_ExtraUpdate()
{
    if (r_refresh.scene.extra_update)
        render_hooks.extra_update();
}
