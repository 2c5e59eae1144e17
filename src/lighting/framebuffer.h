// Frame buffer objects over textures. Only for a driver that has them, but for R_Framebuffer_Bind(0).
#pragma once

#include "render/textures/texture.h"

#include <initializer_list>

// Leaves it bound. Of a cube map, the first face is attached.
GLuint R_Framebuffer_Create(render_texture_t* depth, std::initializer_list<render_texture_t*> colors = {});
// Whether the bound one can be drawn into. If not, it says so in the name of `caller`.
bool R_Framebuffer_CheckComplete(const char* caller);
// 0 is the window.
void R_Framebuffer_Bind(GLuint framebuffer);
// The one the current view is drawn into: the window's, or a camera's own.
void R_Framebuffer_BindView();
// To the bound one. `side` matters for a cube map.
void R_Framebuffer_Attach(GLenum attachment, render_texture_t* texture, int side = 0);
// Sets it to 0, which is accepted.
void R_Framebuffer_Free(GLuint& framebuffer);
