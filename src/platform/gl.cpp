// The GL error check.
#include "platform/gl.h"

#include "core/console.h"
#include "core/text/file_name.h"

// While gl_paranoid is on, GL_CheckError calls GL_ReportPendingError, which takes one error from
// the driver, keeps it in gl_last_error and has GL_PrintError name it.
cvar_t gl_paranoid{0, "gl_paranoid", "0", "enables OpenGL error checking and other tests"};
cvar_t gl_printcheckerror{0, "gl_printcheckerror", "0",
                          "prints all OpenGL error checks, useful to identify location of driver crashes"};

GLenum gl_last_error;

void GL_PrintError(GLenum error, const char* file, int line)
{
    // By code, from GL_INVALID_ENUM on.
    static constexpr const char* names[] = {
        "GL_INVALID_ENUM",
        "GL_INVALID_VALUE",
        "GL_INVALID_OPERATION",
        "GL_STACK_OVERFLOW",
        "GL_STACK_UNDERFLOW",
        "GL_OUT_OF_MEMORY",
        "GL_INVALID_FRAMEBUFFER_OPERATION",
    };
    // The subtraction is unsigned, so a code below GL_INVALID_ENUM wraps to a huge index and fails
    // the same test. 0x0502 - 0x0500 gives 2, GL_INVALID_OPERATION.
    if (const GLenum index = error - GL_INVALID_ENUM; index < std::size(names))
        Con_Printf("%s at %s:%i\n", names[index], file, line);
    else
        Con_Printf("GL UNKNOWN (%i) at %s:%i\n", int(error), file, line);
}

void GL_ReportPendingError(source_position_t at)
{
    const char* file = FS_FileWithoutPath(at.file).data();
    if (gl_printcheckerror)
        Con_Printf("CHECKGLERROR at %s:%d\n", file, at.line);
    // The pointer is null before GL_Init has loaded it and after GL_ForgetContext.
    gl_last_error = glGetError ? glGetError() : GL_NO_ERROR;
    if (gl_last_error != GL_NO_ERROR)
        GL_PrintError(gl_last_error, file, at.line);
}
