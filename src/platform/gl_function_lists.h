// The OpenGL entry points that the engine fetches, in the groups that a driver has or lacks as a whole.
// Each list applies X to every name in it.
#pragma once

// clang-format off
#define GLFUNCS_CORE_1_1(X) \
    X(glClearColor) X(glClear) X(glAlphaFunc) X(glBlendFunc) X(glCullFace) X(glDrawBuffer) X(glReadBuffer) \
    X(glEnable) X(glDisable) X(glIsEnabled) X(glEnableClientState) X(glDisableClientState) X(glGetBooleanv) \
    X(glGetDoublev) X(glGetFloatv) X(glGetIntegerv) X(glGetError) X(glGetString) X(glFinish) X(glFlush) \
    X(glClearDepth) X(glDepthFunc) X(glDepthMask) X(glDepthRange) X(glDrawElements) X(glColorMask) X(glVertexPointer) \
    X(glNormalPointer) X(glColorPointer) X(glTexCoordPointer) X(glArrayElement) X(glColor4f) X(glTexCoord1f) \
    X(glTexCoord2f) X(glTexCoord3f) X(glTexCoord4f) X(glVertex2f) X(glVertex3f) X(glBegin) X(glEnd) X(glLineWidth) \
    X(glPointSize) X(glMatrixMode) X(glOrtho) X(glFrustum) X(glViewport) X(glPushMatrix) X(glPopMatrix) \
    X(glLoadIdentity) X(glLoadMatrixd) X(glLoadMatrixf) X(glMultMatrixd) X(glMultMatrixf) X(glRotated) X(glRotatef) \
    X(glScaled) X(glScalef) X(glTranslated) X(glTranslatef) X(glReadPixels) X(glStencilFunc) X(glStencilMask) \
    X(glStencilOp) X(glClearStencil) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexParameterf) X(glTexParameterfv) \
    X(glTexParameteri) X(glGetTexImage) X(glGetTexParameterfv) X(glGetTexParameteriv) X(glGetTexLevelParameterfv) \
    X(glGetTexLevelParameteriv) X(glHint) X(glPixelStoref) X(glPixelStorei) X(glGenTextures) X(glDeleteTextures) \
    X(glBindTexture) X(glPrioritizeTextures) X(glAreTexturesResident) X(glIsTexture) X(glTexImage1D) X(glTexImage2D) \
    X(glTexSubImage1D) X(glTexSubImage2D) X(glCopyTexImage1D) X(glCopyTexImage2D) X(glCopyTexSubImage1D) \
    X(glCopyTexSubImage2D) X(glScissor) X(glPolygonOffset) X(glPolygonMode) X(glPolygonStipple) X(glClipPlane) \
    X(glGetClipPlane)

// Without this group vid.max_draw_buffers is 1.
#define GLFUNCS_DRAW_BUFFERS(X) \
    X(glDrawBuffersARB)

// Both faster render paths depend on this group: the shader path tests its flag, and without it
// the unit count is 1, which rules out the 1.3 path as well.
#define GLFUNCS_MULTITEXTURE(X) \
    X(glMultiTexCoord1fARB) X(glMultiTexCoord2fARB) X(glMultiTexCoord3fARB) X(glMultiTexCoord4fARB) \
    X(glActiveTextureARB) X(glClientActiveTextureARB)

// Loaded as a whole, so code that finds arb_occlusion_query set can begin a query, end it and read
// its result without testing each pointer.
#define GLFUNCS_OCCLUSION_QUERY(X) \
    X(glGenQueriesARB) X(glDeleteQueriesARB) X(glIsQueryARB) X(glBeginQueryARB) X(glEndQueryARB) X(glGetQueryivARB) \
    X(glGetQueryObjectivARB) X(glGetQueryObjectuivARB)

