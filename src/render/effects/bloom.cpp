/*
 * Keeps a copy of the frame and a smaller glow picture in textures, and turns the latter into
 * bloom. Preparing a frame fits both textures and the glow's viewport to the settings; then the
 * glow is filled, either from the screen copy or straight from the frame buffer, and processed.
 * Passes sample the glow texture, draw into a corner of the frame buffer and copy that corner
 * back, so they overwrite what was there. Everything is shared through r_bloom_state, so the order
 * of prepare, fill and process matters.
 */
#include "render/effects/bloom.h"

#include "platform/vid.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/effects.h"
#include "render/effects/post_process.h"
#include "render/frame/render_state.h"
#include "render/gl_main.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"

#include <algorithm>
#include <cmath>

bloom_state_t r_bloom_state;

namespace {

constexpr int MIN_RESOLUTION = 4;
constexpr int MAX_BLUR = 512;
constexpr float MAX_COLOR_EXPONENT = 32;
// The picture's width at which r_bloom_blur counts pixels.
constexpr int BLUR_REFERENCE_WIDTH = 320;

struct size2_t {
    int width = 0, height = 0;
};

bool WantsGlow()
{
    return r_bloom || r_hdr;
}

// One unusable value turns off all four effects, as does a view larger than the largest texture.
// With none of them wanted, bad values are left alone.
void RefuseUnusableSettings()
{
    if (!WantsGlow() && !R_WantsMotionBlur())
        return;
    const render_view_t& view = r_refresh.view;
    const bool view_fits = unsigned(std::max(view.width, view.height)) <= vid.max_tex_2d;
    // Each pointer stays null while its setting is usable, so the two together tell which one is
    // the cause. The blur is usable from 1 up to but not including 512.
    const cvar_t* resolution = r_bloom_resolution.integer < MIN_RESOLUTION ? &r_bloom_resolution : nullptr;
    const cvar_t* blur = r_bloom_blur.value >= 1 && r_bloom_blur.value < MAX_BLUR ? nullptr : &r_bloom_blur;
    if (view_fits && !resolution && !blur)
        return;
    // Off because of a setting that a server made, they are off as the server's: config.cfg keeps the player's choice.
    for (cvar_t* effect : {&r_hdr, &r_bloom, &r_motionblur, &r_damageblur})
        Cvar_SetValueBecause(*effect, 0, {resolution, blur});
}

// Of the same shape as `whole`, and no wider than it: the glow is drawn in the view's corner of the window, and in a
// view taller than wide a width held only below the height would reach past the window's edge.
size2_t GlowSize(size2_t whole, size2_t limit)
{
    const int width = Clamp(r_bloom_resolution.integer, 1, std::min(whole.width, whole.height));
    // A resolution of 320 in a 1280 by 720 window gives 320 by 180. The lower bound matters for
    // very flat shapes, where the division would give 0.
    const int height = Clamp(width * whole.height / whole.width, 1, whole.height);
    return {std::min(width, limit.width), std::min(height, limit.height)};
}

size2_t PowersOfTwo(size2_t size)
{
    return {int(Math_CeilPowerOf2(size.width)), int(Math_CeilPowerOf2(size.height))};
}

// A size of 0 leaves none.
void FitTexture(frame_copy_t& copy, const char* name, size2_t size, int filter)
{
    if (R_TextureWidth(copy.texture) == size.width && R_TextureHeight(copy.texture) == size.height)
        return;
    // The pointer is cleared before anything is loaded, so a size of 0 leaves it null, which the
    // frame setup tests to see whether there is a picture.
    R_PurgeTexture(std::exchange(copy.texture, nullptr));
    if (size.width > 0)
        copy.texture = R_LoadTexture2D(r_renderer_texture_pool, name, size.width, size.height, {},
                                       PIXELTYPE_COLORBUFFER, TEXFLAG_CLAMP | filter);
}

void PlacePicture(frame_copy_t& copy, size2_t size)
{
    // The picture may fill only part of its texture: 800 pixels in a texture 1024 wide end at
    // 0.78125.
    const float u = float(size.width) / float(R_TextureWidth(copy.texture));
    const float v = float(size.height) / float(R_TextureHeight(copy.texture));
    copy.texcoords = {{{0, v}, {u, v}, {u, 0}, {0, 0}}};
}

void R_Bloom_PrepareFrame()
{
    // This comes first because it may zero the very settings that decide below which textures
    // exist.
    RefuseUnusableSettings();

    const render_view_t& view = r_refresh.view;
    const size2_t view_size{view.width, view.height}, window_size{vid.width, vid.height};
    size2_t screen_texture_size = view_size;
    size2_t bloom_texture_size = GlowSize(window_size, {int(vid.max_tex_2d), int(vid.max_tex_2d)});
    if (!vid.caps.arb_texture_non_power_of_two) {
        // Taken from the window rather than the view, so a change of view size needs no new
        // texture: 1280 by 720 becomes 2048 by 1024.
        screen_texture_size = PowersOfTwo(window_size);
        bloom_texture_size = PowersOfTwo(bloom_texture_size);
    }

    bloom_state_t& state = r_bloom_state;
    const bool wants_screen = WantsGlow() || R_WantsMotionBlur() || R_PostProcessFeatures() != 0;
    FitTexture(state.screen, "screen", wants_screen ? screen_texture_size : size2_t{}, TEXFLAG_FORCENEAREST);
    FitTexture(state.bloom, "bloom", WantsGlow() ? bloom_texture_size : size2_t{}, TEXFLAG_FORCELINEAR);
    if (state.screen.texture)
        PlacePicture(state.screen, view_size);
    state.hdr = r_hdr && state.bloom.texture;
    if (!state.bloom.texture)
        return;

    // The glow follows the view but is held to the texture made above, so that copying it back
    // stays inside.
    const size2_t glow = GlowSize(view_size, bloom_texture_size);
    PlacePicture(state.bloom, glow);
    // The y is turned over to count from the bottom: with a window 720 high, a view.y of 0 and a
    // glow of 180, it is 540.
    const window_rect_t corner{view.x, vid.height - view.y - glow.height, glow.width, glow.height};
    state.viewport = R_Viewport_InitOrtho(identity_matrix, corner, {0, 0, 1, 1, -10, 100});
}

void BeginPass()
{
    r_refresh.stats.bloom++;
    R_BeginScreenQuads();
    R_SetViewport(r_bloom_state.viewport);
}

void DrawGrey(const frame_copy_t& source, float brightness)
{
    R_DrawFrameCopy(source, {brightness, brightness, brightness, 1});
}

// A later pass samples the texture, not the frame buffer, so a pass that skips this is lost to the
// next one.
void KeepResult()
{
    R_CopyViewport(r_bloom_state.bloom);
}

// Each pass squares the picture, and dims it for what the exponent lacks of a power of two.
void ApplyColorExponent()
{
    const float exponent = r_bloom_colorexponent.value;
    // This blend gives twice the product of source and destination, so at full brightness a value
    // of 0.5 stays 0.5. It needs the same picture in the frame buffer as in the texture.
    GL_BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    // An exponent of 3 takes two passes, at brightness 1 and then 0.75; one of 1 or less takes
    // none.
    for (float reached = 1; reached < std::min(exponent, MAX_COLOR_EXPONENT);) {
        reached *= 2;
        DrawGrey(r_bloom_state.bloom, Clamp(exponent / reached, 0, 1));
        KeepResult();
    }
}

// `step` is one pixel along the blur, in texture coordinates.
void BlurAlong(vec2_t step, int range, float center_weight)
{
    GL_BlendFunc(GL_ONE, GL_ZERO);
    for (int tap = -range; tap <= range; tap++) {
        // The outermost taps weigh nothing, but the first clears the picture.
        const float offset = range > 0 ? float(tap) / float(range) : 0;
        // A copy for each tap keeps the shifts from adding up and leaves the shared coordinates as
        // they are.
        frame_copy_t shifted = r_bloom_state.bloom;
        for (vec2_t& corner : shifted.texcoords)
            corner = corner + step * float(tap);
        // The weight falls off as a parabola: for a range of 4, a tap 2 pixels out counts 0.75 of
        // the centre.
        DrawGrey(shifted, center_weight * (1 - offset * offset));
        GL_BlendFunc(GL_ONE, GL_ONE);
    }
    KeepResult();
}

void Blur()
{
    // A blur of 4 on a viewport 640 wide reaches 8 pixels each way. On a narrow one it can come to
    // 0, and then a single tap only applies the gain.
    const int range = r_bloom_blur.integer * r_bloom_state.viewport.width / BLUR_REFERENCE_WIDTH;
    const float gain = r_bloom_brighten.value * (r_bloom_state.hdr ? r_hdr_range.value : 1);
    const int boost = range > 0 ? 3 * range / (2 * range - 1) : 1;
    // Both passes multiply by this weight, so each takes the square root of the gain. A negative
    // gain counts as 0.
    const float center_weight = std::sqrt(std::max(0.0f, gain)) * float(boost) / float(2 * range + 1);

    const render_texture_t* texture = r_bloom_state.bloom.texture;
    BlurAlong({0, 1 / float(R_TextureHeight(texture))}, range, center_weight);
    // Works on the result of the vertical pass, which spreads the blur over both directions with
    // far fewer draws than a square of taps.
    BlurAlong({1 / float(R_TextureWidth(texture)), 0}, range, center_weight);
}

// The frame buffer still holds the blurred picture.
void SubtractColor(float amount)
{
    GL_BlendFunc(GL_ONE, GL_ONE);
    glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
    DrawGrey({}, amount);
    // The equation is global GL state, so later blending would subtract too if it were not put
    // back.
    glBlendEquationEXT(GL_FUNC_ADD_EXT);
    GL_CheckError();
    KeepResult();
}

int ViewportPixels()
{
    return R_Viewport_Get().width * R_Viewport_Get().height;
}

} // namespace

