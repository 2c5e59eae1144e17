// OpenGL for the code that draws: its types and enums, a pointer for every entry point, and the error check.
// Include this header, never the system's: nothing is linked against a GL library.
//
// Calls read as usual, `glClear(GL_COLOR_BUFFER_BIT)`, with extension functions under their suffixed names
// (glBindBufferARB, glTexImage3DEXT). A pointer is null unless its flag in `vid.caps` is set.
#pragma once

#include "core/cvar.h"
#include "core/memory.h"
#include "platform/gl_function_lists.h"

#include <SDL_config.h>
#include <cinttypes>
#include <cstddef>

// The prototypes only lend their types to the pointers, and are kept out of sight so that the names stay free.
namespace gl_prototypes {
#define GL_GLEXT_PROTOTYPES
#include <SDL_opengl.h>
#undef GL_GLEXT_PROTOTYPES
} // namespace gl_prototypes

using gl_prototypes::GLbitfield, gl_prototypes::GLboolean, gl_prototypes::GLbyte, gl_prototypes::GLcharARB,
    gl_prototypes::GLclampd, gl_prototypes::GLclampf, gl_prototypes::GLdouble, gl_prototypes::GLenum,
    gl_prototypes::GLfloat, gl_prototypes::GLhandleARB, gl_prototypes::GLint, gl_prototypes::GLintptrARB,
    gl_prototypes::GLshort, gl_prototypes::GLsizei, gl_prototypes::GLsizeiptrARB, gl_prototypes::GLubyte,
    gl_prototypes::GLuint, gl_prototypes::GLushort, gl_prototypes::GLvoid;

// The namespace gives the pointers symbols of their own, distinct from the driver's functions.
inline namespace gl_entry_points {
#define GL_DECLARE_POINTER(name) inline decltype(&gl_prototypes::name) name = nullptr;
GLFUNCS_ALL(GL_DECLARE_POINTER)
#undef GL_DECLARE_POINTER
} // namespace gl_entry_points

// Registered by VID_Shared_Init.
extern cvar_t gl_paranoid;
extern cvar_t gl_printcheckerror;

// What the last check read from the driver.
extern GLenum gl_last_error;

void GL_PrintError(GLenum error, const char* file, int line);
[[gnu::cold]] void GL_ReportPendingError(source_position_t at);

// Prints a pending GL error with the caller's file and line. Costs one test while gl_paranoid is 0.
inline void GL_CheckError(source_position_t at = source_position_t::here())
{
    if (gl_paranoid.integer) [[unlikely]]
        GL_ReportPendingError(at);
}
