// The GL drawing state, behind a cache: a setter whose value is already in force costs one comparison.
// Whoever changes any of this with direct GL calls must put it back.
#pragma once

#include "core/math/vector.h"
#include "platform/gl.h"

// Registers the backend's cvars, gl_vbostats and the module "GL_Backend".
void GL_Backend_Init();

// (GL_ONE, GL_ZERO) switches blending off, any other pair on.
void GL_BlendFunc(GLenum source, GLenum destination);
void GL_DepthMask(bool write);
void GL_DepthTest(bool on);
void GL_DepthRange(float near, float far);
void GL_PolygonOffset(float factor, float units);
// GL_NONE switches culling off. Our triangles are clockwise, so GL_FRONT hides those that face away.
void GL_CullFace(GLenum face);
// While mirrored, the faces given to GL_CullFace are swapped. R_SetViewport sets it.
void GL_SetMirrored(bool mirrored);
// Passes alpha of 0.5 and above.
void GL_AlphaTest(bool on);
void GL_ColorMask(bool red, bool green, bool blue, bool alpha);
// The colour of every vertex while there is no colour array.
void GL_Color(const vec4_t& color);
void GL_Scissor(int x, int y, int width, int height);
void GL_ScissorTest(bool on);
void GL_Clear(GLbitfield mask);

void GL_SetActiveTextureUnit(unsigned unit);
void GL_SetClientTextureUnit(unsigned unit);
void GL_BindVertexBuffer(GLuint buffer);
void GL_BindElementBuffer(GLuint buffer);

inline void GL_Color(float red, float green, float blue, float alpha)
{
    GL_Color({red, green, blue, alpha});
}
