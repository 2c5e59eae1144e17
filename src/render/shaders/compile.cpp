/*
 * Builds a GL program through the ARB shader objects: each stage is compiled and attached, then
 * the program is linked, and a failure on the way deletes it and gives 0. Logs are searched for
 * words of complaint, since a stage that compiles may still carry warnings. Success itself is read
 * from the object's status.
 */
#include "render/shaders/compile.h"

#include "core/console.h"

#include <algorithm>

namespace {

std::string InfoLog(GLhandleARB object)
{
    std::string log(MAX_INPUTLINE, '\0');
    // The length that the driver writes leaves out the terminating null, so the resize keeps just
    // the text. A log longer than the buffer is cut.
    GLsizei length = 0;
    glGetInfoLogARB(object, log.size(), &length, log.data());
    log.resize(length);
    return log;
}

bool HasComplaint(std::string_view log)
{
    constexpr std::string_view words[] = {"error", "ERROR", "Error", "warning", "WARNING", "Warning"};
    return std::any_of(std::begin(words), std::end(words), [log](auto word) { return Contains(log, word); });
}

bool Succeeded(GLhandleARB object, GLenum status)
{
    GLint value = 0;
    glGetObjectParameterivARB(object, status, &value);
    return value != 0;
}

int LinesBeforeText(shader_strings_t strings)
{
    int lines = 0;
    for (const std::string_view string : strings.first(strings.size() - 1))
        lines += std::count(string.begin(), string.end(), '\n');
    return lines;
}

bool GL_Backend_CompileShaderObject(GLhandleARB program, GLenum type, const char* type_name, shader_strings_t strings)
{
    if (strings.empty())
        return true;
    const GLhandleARB shader = glCreateShaderObjectARB(type);
    if (!shader)
        return false;
    // Null lengths make GL read each string up to its terminator.
    glShaderSourceARB(shader, strings.size(), const_cast<const char**>(strings.data()), nullptr);
    glCompileShaderARB(shader);

    if (const std::string log = InfoLog(shader); HasComplaint(log))
        Con_Printf("%s shader compile log:\n%s\n(line offset for any above warnings/errors: %i)\n", type_name,
                   log.c_str(), LinesBeforeText(strings));
    const bool compiled = Succeeded(shader, GL_OBJECT_COMPILE_STATUS_ARB);
    if (compiled)
        glAttachObjectARB(program, shader);
    // An attached shader is merely marked here and goes with its program; one that failed goes at
    // once.
    glDeleteObjectARB(shader);
    GL_CheckError();
    return compiled;
}

bool Link(GLhandleARB program)
{
    glLinkProgramARB(program);
    const std::string log = InfoLog(program);
    if (HasComplaint(log))
        Con_DevPrintf("program link log:\n%s\n", log.c_str());
    GL_CheckError();
    // A program with fewer features is better than one that takes seconds a frame.
    return Succeeded(program, GL_OBJECT_LINK_STATUS_ARB) && !Contains(log, "fragment shader will run in software");
}

} // namespace

GLhandleARB GL_Backend_LinkProgram(shader_strings_t vertex, shader_strings_t fragment)
{
    const GLhandleARB program = glCreateProgramObjectARB();
    if (!program)
        return 0;
    if (GL_Backend_CompileShaderObject(program, GL_VERTEX_SHADER_ARB, "vertex", vertex) &&
        GL_Backend_CompileShaderObject(program, GL_FRAGMENT_SHADER_ARB, "fragment", fragment) && Link(program))
        return program;
    GL_Backend_DeleteProgram(program);
    return 0;
}

void GL_Backend_DeleteProgram(GLhandleARB program)
{
    glDeleteObjectARB(program);
    GL_CheckError();
}
