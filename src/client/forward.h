// Sending console commands to the server.
#pragma once

#include "core/text/string.h"

// Chat lines have their % macros expanded.
void Cmd_ForwardToServer(zstring_t line);
