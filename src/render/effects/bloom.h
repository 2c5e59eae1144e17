// The copy of the screen that post-processing reads, and the small blurred image that makes bright things glow.
// The passes work in a corner of the view, and draw over what is there.
#pragma once

#include "render/backend/viewport.h"

struct render_texture_t;

// A texture with a picture in its corner.
struct frame_copy_t {
    render_texture_t* texture = nullptr; // in r_renderer_texture_pool; null while nothing needs it
    std::array<vec2_t, 4> texcoords{};   // put the picture on screen_quad
};

// Sets the 2D state and the arrays for the two functions below, which cover the current viewport.
void R_BeginScreenQuads();
// With the current program.
void R_DrawScreenQuad();
// The picture times `color`; or just the colour, when there is no texture.
void R_DrawFrameCopy(const frame_copy_t& copy, const vec4_t& color);
// Makes what the current viewport shows the copy's picture.
void R_CopyViewport(const frame_copy_t& copy);

// Forgotten when the renderer stops.
struct bloom_state_t {
    frame_copy_t screen, bloom;
    bool hdr = false;           // the glow comes from a rendering of its own, not from the screen
    render_viewport_t viewport; // of the glow's picture
};

extern bloom_state_t r_bloom_state;

// Makes or frees the textures for this view. Only the GLSL path has any.
void R_Bloom_StartFrameIfShaders();

// These two start the glow's picture: from the screen's copy, or from a view that was rendered at its size.
void R_Bloom_CopyBloomTexture(float color_scale);
void R_Bloom_CopyHDRTexture();
// Keeps the bright parts of that picture, and blurs them.
void R_Bloom_MakeTexture();
