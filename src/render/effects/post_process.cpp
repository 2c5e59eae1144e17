/*
 * Blends the finished scene with motion blur, bloom, tint, saturation and gamma, and can render a
 * small, dim scene beforehand to make the bloom from. R_RenderHDRScene runs before the main scene
 * and R_BlendView after it; both go through r_bloom_state, whose screen copy also carries the
 * picture from one frame to the next for the motion blur. Without a screen copy only the tint is
 * blended. R_UpdateGammaTexture keeps the ramps ready that the final shader reads.
 */
#include "render/effects/post_process.h"

#include "core/math/random.h"
#include "core/scope.h"
#include "platform/gamma.h"
#include "platform/vid.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/cvars/effects.h"
#include "render/effects/bloom.h"
#include "render/effects/water.h"
#include "render/frame/frame.h"
#include "render/frame/render_state.h"
#include "render/frame/stereo.h"
#include "render/frame/time_report.h"
#include "render/frame/visibility.h"
#include "render/shaders/programs.h"
#include "render/textures/builtin.h"
#include "render/textures/lookup.h"
#include "render/water_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Less than one step of an 8-bit channel, so a weaker tint is not worth a pass.
constexpr float MIN_TINT_OPACITY = 1.0f / 256;

// Carried from frame to frame by MotionBlurOpacity.
float r_motion_blur_average_speed;
// The gamma_change_count for which r_tex_gammaramps was last built.
unsigned r_tex_gammaramps_serial;

bool WantsGammaRamps()
{
    return vid.glpath == GLPATH_20 && v_glslgamma && !gamma_is_identity;
}

// One of no number or without end would make every pixel none.
bool WantsSaturation()
{
    return r_glsl_saturation.value != 1 && std::isfinite(r_glsl_saturation.value);
}

void ClearView(const char* stage)
{
    R_ResetRenderState3D();
    R_ClearScreen(r_refresh.fog_enabled);
    R_TimeReport(stage);
}

// As for the scene's own brightness, a scale of no number would blacken the whole reduced scene, and one without end
// all that it meets with a colour of nought: the first counts as the usual scale, the second is the greatest.
float DimBrightness()
{
    constexpr float MOST = std::numeric_limits<float>::max();
    const float scale = std::isnan(r_bloom_colorscale.value) ? 1 : r_bloom_colorscale.value;
    // Dividing by the range makes room for bright light: with a colour scale of 1 and an
    // r_hdr_range of 4 the scene is drawn at 0.25, so a light of 4 arrives as 1 instead of being
    // cut off. The range counts as at least 1, which also keeps a 0 from dividing.
    return Clamp(r_refresh.view.color_scale * scale / Clamp(r_hdr_range.value, 1, 16), -MOST, MOST);
}

void RenderDimScene()
{
    render_view_t& view = r_refresh.view;
    // The scoped values put the view's size and brightness back when the function returns, so the
    // main scene finds them unchanged.
    const scoped_value_t width(view.width, r_bloom_state.viewport.width);
    const scoped_value_t height(view.height, r_bloom_state.viewport.height);
    const scoped_value_t brightness(view.color_scale, DimBrightness());

    ClearView("HDRclear");
    R_View_Update();
    R_TimeReport("visibility");
    if (r_hdr.integer >= 2)
        R_Water_RenderPlanes();
    R_RenderScene();
    // The main scene starts with no water planes left over from the small view.
    water_state.plane_count = 0;
    // Has to happen before the caller clears the view for the main scene.
    R_Bloom_CopyHDRTexture();
}

