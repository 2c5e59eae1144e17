// The GL state of each pass of a real-time light. Between Begin and End, any pass may follow any other.
#pragma once

#include "render/backend/viewport.h"

struct rtlight_t;

enum rendermode_t {
    RENDERMODE_NONE,
    RENDERMODE_ZPASS_STENCIL, // with one stencil operation for both faces, a volume is drawn twice
    RENDERMODE_ZPASS_SEPARATESTENCIL,
    RENDERMODE_ZPASS_STENCILTWOSIDE,
    RENDERMODE_ZFAIL_STENCIL,
    RENDERMODE_ZFAIL_SEPARATESTENCIL,
    RENDERMODE_ZFAIL_STENCILTWOSIDE,
    RENDERMODE_LIGHT_VERTEX, // what the attenuation textures leave of the falloff is in the vertex colours
    RENDERMODE_LIGHT_VERTEX2DATTEN,
    RENDERMODE_LIGHT_VERTEX2D1DATTEN,
    RENDERMODE_LIGHT_VERTEX3DATTEN,
    RENDERMODE_LIGHT_GLSL,
    RENDERMODE_VISIBLEVOLUMES,
    RENDERMODE_VISIBLELIGHTING,
    RENDERMODE_SHADOWMAP2D,
    RENDERMODE_SHADOWMAPRECTANGLE,
    RENDERMODE_SHADOWMAPCUBESIDE,
};

extern rendermode_t r_shadow_rendermode;
// The current light is drawn within this. Begin makes it the whole view.
extern window_rect_t r_shadow_lightscissor;

// Where a lighting pass finds its shadows.
enum class shadow_test_t { none, stencil, shadow_map };

// Switches off the cvars that ask for what the driver lacks.
void R_Shadow_ValidateCvars();

void R_Shadow_RenderMode_Begin();
void R_Shadow_SetCurrentLight(const rtlight_t* light);
void R_Shadow_RenderMode_End();

// Narrows r_shadow_lightscissor to a box of the world. True when that covers no pixel.
bool R_Shadow_ScissorForBox(const box_t& box);

// The neutral state from which every pass starts.
void R_Shadow_RenderMode_Reset();

// Within the scissor, to "lit".
void R_Shadow_ClearStencil();
void R_Shadow_RenderMode_StencilShadowVolumes(bool zpass = false);
// Passes only what the volumes left lit, or only what they did not.
void R_Shadow_EnableStencilTest(bool lit);

// One side of the current light's map, of `size` pixels. The sides in `clear_mask` must come in order. False when
// the map could not be made, or its near clip leaves it no depth.
bool R_Shadow_RenderMode_ShadowMap(int side, int clear_mask, int size);
// Gives the view the cull faces of a camera of the lighting's own, until the next pass.
void R_Shadow_SetMirroredCulling(bool mirrored);

// Opaque surfaces are lit where they already stand in the depth buffer.
void R_Shadow_RenderMode_Lighting(shadow_test_t shadows, bool transparent = false);
// Adds the current light to the buffers of deferred lighting.
void R_Shadow_RenderMode_DrawDeferredLight(shadow_test_t shadows);

// For r_showshadowvolumes and r_showlighting.
void R_Shadow_RenderMode_VisibleShadowVolumes();
void R_Shadow_RenderMode_VisibleLighting();

// For the light of negative colours: until the scope ends, what is drawn is taken from the picture.
class [[nodiscard]] signed_light_t {
public:
    explicit signed_light_t(const vec3_t& color);
    ~signed_light_t();
    signed_light_t(const signed_light_t&) = delete;
    signed_light_t& operator=(const signed_light_t&) = delete;

    const bool subtracts;
    const vec3_t color; // to draw with
};