// Serves vertex and fragment shaders alike, which is why GL_ARB_fragment_shader has no list of its
// own. The shader path needs this flag along with those of both shader kinds.
#define GLFUNCS_SHADER_OBJECTS(X) \
    X(glDeleteObjectARB) X(glGetHandleARB) X(glDetachObjectARB) X(glCreateShaderObjectARB) X(glShaderSourceARB) \
    X(glCompileShaderARB) X(glCreateProgramObjectARB) X(glAttachObjectARB) X(glLinkProgramARB) \
    X(glUseProgramObjectARB) X(glValidateProgramARB) X(glUniform1fARB) X(glUniform2fARB) X(glUniform3fARB) \
    X(glUniform4fARB) X(glUniform1iARB) X(glUniform2iARB) X(glUniform3iARB) X(glUniform4iARB) X(glUniform1fvARB) \
    X(glUniform2fvARB) X(glUniform3fvARB) X(glUniform4fvARB) X(glUniform1ivARB) X(glUniform2ivARB) X(glUniform3ivARB) \
    X(glUniform4ivARB) X(glUniformMatrix2fvARB) X(glUniformMatrix3fvARB) X(glUniformMatrix4fvARB) \
    X(glGetObjectParameterfvARB) X(glGetObjectParameterivARB) X(glGetInfoLogARB) X(glGetAttachedObjectsARB) \
    X(glGetUniformLocationARB) X(glGetActiveUniformARB) X(glGetUniformfvARB) X(glGetUniformivARB) \
    X(glGetShaderSourceARB)

// Holds the 3D calls too, although 3D textures have a flag of their own. These pointers can
// therefore be set while ext_texture_3d is off, and a caller with compressed 3D textures has to
// test both flags.
#define GLFUNCS_TEXTURE_COMPRESSION(X) \
    X(glCompressedTexImage3DARB) X(glCompressedTexImage2DARB) X(glCompressedTexImage1DARB) \
    X(glCompressedTexSubImage3DARB) X(glCompressedTexSubImage2DARB) X(glCompressedTexSubImage1DARB) \
    X(glGetCompressedTexImageARB)

// If one name is missing, LoadFunctions nulls all nine, so a test of arb_vertex_buffer_object
// covers mapping and unmapping as well as plain uploads.
#define GLFUNCS_VERTEX_BUFFER_OBJECT(X) \
    X(glBindBufferARB) X(glDeleteBuffersARB) X(glGenBuffersARB) X(glIsBufferARB) X(glMapBufferARB) \
    X(glUnmapBufferARB) X(glBufferDataARB) X(glBufferSubDataARB) X(glGetBufferParameterivARB)

// The attribute location calls take a program handle, which comes from the shader object
// functions. This group is therefore of full use only when arb_shader_objects is set too.
#define GLFUNCS_VERTEX_SHADER(X) \
    X(glVertexAttrib1fARB) X(glVertexAttrib1sARB) X(glVertexAttrib1dARB) X(glVertexAttrib2fARB) \
    X(glVertexAttrib2sARB) X(glVertexAttrib2dARB) X(glVertexAttrib3fARB) X(glVertexAttrib3sARB) \
    X(glVertexAttrib3dARB) X(glVertexAttrib4fARB) X(glVertexAttrib4sARB) X(glVertexAttrib4dARB) \
    X(glVertexAttrib4NubARB) X(glVertexAttrib1fvARB) X(glVertexAttrib1svARB) X(glVertexAttrib1dvARB) \
    X(glVertexAttrib2fvARB) X(glVertexAttrib2svARB) X(glVertexAttrib2dvARB) X(glVertexAttrib3fvARB) \
    X(glVertexAttrib3svARB) X(glVertexAttrib3dvARB) X(glVertexAttrib4fvARB) X(glVertexAttrib4svARB) \
    X(glVertexAttrib4dvARB) X(glVertexAttribPointerARB) X(glEnableVertexAttribArrayARB) \
    X(glDisableVertexAttribArrayARB) X(glBindAttribLocationARB) X(glGetActiveAttribARB) X(glGetAttribLocationARB) \
    X(glGetVertexAttribdvARB) X(glGetVertexAttribfvARB) X(glGetVertexAttribivARB) X(glGetVertexAttribPointervARB)