// How much of the last frame stays in this one.
float MotionBlurOpacity()
{
    const render_client_t& client = r_refresh.client;
    const auto frame_time = float(client.time - client.old_time);
    // The share by which the average moves towards the current speed: a frame of 0.01 s with
    // r_motionblur_vcoeff 0.05 moves it by a fifth. A longer frame moves it further, so the
    // smoothing hardly depends on the frame rate.
    const float reaction = Clamp(frame_time / std::max(r_motionblur_vcoeff.value, 0.001f), 0, 1);
    // The average feeds on itself, so an endless speed would never leave it again.
    const float speed = Clamp(Length(client.velocity), 0, 1e9f);
    r_motion_blur_average_speed = Lerp(r_motion_blur_average_speed, speed, reaction);

    // At least 1, so that equal or swapped limits don't divide by 0 or turn the scale round.
    const float speed_range = std::max(r_motionblur_vmax.value - r_motionblur_vmin.value, 1.0f);
    const float haste = Clamp((r_motion_blur_average_speed - r_motionblur_vmin.value) / speed_range, 0, 1);
    // Halfway between the speed limits, with r_motionblur_bmin 0.5 and r_motionblur 0.8, the first
    // part is 0.75 * 0.8 / 80 = 0.0075. Damage adds to it whatever the speed.
    const float persistence = Lerp(r_motionblur_bmin.value, 1.0f, haste) * r_motionblur.value / 80 +
                              client.damage / 1600 * r_damageblur.value;
    // A persistence of 0.0075 in a frame of 0.015 s gives 1 - exp(-0.5), about 0.39. Shorter
    // frames keep more of the last picture, so that a trail lasts about as long at any frame rate.
    const float opacity = 1 - std::exp(-persistence / std::max(frame_time, 0.0001f));

    // With a steady opacity, rounding would leave a ghost that never fades.
    const float jitter = Random_Float(1 - r_motionblur_randomize.value, 1 + r_motionblur_randomize.value);
    // A cap of no number would let through an opacity of none, which GL takes as it pleases.
    const float cap = std::isnan(r_motionblur_maxblur.value) ? 0 : r_motionblur_maxblur.value;
    return Clamp(opacity * jitter, 0, cap);
}

void BlendLastFrame()
{
    // Worked out even for an envmap, which then draws no blur, so that the average speed keeps up.
    r_refresh.motion_blur_alpha = MotionBlurOpacity();
    if (r_refresh.motion_blur_alpha <= 0 || r_refresh.envmap)
        return;
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The screen copy still holds the last frame here, because R_BlendView copies the new one only
    // afterwards.
    R_DrawFrameCopy(r_bloom_state.screen, {1, 1, 1, r_refresh.motion_blur_alpha});
}

void BlendTint()
{
    if (r_refresh.viewblend.w < MIN_TINT_OPACITY)
        return;
    R_BeginScreenQuads();
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_DrawFrameCopy({}, r_refresh.viewblend);
}

vec4_t UserVector(const cvar_t& var)
{
    // Numbers missing from the string stay 0: "1 2" gives 1, 2, 0, 0.
    vec4_t v{};
    std::sscanf(var.string.c_str(), "%f %f %f %f", &v.x, &v.y, &v.z, &v.w);
    return v;
}

vec2_t PixelSize(int width, int height)
{
    return {1 / float(width), 1 / float(height)};
}

