/*
 * Keeps the ordered list of roots and finds the first one that holds a name. Mounting puts
 * directories, archives and virtual packs into the list, by default in front, where they outrank
 * what was mounted before. FS_FindFile walks the list from the front and then applies the rule for
 * empty entries that mark deletions. The two console commands take fs_mutex themselves; the other
 * functions leave locking to their callers.
 */
#include "fs/search_path.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "core/text/string.h"
#include "core/text/string_list.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/hooks.h"
#include "fs/search.h"

#include <algorithm>

mutex_t fs_mutex;
// An fs_found_t points into this vector, and an insertion may move its elements, so a result must
// be used before the next mount and under the same lock.
std::vector<fs_searchpath_t> fs_searchpaths;

cvar_t fs_empty_files_in_pack_mark_deletions{
    0, "fs_empty_files_in_pack_mark_deletions", "0",
    "if enabled, empty files in a pak/pk3 count as not existing but cancel the search in further packs, effectively "
    "allowing patch pak/pk3 files to 'delete' files"};

namespace {

bool HasExtension(std::string_view path, std::string_view extension)
{
    return EqualsNoCase(FS_FileExtension(path), extension);
}

fs_searchpath_t FS_MakeVirtualPack(const std::string& path, std::string_view short_name)
{
    Con_DevPrintf("Added packfile %s (virtual pack)\n", path.c_str());
    // "pak0.pk3dir" goes by "pak0.pk3". Only the path's extension was checked, so the caller must
    // pass a short name that ends in "dir" too.
    short_name.remove_suffix(std::string_view("dir").size());
    return {.directory = path + "/", .pack_name = std::string(short_name)};
}

std::optional<fs_searchpath_t> OpenPackRoot(const std::string& path, std::string_view short_name)
{
    if (HasExtension(path, "pk3dir"))
        return FS_MakeVirtualPack(path, short_name);

    // Stays null both for an unknown extension and for an archive that fails to open, so one test
    // below serves for both.
    pack_ptr_t pack;
    if (HasExtension(path, "pak"))
        pack = FS_OpenPAK(path);
    else if (HasExtension(path, "pk3") || HasExtension(path, "obb"))
        pack = FS_OpenPK3(path);
    else
        Con_Printf("\"%s\" does not have a pack extension\n", path.c_str());
    if (!pack)
        return std::nullopt;

    Con_DevPrintf("Added packfile %s (%i files)\n", path.c_str(), int(pack->entries().size()));
    return fs_searchpath_t{.pack = std::move(pack), .pack_name = std::string(short_name)};
}

fs_found_t FindFirst(std::string_view name)
{
    // An empty name would add nothing to a root's directory and so find that directory itself.
    if (name.empty() || FS_LeavesSearchPath(name))
        return {};
    for (const fs_searchpath_t& root : fs_searchpaths) {
        if (root.pack) {
            // An entry that the root does not show does not end the search; roots further down may
            // still supply the name.
            if (fs_packfile_t* entry = root.pack->find(name); entry && root.shows(name))
                return {&root, entry};
        } else if (fixed_string_t<MAX_OSPATH> path(root.directory);
                   path.append(name) && FS_SysFileExists(path.view())) {
            // No entry means something on the disk, which may be a directory as well as a file.
            return {&root};
        }
    }
    return {};
}

void TraceLookup(const std::string& name, const fs_found_t& found, bool deleted)
{
    if (!found)
        Con_DevPrintf("FS_FindFile: can't find %s\n", name.c_str());
    else if (deleted)
        Con_DevPrintf("FS_FindFile: %s is marked as deleted\n", name.c_str());
    else if (found.entry)
        Con_DevPrintf("FS_FindFile: %s in %s\n", name.c_str(), found.root->pack->path().c_str());
    else
        Con_DevPrintf("FS_FindFile: %s\n", (found.root->directory + name).c_str());
}

} // namespace

// The pack appended to the program has no game directory to be named relative to, so it goes by the program's name.
std::string fs_searchpath_t::name() const
{
    return is_program_pack() ? std::string(FS_FileWithoutPath(pack->path())) : pack_name;
}

// The hook vouches for the file that the server named as its client program, which is checked before it runs. Only a
// program is run so: a script, the shader text or a saved game is taken unchecked, whatever name the server gave.
bool fs_searchpath_t::shows(std::string_view name) const
{
    // The hook is asked last, for just those names of a downloaded pack that FS_IsPlayersOwn
    // claims and that end in ".dat".
    return !downloaded || !FS_IsPlayersOwn(name) ||
           (EndsWithNoCase(name, ".dat") && fs_hooks.checked_before_running(name));
}

bool FS_LeavesSearchPath(std::string_view name)
{
    // Two dots are refused anywhere, so "a..b" is too. A zero inside a name would end it early for
    // the operating system, which would then open another name than the one checked.
    return name.starts_with('/') || Contains(name, "..") || UpToZero(name).size() != name.size();
}

