// The list of roots that every relative name is looked up in. For this folder's own use, under fs_mutex.
#pragma once

#include "core/cvar.h"
#include "core/thread.h"
#include "fs/packs/pack.h"

#include <optional>

// A plain directory, an archive, or a virtual pack: a directory named *.pk3dir that ranks and is named as a pk3.
struct fs_searchpath_t {
    std::string directory;   // ends in a slash; empty for an archive
    pack_ptr_t pack;         // an archive's
    std::string pack_name;   // relative to its game directory; a virtual pack's lacks the "dir"; empty if plain
    bool downloaded = false; // a server's pack: what FS_IsPlayersOwn names is left out

    // Whether a name that this root holds is looked at.
    bool shows(std::string_view name) const;

    bool is_plain() const { return !pack && pack_name.empty(); }
    // An archive mounted whole, without a short name: the pack appended to the program.
    bool is_program_pack() const { return pack && pack_name.empty(); }
    // What a pack goes by: its short name, or the program's file name for the pack appended to the program.
    std::string name() const;
    // Of a virtual pack: its path, without the "dir".
    std::string virtual_path() const { return directory.substr(0, directory.size() - std::string_view("dir/").size()); }
};

struct fs_found_t {
    const fs_searchpath_t* root = nullptr; // null: nowhere
    fs_packfile_t* entry = nullptr;        // null: a real file or directory

    explicit operator bool() const { return root != nullptr; }
};

// Where a name leads once the links of packs on the way are followed: the root and the name that holds the data.
struct fs_resolved_t {
    fs_found_t found;
    std::string name;
};

extern mutex_t fs_mutex;
// The first root that holds a name wins.
extern std::vector<fs_searchpath_t> fs_searchpaths;
extern cvar_t fs_empty_files_in_pack_mark_deletions;

// Whether a name, joined to a root, could name something outside it.
bool FS_LeavesSearchPath(std::string_view name);
fs_found_t FS_FindFile(std::string_view name, bool quiet);
// Reads no more than the links. Prints why a link leads nowhere.
std::optional<fs_resolved_t> FS_ResolveName(std::string_view name, bool quiet);

bool FS_IsPackMounted(std::string_view path);
// Makes a pack the root at index `rank`, unless it is mounted already. Prints why it returns false.
bool FS_AddPackByPath(const std::string& path, std::string_view short_name, size_t rank = 0);
// Puts a directory's paks, then its pk3s, then its loose files in front, each unless it is mounted already.
void FS_MountGameDirectory(const std::string& directory);
// Puts an open archive in front.
void FS_MountArchive(pack_ptr_t pack);

void FS_Path_f();
void FS_Which_f();