// Core names, filled from OpenGL 2.0 or else from the ATI extension by way of SEPARATE_STENCIL_ATI
// in gl_driver.cpp. A name added here needs a partner there, or it stays null while
// separate_stencil is set through the substitute.
#define GLFUNCS_SEPARATE_STENCIL(X) \
    X(glStencilOpSeparate) X(glStencilFuncSeparate)

// Shared by two features, GL_EXT_blend_minmax and GL_EXT_blend_subtract, either of which fills it.
// A set pointer does not tell which equations the driver takes; only the two flags do.
#define GLFUNCS_BLEND_EQUATION(X) \
    X(glBlendEquationEXT)

// A core name of OpenGL 1.2, which DRAW_RANGE_ELEMENTS_EXT can fill from the older extension. As
// with the stencil pair, a new name here needs an entry there.
#define GLFUNCS_DRAW_RANGE_ELEMENTS(X) \
    X(glDrawRangeElements)

// Mipmap generation is part of this extension, so glGenerateMipmapEXT is null whenever -nofbo or
// the driver leaves ext_framebuffer_object off, even for code that draws to no framebuffer object.
#define GLFUNCS_FRAMEBUFFER_OBJECT(X) \
    X(glIsRenderbufferEXT) X(glBindRenderbufferEXT) X(glDeleteRenderbuffersEXT) X(glGenRenderbuffersEXT) \
    X(glRenderbufferStorageEXT) X(glGetRenderbufferParameterivEXT) X(glIsFramebufferEXT) X(glBindFramebufferEXT) \
    X(glDeleteFramebuffersEXT) X(glGenFramebuffersEXT) X(glCheckFramebufferStatusEXT) X(glFramebufferTexture1DEXT) \
    X(glFramebufferTexture2DEXT) X(glFramebufferTexture3DEXT) X(glFramebufferRenderbufferEXT) \
    X(glGetFramebufferAttachmentParameterivEXT) X(glGenerateMipmapEXT)

// Another way to two-sided stencil, with a flag apart from separate_stencil. A driver may offer
// either, both or neither.
#define GLFUNCS_STENCIL_TWO_SIDE(X) \
    X(glActiveStencilFaceEXT)

// ReadLimits may null this group again after a successful load, when the reported maximum size is
// too small. A name added here is covered by that as well.
#define GLFUNCS_TEXTURE_3D(X) \
    X(glTexImage3DEXT) X(glTexSubImage3DEXT) X(glCopyTexSubImage3DEXT)

// Makes the pointer declarations in gl.h and the table that GL_ForgetContext clears. A new group
// must be added here, or its pointers are not declared and its table in gl_driver.cpp does not
// compile. A name may stand in one group only, since a second mention would define the same
// variable twice.
#define GLFUNCS_ALL(X) \
    GLFUNCS_CORE_1_1(X) GLFUNCS_DRAW_BUFFERS(X) GLFUNCS_MULTITEXTURE(X) GLFUNCS_OCCLUSION_QUERY(X) \
    GLFUNCS_SHADER_OBJECTS(X) GLFUNCS_TEXTURE_COMPRESSION(X) GLFUNCS_VERTEX_BUFFER_OBJECT(X) GLFUNCS_VERTEX_SHADER(X) \
    GLFUNCS_SEPARATE_STENCIL(X) GLFUNCS_BLEND_EQUATION(X) GLFUNCS_DRAW_RANGE_ELEMENTS(X) \
    GLFUNCS_FRAMEBUFFER_OBJECT(X) GLFUNCS_STENCIL_TWO_SIDE(X) GLFUNCS_TEXTURE_3D(X)
// clang-format on