void DrawFinalPicture()
{
    const frame_copy_t& screen = r_bloom_state.screen;
    const frame_copy_t& bloom = r_bloom_state.bloom;
    R_BeginScreenQuads();
    R_Mesh_TexCoordPointer(0, screen.texcoords.data());
    R_Mesh_TexCoordPointer(1, bloom.texcoords.data());

    // The bits must agree with what is bound below: without a bloom texture USEBLOOM is left out,
    // so the empty second sampler is not called for.
    R_Shader_SetPermutation(MODE_POSTPROCESS, R_PostProcessFeatures() | (bloom.texture ? USEBLOOM : 0) |
                                                  (r_refresh.viewblend.w > 0 ? USEVIEWTINT : 0));
    R_Shader_BindSampler(sampler_t::Texture_First, screen.texture);
    R_Shader_BindSampler(sampler_t::Texture_Second, bloom.texture);
    R_Shader_BindSampler(sampler_t::Texture_GammaRamps, r_tex_gammaramps);
    R_Shader_SetUniform(uniform_t::ViewTintColor, r_refresh.viewblend);
    // One texel of the screen copy, whose texture may differ in size from the window;
    // PixelToScreenTexCoord below goes by the window instead.
    R_Shader_SetUniform(uniform_t::PixelSize,
                        PixelSize(R_TextureWidth(screen.texture), R_TextureHeight(screen.texture)));
    R_Shader_SetUniform(uniform_t::UserVec1, UserVector(r_glsl_postprocess_uservec1));
    R_Shader_SetUniform(uniform_t::UserVec2, UserVector(r_glsl_postprocess_uservec2));
    R_Shader_SetUniform(uniform_t::UserVec3, UserVector(r_glsl_postprocess_uservec3));
    R_Shader_SetUniform(uniform_t::UserVec4, UserVector(r_glsl_postprocess_uservec4));
    R_Shader_SetUniform(uniform_t::Saturation, r_glsl_saturation.value);
    R_Shader_SetUniform(uniform_t::PixelToScreenTexCoord, PixelSize(vid.width, vid.height));
    R_DrawScreenQuad();
}

} // namespace

bool R_WantsMotionBlur()
{
    return !R_Stereo_Active() && (r_motionblur.value > 0 || r_damageblur.value > 0);
}

uint32_t R_PostProcessFeatures()
{
    return (WantsGammaRamps() ? USEGAMMARAMPS : 0) | (r_glsl_postprocess ? USEPOSTPROCESSING : 0) |
           (!R_Stereo_ColorMasking() && WantsSaturation() ? USESATURATION : 0);
}

void R_RenderHDRScene()
{
    RenderDimScene();
    R_Bloom_MakeTexture();
    // By now the view has its full size and brightness again, so this clears for the main scene
    // and removes the dim one.
    ClearView("viewclear");
}

void R_BlendView()
{
    if (!r_bloom_state.screen.texture)
        return BlendTint();

    if (r_bloom_blur.value < 1)
        Cvar_Correct(r_bloom_blur, "1");
    R_BeginScreenQuads();
    if (R_WantsMotionBlur())
        BlendLastFrame();
    // Copied after the last frame has been blended in, so the copy holds the blurred picture. It
    // serves the final pass now and the next frame's blur later, which is how trails build up over
    // several frames.
    R_CopyViewport(r_bloom_state.screen);

    // With hdr the bloom was already made from the dim scene, in R_RenderHDRScene; otherwise it is
    // made from the screen.
    if (r_bloom_state.bloom.texture && !r_bloom_state.hdr) {
        R_Bloom_CopyBloomTexture(r_bloom_colorscale.value);
        R_Bloom_MakeTexture();
    }
    DrawFinalPicture();
}

void R_UpdateGammaTexture()
{
    // While the ramps are unused the serial stays behind, so a gamma change in that time is caught
    // up when they are wanted again. A missing texture is built whatever the serial says.
    if (!WantsGammaRamps() || (r_tex_gammaramps && r_tex_gammaramps_serial == gamma_change_count))
        return;
    r_tex_gammaramps_serial = gamma_change_count;

    const gamma_ramps_t ramps = VID_BuildGammaTables();
    lookup_row_t texels;
    for (size_t i = 0; i < texels.size(); i++) {
        // Brings a 16-bit level down to a byte: 65535 becomes 255, and 32768 gives 127.502,
        // rounded to 128.
        const auto level = [&](int channel) { return RoundToInt<uint8_t>(ramps[channel][i] * 255.0 / 65535); };
        texels[i] = {.b = level(2), .g = level(1), .r = level(0), .a = 0};
    }
    R_SetLookupTexture(r_tex_gammaramps, "gammaramps", texels);
}
