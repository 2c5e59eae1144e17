// The file system's answers to the file hooks of core, for whoever wires them.
#pragma once

#include "core/text/string.h"

#include <optional>

// No more than the first `longest` bytes: the rest of a file longer than its reader can take is never read.
std::optional<std::string> FS_LoadText(zstring_t name, size_t longest);
bool FS_WriteText(zstring_t name, std::string_view text);
// A descriptor on a file under fs_realdir, or -1.
int FS_OpenForAppend(zstring_t name);
