// The files of the search path that the current program may not read, though the same names would open.
#pragma once

#include <string_view>

// The player's own files, for a client-side program (FS_PrivateFileKind); and for a remote server's or a demo's, what
// its server had fetched into the download cache.
bool VM_IsWithheldFile(std::string_view name);
// Only the latter: a listing may show the player's own names, but not what was fetched.
bool VM_IsWithheldDownload(std::string_view name);