fs_found_t FS_FindFile(std::string_view name, bool quiet)
{
    const fs_found_t found = FindFirst(name);
    // Decided after the first match, so an empty entry in a patch pack hides a full one in a pack
    // below it. Empty loose files have no entry and are still found.
    const bool deleted = found.entry && found.entry->real_size == 0 && fs_empty_files_in_pack_mark_deletions;
    // The trace gets the result as it was before the deletion rule, to tell a deleted name from a
    // missing one.
    if (!quiet && developer_extra)
        TraceLookup(std::string(name), found, deleted);
    return deleted ? fs_found_t() : found;
}

bool FS_IsPackMounted(std::string_view path)
{
    // The directory of a virtual pack is stored with a final slash, so the path needs one to
    // compare equal. Plain directories are passed over: they are not packs.
    const std::string as_directory = std::string(path) + "/";
    return std::any_of(fs_searchpaths.begin(), fs_searchpaths.end(), [&](const fs_searchpath_t& root) {
        return root.pack ? EqualsNoCase(root.pack->path(), path)
                         : !root.is_plain() && EqualsNoCase(root.directory, as_directory);
    });
}

bool FS_AddPackByPath(const std::string& path, std::string_view short_name, size_t rank)
{
    // A pack that is already mounted counts as success and keeps its place, whatever `rank` asks
    // for.
    if (FS_IsPackMounted(path))
        return true;
    std::optional<fs_searchpath_t> root = OpenPackRoot(path, short_name);
    if (!root) {
        Con_Printf("unable to load pak \"%s\"\n", path.c_str());
        return false;
    }
    // The rank may be at most the number of roots. The pack was opened first, so a failure leaves
    // the list as it was.
    fs_searchpaths.insert(fs_searchpaths.begin() + rank, std::move(*root));
    FS_NoteNewFiles();
    return true;
}

void FS_MountGameDirectory(const std::string& directory)
{
    stringlist_t names;
    StringList_ListDirectory(names, directory, "");
    // Each pack goes in front of the one before, so the last in sorted order ranks highest. With
    // pak0.pak, pak1.pak and a.pk3 the list begins: the directory, a.pk3, pak1.pak, pak0.pak.
    StringList_Sort(names);
    for (const std::string& name : names) {
        // The directory must end in a slash for this join. A pack that fails to load is reported
        // and the rest are still tried.
        if (HasExtension(name, "pak"))
            FS_AddPackByPath(directory + name, name);
    }
    // A second pass, so that every pk3 outranks the paks whatever their names. Virtual packs share
    // it and rank among the pk3s by name.
    for (const std::string& name : names) {
        if (HasExtension(name, "pk3") || HasExtension(name, "pk3dir"))
            FS_AddPackByPath(directory + name, name);
    }
    // Reached again (the base game named as a mod, or a user directory that is the base directory), the loose files
    // stay where they were first put, as the packs do: put in front once more, they would be taken before the packs
    // and the directories that rank above them.
    const bool mounted = std::any_of(fs_searchpaths.begin(), fs_searchpaths.end(), [&](const fs_searchpath_t& root) {
        return root.is_plain() && root.directory == directory;
    });
    if (!mounted)
        fs_searchpaths.insert(fs_searchpaths.begin(), {.directory = directory});
    FS_NoteNewFiles();
}

void FS_MountArchive(pack_ptr_t pack)
{
    // The missing pack name is what marks this root as the program's pack, so a pack mounted here
    // is treated as that one. The pointer must not be null: the root would then pass for a plain
    // directory.
    fs_searchpaths.insert(fs_searchpaths.begin(), {.pack = std::move(pack)});
    FS_NoteNewFiles();
}

void FS_Path_f()
{
    const lock_guard_t lock(fs_mutex);
    Con_Print("Current search path:\n");
    for (const fs_searchpath_t& root : fs_searchpaths) {
        if (root.pack)
            Con_Printf("%s (%i files)\n", root.pack->path().c_str(), int(root.pack->entries().size()));
        else if (root.is_plain())
            Con_Printf("%s\n", root.directory.c_str());
        else
            Con_Printf("%sdir (virtual pack)\n", root.virtual_path().c_str());
    }
}

void FS_Which_f()
{
    if (Cmd_Argc() != 2) {
        Con_Printf("usage:\n%s <file>\n", Cmd_Argv(0).c_str());
        return;
    }
    // Held until the answer is printed, because `root` points into the list.
    const lock_guard_t lock(fs_mutex);
    const char* name = Cmd_Argv(1).c_str();
    // A name marked as deleted comes back without a root, so it is reported as being nowhere.
    const fs_searchpath_t* root = FS_FindFile(name, true).root;
    if (!root)
        Con_Printf("%s isn't anywhere\n", name);
    else if (root->pack)
        Con_Printf("%s is in package %s\n", name, root->name().c_str());
    else if (root->is_plain())
        Con_Printf("%s is file %s%s\n", name, root->directory.c_str(), name);
    else
        Con_Printf("%s is in virtual package %sdir\n", name, root->pack_name.c_str());
}
