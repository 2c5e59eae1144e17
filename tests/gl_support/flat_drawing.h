// Drawing straight through the backend, and looking into textures.
#pragma once

#include "render/backend/mesh.h"
#include "render/textures/texture.h"

namespace test {

inline constexpr vec2_t screen_quad_texcoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// Clears the window to black, and makes screen_quad cover it.
void BeginFlat();
// Clears the window and fills it with the texture.
void ShowTexture(render_texture_t* texture);

// As GL holds it.
image_t TextureImage(render_texture_t* texture, int level = 0, int side = 0);
GLint TextureParameter(const render_texture_t* texture, GLenum name);

} // namespace test
