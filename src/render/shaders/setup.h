// Before each draw: chooses the program, or the combiners, and gives it its textures and values.
#pragma once

#include "core/math/vector.h"
#include "platform/gl.h"

struct render_texture_t;
struct rtlight_t;

// The vertex colour times `first`, then combined with `second` by GL_MODULATE, GL_ADD or GL_DECAL. Either may be
// null. Their coordinates are on units 0 and 1. GL 1.1 has no second texture, and only GL 1.3 applies the scale.
void R_SetupShader_Generic(render_texture_t* first, render_texture_t* second = nullptr,
                           GLenum texture_mode = GL_MODULATE, int rgb_scale = 1);
void R_SetupShader_GenericSingleTexture(render_texture_t* texture);
void R_SetupShader_DepthOrShadow();
void R_SetupShader_ShowDepth();

enum shader_pass_t {
    SHADERPASS_BASE,
    SHADERPASS_BACKGROUND,  // what is seen in a water plane, under the surface's own texture
    SHADERPASS_LIGHTSOURCE, // adds r_batch.rtlight
    SHADERPASS_DEFERREDGEOMETRY,
};

struct light_scales_t {
    float ambient = 1, diffuse = 1, specular = 0;
};

// For the prepared r_batch. Also sets every array but the positions, the alpha test and the blend function. The
// lightmap, deluxemap and water samplers get blanks, for the caller to replace surface by surface; with
// `lightmaps_per_draw` the caller binds the lightmap and deluxemap itself before every draw, and they get none.
void R_SetupShader_Surface(const vec3_t& light_color, shader_pass_t pass, light_scales_t scales,
                           bool lightmaps_per_draw = false);

void R_SetupShader_DeferredLight(const rtlight_t& light);
