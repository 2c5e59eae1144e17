// Questions about names: which exist, what they are and where they come from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sorted, without duplicates.
using fs_search_t = std::vector<std::string>;

// The files and directories of the whole search path that match, in any case. "*" and "?" do not cross a slash.
fs_search_t FS_Search(std::string_view pattern, bool quiet = true);
// What a search went through to find its names, whether it found any or not.
struct fs_search_work_t {
    size_t listed = 0;  // names read from the disk's directories
    size_t scanned = 0; // entries of the packs' tables
};
struct fs_counted_search_t {
    fs_search_t names;
    fs_search_work_t work;
};
fs_counted_search_t FS_SearchCounted(std::string_view pattern, bool quiet = true);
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

// The stored file whose bytes a name would be read from, found without reading them. A pack answers to its names in
// any case of their letters, and a disk may too: two names are one file when their stored files are the same.
struct fs_stored_file_t {
    std::string path;            // the archive's, or the loose file's as found
    std::optional<size_t> entry; // its place in the archive's table; none for a loose file
    uint64_t size = 0;
    // Of a loose file: the disk's own numbers for it, whatever the case of the name that found it, and when it last
    // changed, in nanoseconds.
    uint64_t device = 0, inode = 0;
    int64_t modified = 0;

    bool is_same_file(const fs_stored_file_t& other) const;
};
// Nothing for a name that no regular file answers to, or a link of a pack that leads nowhere.
std::optional<fs_stored_file_t> FS_StoredFile(std::string_view name);

// By a path of the operating system.
bool FS_SysFileExists(std::string_view path);
fs_filetype_t FS_SysFileType(std::string_view path);
void FS_SysMakeDirectory(std::string_view path);

void FS_Search_Init_Commands();
