// Taking file names apart. Slash, backslash and colon all separate directories.
#pragma once

#include "core/text/string.h"

inline constexpr size_t MAX_GAMEPATH = 128; // a name in the search path, with its terminator
// A real path, with its terminator: as long as the system takes, so that what was written can be found again.
inline constexpr size_t MAX_OSPATH = 4096;

using game_path_t = fixed_string_t<MAX_GAMEPATH>;

// Without the dot; empty when there is none.
std::string_view FS_FileExtension(std::string_view path);
std::string_view FS_FileWithoutPath(std::string_view path);
std::string FS_StripExtension(std::string_view path);

// Appends `extension` (with its dot) unless the path has one.
std::string FS_DefaultExtension(std::string_view path, std::string_view extension);
