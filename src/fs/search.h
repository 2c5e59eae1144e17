// Questions about names: which exist, what they are and where they come from.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sorted, without duplicates.
using fs_search_t = std::vector<std::string>;

// The files and directories of the whole search path that match, in any case. "*" and "?" do not cross a slash.
fs_search_t FS_Search(std::string_view pattern, bool quiet = true);
// Prints the matches and returns their number.
size_t FS_ListMatchingFiles(std::string_view pattern, bool one_per_line);

enum class fs_filetype_t { none, file, directory };

// Through the search path. A name that would leave it does not exist.
bool FS_FileExists(std::string_view name);
// A directory that an archive holds entries in counts as a directory.
fs_filetype_t FS_FileType(std::string_view name);
// The pack that supplies the file, named relative to its game directory (the pack appended to the program by the
// program's name); nothing for a loose or missing file.
std::optional<std::string> FS_WhichPack(std::string_view name);
// Whether the file comes from the pack appended to the program, which every copy of the program carries.
bool FS_IsInProgramPack(std::string_view name);

// By a path of the operating system.
bool FS_SysFileExists(std::string_view path);
fs_filetype_t FS_SysFileType(std::string_view path);
void FS_SysMakeDirectory(std::string_view path);

void FS_Search_Init_Commands();
