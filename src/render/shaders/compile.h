// Turning GLSL text into a GL program.
#pragma once

#include "platform/gl.h"

#include <span>

// The pieces of one stage's source, the last of which is the text that a log's line numbers should refer to.
using shader_strings_t = std::span<const char* const>;

// A stage without strings is left out. Gives 0 on failure, after printing the driver's complaints.
GLhandleARB GL_Backend_LinkProgram(shader_strings_t vertex, shader_strings_t fragment);
void GL_Backend_DeleteProgram(GLhandleARB program);
