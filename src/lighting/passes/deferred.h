// The buffers of deferred lighting; their textures are in r_shading.prepass.
#pragma once

#include "platform/gl.h"

extern GLuint r_shadow_prepasslightingfbo;

// Makes, remakes or frees them, to suit r_shadow_deferred, the shadow method and the window's size.
void R_Shadow_UpdateDeferred();
void R_Shadow_FreeDeferred();