void R_BeginScreenQuads()
{
    R_ResetRenderState2D();
    R_Mesh_VertexPointer(screen_quad);
    // With no colour array, the single colour set before each draw holds for the whole quad.
    R_Mesh_ColorPointer(nullptr);
}

void R_DrawScreenQuad()
{
    R_Mesh_DrawQuads();
    r_refresh.stats.bloom_drawpixels += ViewportPixels();
}

// A copy without a texture gets no coordinates either; the colour subtraction draws its flat grey
// this way.
void R_DrawFrameCopy(const frame_copy_t& copy, const vec4_t& color)
{
    GL_Color(color);
    R_SetupShader_GenericSingleTexture(copy.texture);
    R_Mesh_TexCoordPointer(0, copy.texture ? copy.texcoords.data() : nullptr);
    R_DrawScreenQuad();
}

// Takes whatever viewport is set at the time and writes from the texture's origin, where the
// stored coordinates expect the picture.
void R_CopyViewport(const frame_copy_t& copy)
{
    const render_viewport_t& viewport = R_Viewport_Get();
    R_Mesh_CopyToTexture(copy.texture, 0, 0, viewport.x, viewport.y, viewport.width, viewport.height);
    r_refresh.stats.bloom_copypixels += ViewportPixels();
}

void R_Bloom_StartFrameIfShaders()
{
    if (vid.glpath == GLPATH_20)
        R_Bloom_PrepareFrame();
}

// Drawing the whole screen picture into the small viewport shrinks it, so the screen copy must
// already hold the frame.
void R_Bloom_CopyBloomTexture(float color_scale)
{
    BeginPass();
    DrawGrey(r_bloom_state.screen, color_scale);
    KeepResult();
}

// Sets no viewport of its own: the one in force when it is called is what gets copied.
void R_Bloom_CopyHDRTexture()
{
    R_ResetRenderState2D();
    KeepResult();
}

void R_Bloom_MakeTexture()
{
    BeginPass();
    // The exponent must come before the blur, as it multiplies with the unblurred picture that
    // filling the glow left in the frame buffer.
    ApplyColorExponent();
    Blur();
    if (r_bloom_colorsubtract.value > 0 && vid.caps.ext_blend_subtract)
        SubtractColor(r_bloom_colorsubtract.value);
}
