/*
 * Puts known geometry and state under a texture to show it unchanged, and reads textures back from
 * GL. Drawing goes through BeginFlat, which leaves the quad's vertices bound, so that only
 * coordinates, shader and draw call remain. The readers draw nothing.
 */
#include "gl_support/flat_drawing.h"

#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/backend/viewport.h"
#include "render/shaders/setup.h"
#include "render/textures/manager.h"

namespace test {

void BeginFlat()
{
    R_SetViewport(R_Viewport_InitOrtho(identity_matrix, {0, 0, vid.width, vid.height}, {0, 0, 1, 1, -10, 100}));
    R_SetEntityMatrix(identity_matrix);
    R_Mesh_ResetTextureState();
    R_Mesh_VertexPointer(screen_quad);
    // Without a colour array the white of GL_Color holds for the whole quad, and blending ONE,
    // ZERO replaces what was there.
    R_Mesh_ColorPointer(nullptr);
    GL_Color(1, 1, 1, 1);
    GL_BlendFunc(GL_ONE, GL_ZERO);
    GL_DepthTest(false);
    GL_Clear(GL_COLOR_BUFFER_BIT);
}

void ShowTexture(render_texture_t* texture)
{
    BeginFlat();
    R_Mesh_TexCoordPointer(0, screen_quad_texcoords);
    R_SetupShader_Generic(texture);
    R_Mesh_DrawQuads();
}

image_t TextureImage(render_texture_t* texture, int level, int side)
{
    R_PrepareTexture(texture);
    const texture_edit_t edit(*texture);
    // The six faces have consecutive enums, so side 2 is positive Y. For other textures side is
    // ignored.
    const GLenum target = texture->sides() == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + side : GL_TEXTURE_2D;
    GLint width = 0, height = 0;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &height);
    image_t image(width, height);
    // GL reports width 0 for a level that was never defined, and the image then stays empty.
    if (width > 0)
        glGetTexImage(target, level, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}

GLint TextureParameter(const render_texture_t* texture, GLenum name)
{
    const texture_edit_t edit(*texture);
    GLint value = 0;
    glGetTexParameteriv(GL_TargetEnum(texture->target), name, &value);
    return value;
}

} // namespace test
