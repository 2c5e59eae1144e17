/*
 * Decides which directories and packs make up the search path, and which directory receives
 * written files. Start-up picks the user and base directories, checks the -game names and ends in
 * FS_Rescan, which builds the search path from fs_gamedirs and derives the mod name and two
 * console variables. A later change of game goes through FS_ChangeGameDirs, which checks the names
 * first, then swaps fs_gamedirs and rescans between two hooks. Packs can also be put into the
 * existing search path, which a rescan clears. Rebuilding, clearing and adding packs hold
 * fs_mutex, since other threads may be opening files.
 */
#include "fs/gamedir.h"

#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/system.h"
#include "core/text/string_list.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "fs/hooks.h"
#include "fs/images/load.h"
#include "fs/images/wad.h"
#include "fs/private_files.h"
#include "fs/search.h"
#include "fs/search_path.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>

fs_hooks_t fs_hooks;
mem_pool_t* fs_mempool;
std::string fs_basedir;
std::string fs_userdir;
std::string fs_realdir;
std::string fs_modname;
std::vector<std::string> fs_gamedirs;
std::vector<fs_gamedir_info_t> fs_gamedir_list;

cvar_t scr_screenshot_name{CVAR_NORESETTODEFAULTS, "scr_screenshot_name", "kv",
                           "prefix name for saved screenshots (changes based on -game commandline, as well as which "
                           "game mode is running; the date is encoded using strftime escapes)"};
cvar_t fs_gamedir{CVAR_READONLY | CVAR_NORESETTODEFAULTS, "fs_gamedir", "",
                  "the list of currently selected gamedirs (use the 'gamedir' command to change this)"};

namespace {

constexpr size_t MAX_OPTION_WORDS = 256;
// Bounds the buffer for modinfo.txt; a longer text is cut at this many bytes.
constexpr size_t MAX_DESCRIPTION_LENGTH = 8191;

// Kept apart from fs_searchpaths, because a rebuild empties that list and has to mount this pack
// again. Null when no pack was opened from the program itself.
pack_ptr_t fs_selfpack;

// Puts the words of `options` behind those already on the command line. Words past the 256th are
// dropped.
void ExtendCommandLine(std::string_view options)
{
    std::vector<std::string> words(com_argv, com_argv + com_argc);
    // Word 0 is the program's name and option scans start at 1, so without a placeholder the first
    // added word would be overlooked.
    if (words.empty())
        words.emplace_back("dummy");
    for (size_t count = 0; count < MAX_OPTION_WORDS; count++) {
        const std::optional<token_t> word = COM_ParseToken_Console(options);
        if (!word)
            break;
        words.emplace_back(*word);
    }

    // Pointers are gathered only once `words` has stopped growing: a reallocation would move the
    // strings and leave earlier pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& word : words)
        pointers.push_back(word.c_str());
    COM_SetCommandLine(pointers);
}

// Gives the form that the directory variables keep: "games", "games/" and "games\" all become
// "games/", and "/" stays "/". An empty path stays empty, because a slash added to it would mean
// the root directory.
std::string AsDirectory(std::string_view path)
{
    if (path.empty())
        return {};
    if (path.ends_with('/') || path.ends_with('\\'))
        path.remove_suffix(1);
    return std::string(path) + "/";
}

// An explicit -userdir wins over -nohome, and an empty one means no user directory, just as
// -nohome does.
std::string ChooseUserDirectory()
{
    if (const auto chosen = COM_ParmValue("-userdir"))
        return AsDirectory(*chosen);
    if (COM_CheckParm("-nohome"))
        return {};
    const char* home = std::getenv("HOME");
    if (home && *home)
        return COM_Format("%s/.%s/", home, gameuserdirname);
    Con_DevPrintf("Could not obtain home directory; assuming -nohome\n");
    return {};
}

// The text of the directory's modinfo.txt, or nothing when the directory is missing or empty.
std::optional<std::string> DescribeDirectory(const std::string& directory)
{
    // The listing tells a missing or empty directory from one that merely lacks modinfo.txt: the
    // first gives nothing, the second an empty text. FS_CheckGameDir relies on this difference.
    stringlist_t entries;
    StringList_ListDirectory(entries, directory, "");
    if (entries.empty())
        return std::nullopt;

    fs_file_t file = FS_SysOpen(directory + "modinfo.txt", "r", true);
    std::array<uint8_t, MAX_DESCRIPTION_LENGTH> text;
    // The buffer is not initialised, so the length that FS_Read returns bounds what is looked at,
    // and a zero byte ends the text earlier.
    return std::string(UpToZero(AsText({text.data(), file ? FS_Read(file, text) : 0})));
}

// Needs fs_basedir and fs_userdir to be set already, both for the listings and for
// FS_CheckGameDir. Names that it refuses come back without a description and so drop out.
std::vector<fs_gamedir_info_t> ListDescribedGameDirs()
{
    stringlist_t names;
    StringList_ListDirectory(names, fs_basedir.empty() ? "./" : fs_basedir, "");
    if (!fs_userdir.empty())
        StringList_ListDirectory(names, fs_userdir, "");
    // std::unique removes adjacent duplicates only, so a name found under both directories has to
    // be sorted next to its twin first.
    StringList_Sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());

    std::vector<fs_gamedir_info_t> described;
    for (const std::string& name : names) {
        if (std::string description = FS_CheckGameDir(name).description; !description.empty())
            described.push_back({name, std::move(description)});
    }
    return described;
}

// The cache of what servers had the player fetch is a folder of a game directory. Mounted as a game directory itself,
// as the server that a player joins may ask, its packs would count as the player's own and their scripts would run.
bool LiesInDownloadCache(std::string_view name)
{
    // Tests what follows each slash as a path inside a game directory: for "a/b/c" these are
    // "b/c/" and then "c/". A name without a slash lies in no other game directory and passes.
    for (size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
        if (FS_IsInDownloadCache(std::string(name.substr(slash + 1)) + "/"))
            return true;
    }
    return false;
}

// `name` may be null, as gamedirname2 is for a game mode with a single base directory.
void WarnIfBaseGameDirMissing(const char* name)
{
    if (name && FS_CheckGameDir(name).status != fs_gamedir_check_t::present)
        Con_Printf("WARNING: base gamedir %s%s/ not found!\n", fs_basedir.c_str(), name);
}

// A missing directory is kept after the warning, while a refused name is a fatal error. Names
// beyond MAX_GAMEDIRS are not looked at, and a -game at the very end, without a name, is ignored.
std::vector<std::string> GameDirsFromCommandLine()
{
    std::vector<std::string> names;
    for (int i = 1; i + 1 < com_argc && names.size() < MAX_GAMEDIRS; i++) {
        if (std::string_view(com_argv[i]) != "-game")
            continue;
        // Steps over the name, so that it is not itself examined as an option.
        const char* name = com_argv[++i];
        const auto status = FS_CheckGameDir(name).status;
        if (status == fs_gamedir_check_t::refused)
            Sys_Error("Nasty -game name rejected: %s", name);
        if (status == fs_gamedir_check_t::missing)
            Con_Printf("WARNING: -game %s%s/ not found!\n", fs_basedir.c_str(), name);
        names.emplace_back(name);
    }
    return names;
}

// The user's copy is mounted after the base one. For the last name this makes it the directory
// that RebuildSearchPath has chosen as fs_realdir, so the two orders must stay in step.
void FS_MountGameHierarchy(const std::string& name)
{
    FS_MountGameDirectory(fs_basedir + name + "/");
    if (!fs_userdir.empty())
        FS_MountGameDirectory(fs_userdir + name + "/");
}

void RebuildSearchPath()
{
    // The game mode's own directories come first and the extra ones follow in the order given, so
    // the last extra one becomes the place for writing.
    std::vector<std::string> names = {gamedirname1};
    if (gamedirname2)
        names.emplace_back(gamedirname2);
    names.insert(names.end(), fs_gamedirs.begin(), fs_gamedirs.end());

    // Held until everything is mounted again, so that a thread opening a file under this lock does
    // not search a half-built path.
    const lock_guard_t lock(fs_mutex);
    // With the user directory "u/" and the names "base" and "ctf" this gives "u/ctf/"; without a
    // user directory, fs_basedir takes the place of "u/".
    fs_realdir = (fs_userdir.empty() ? fs_basedir : fs_userdir) + names.back() + "/";
    fs_searchpaths.clear();
    for (const std::string& name : names)
        FS_MountGameHierarchy(name);
    // Clearing the list has dropped this pack too, and no directory scan would bring it back.
    if (fs_selfpack)
        FS_MountArchive(fs_selfpack);
}

std::string JoinedGameDirs()
{
    std::string joined;
    for (const std::string& name : fs_gamedirs)
        joined += joined.empty() ? name : " " + name;
    return joined;
}

// A game directory is looked for under the user directory too, so both places are named.
std::string MissingEverywhere(const std::string& name)
{
    std::string text = COM_Format("Gamedir missing: %s%s/\n", fs_basedir.c_str(), name.c_str());
    if (!fs_userdir.empty() && fs_userdir != fs_basedir)
        text += COM_Format("Gamedir missing: %s%s/\n", fs_userdir.c_str(), name.c_str());
    return text;
}

// Why the names cannot be the game directories, or an empty text.
std::string ObjectionTo(std::span<const std::string> names, bool fail_when_missing)
{
    // The count is checked before any name, so an overlong list costs no directory listings. After
    // that the first bad name decides the text.
    if (names.size() > MAX_GAMEDIRS)
        return COM_Format("That is too many gamedirs (%i > %i)\n", int(names.size()), int(MAX_GAMEDIRS));
    for (const std::string& name : names) {
        const auto status = FS_CheckGameDir(name).status;
        if (status == fs_gamedir_check_t::refused)
            return COM_Format("Nasty gamedir name rejected: %s\n", name.c_str());
        if (status == fs_gamedir_check_t::missing && fail_when_missing)
            return MissingEverywhere(name);
    }
    return {};
}

// Without arguments it lists the active directories. Otherwise the tests run from the harmless to
// the disruptive, and disconnecting comes after all of them.
void FS_GameDir_f()
{
    std::vector<std::string> names;
    for (int i = 1; i < Cmd_Argc(); i++)
        names.emplace_back(Cmd_Argv(i));

    if (names.empty()) {
        Con_Printf("gamedirs active:%s%s\n", fs_gamedirs.empty() ? "" : " ", JoinedGameDirs().c_str());
    } else if (names.size() > MAX_GAMEDIRS) {
        // ObjectionTo has the same limit, but is reached only after the disconnect; testing here
        // keeps a running demo alive.
        Con_Printf("Too many gamedirs (%i > %i)\n", int(names.size()), int(MAX_GAMEDIRS));
    } else if (Cmd_RefusedForRemoteServer()) {
        // Once it has let the player go: the new game's configs would run as its lines, and the settings of the last
        // game would be kept as his and saved into the new game's config.cfg.
    } else if (fs_hooks.game_in_progress()) {
        Con_Print("Can not change gamedir while client is connected or server is running!\n");
    } else {
        fs_hooks.disconnect();
        FS_ChangeGameDirs(names, true, true);
    }
}

} // namespace

// Runs before FS_Init, whose FS_Rescan sets two of these variables.
void FS_Init_Commands()
{
    Cvar_RegisterVariables({&scr_screenshot_name, &fs_empty_files_in_pack_mark_deletions, &fs_gamedir});
    Cmd_AddCommand("gamedir", FS_GameDir_f,
                   "changes active gamedir list (can take multiple arguments), not including base directory (example "
                   "usage: gamedir ctf)");
    Cmd_AddCommand("fs_rescan", FS_Rescan, "rescans filesystem for new pack archives and any other changes");
    Cmd_AddCommand("path", FS_Path_f, "print searchpath (game directories and archives)");
    Cmd_AddCommand("which", FS_Which_f, "accepts a file name as argument and reports where the file is taken from");
    FS_Search_Init_Commands();
    Image_Init_Commands();
}

void FS_Init_SelfPack()
{
    // Allocated before the early returns, because the pool is needed whether or not the program
    // carries a pack.
    fs_mempool = Mem_AllocPool("file management");
    if (com_selffd < 0)
        return;
    // The pack gets a duplicate that it can own and close, leaving com_selffd open. Close-on-exec
    // keeps the duplicate out of programs started later.
    descriptor_t program(fcntl(com_selffd, F_DUPFD_CLOEXEC, 0));
    fs_selfpack = FS_OpenPK3FromDescriptor(com_argc > 0 ? com_argv[0] : "", std::move(program), true);
    if (!fs_selfpack)
        return;

    Con_DevPrintf("Added packfile %s (%i files)\n", fs_selfpack->path().c_str(), int(fs_selfpack->entries().size()));
    // Has to precede FS_LoadFile, which finds the options through the search path.
    FS_MountArchive(fs_selfpack);
    if (const fs_blob_t options = FS_LoadFile("grimhollow.opt", true))
        ExtendCommandLine(options.text());
}

// The order matters: the two directories are read by each check of a name, and fs_gamedirs must be
// filled before FS_Rescan turns it into the search path.
void FS_Init()
{
    fs_userdir = ChooseUserDirectory();
    fs_basedir = AsDirectory(COM_ParmValue("-basedir").value_or(""));
    fs_gamedir_list = ListDescribedGameDirs();
    WarnIfBaseGameDirMissing(gamedirname1);
    WarnIfBaseGameDirMissing(gamedirname2);
    fs_gamedirs = GameDirsFromCommandLine();
    FS_Rescan();
    // Comes after FS_Rescan, which sets the fs_realdir that the old log is deleted from.
    if (COM_CheckParm("-condebug"))
        FS_RemoveRealFile("zconsole.log");
}

void FS_Shutdown()
{
    W_UnloadAll();
    Image_ClearCompressedCache();

    const lock_guard_t lock(fs_mutex);
    fs_searchpaths.clear();
    // The search path has let the pack go, but this reference would still keep it.
    fs_selfpack.reset();
    fs_realdir.clear();
    Mem_FreePool(fs_mempool);
}

// Throws away the whole search path, including packs added since the last rescan, and derives
// again what depends on it.
void FS_Rescan()
{
    RebuildSearchPath();
    // Wads loaded through the old search path may no longer be the ones that it would find now.
    W_UnloadAll();

    // The last extra directory names the mod: "ctf" after "gamedir dm ctf". Without extra ones it
    // is gamedirname1, even if the mode also has a gamedirname2.
    const std::string mod = fs_gamedirs.empty() ? gamedirname1 : fs_gamedirs.back();
    fs_modname = COM_ParmValue("-modname").value_or(zstring_t(mod));
    Cvar_SetQuick(fs_gamedir, JoinedGameDirs());
    // Overwrites whatever prefix was set before. A mod uses its directory's name, and the base
    // game its own prefix, also when gamedirname1 was given explicitly as the last directory.
    Cvar_SetQuick(scr_screenshot_name, mod != gamedirname1 ? mod.c_str() : gamescreenshotname);
}

fs_gamedir_check_t FS_CheckGameDir(std::string_view name)
{
    // PATH_ACCEPTABLE is zero, so any other rating refuses the name. This comes before the disk is
    // touched with it.
    if (FS_CheckNastyPath(name, true) || LiesInDownloadCache(name))
        return {fs_gamedir_check_t::refused, {}};

    const std::string directory = std::string(name) + "/";
    const auto user = fs_userdir.empty() ? std::nullopt : DescribeDirectory(fs_userdir + directory);
    // The user's description wins if it has text. Otherwise the base directory may supply one,
    // while a user directory without a description still counts as present.
    if (user && !user->empty())
        return {fs_gamedir_check_t::present, *user};
    const auto base = DescribeDirectory(fs_basedir + directory);
    return {user || base ? fs_gamedir_check_t::present : fs_gamedir_check_t::missing, base.value_or("")};
}

bool FS_ChangeGameDirs(std::span<const std::string> names, bool complain, bool fail_when_missing)
{
    // Case is ignored but order counts: "dm ctf" after "ctf dm" is a change. An unchanged list
    // succeeds without calling the hooks or rescanning.
    if (std::equal(names.begin(), names.end(), fs_gamedirs.begin(), fs_gamedirs.end(), EqualsNoCase))
        return true;
    // Everything that can fail is tested before the first hook, so a refusal leaves directories
    // and settings alone.
    if (const std::string objection = ObjectionTo(names, fail_when_missing); !objection.empty()) {
        if (complain)
            Con_Print(objection);
        return false;
    }

    // Called while fs_realdir is still the old directory, so the configuration is saved with the
    // game it belongs to. Its counterpart runs after the rescan and so loads from the new one.
    fs_hooks.gamedir_changing();
    fs_gamedirs = std::vector(names.begin(), names.end());
    FS_Rescan();
    fs_hooks.gamedir_changed();
    return true;
}

namespace {

// Each mounted pack keeps its archive open. Servers could have a player fetch small packs until no file or socket could
// be opened any more, and not even config.cfg saved: their packs may hold half of the descriptors that the process may.
bool HasRoomForDownloadedPack()
{
    // Reads fs_searchpaths, so the caller must hold fs_mutex. With a soft limit of 1024, a pack is
    // accepted while 511 are mounted and refused at 512. No limit, or one that cannot be read,
    // means there is room.
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const auto mounted = std::count_if(fs_searchpaths.begin(), fs_searchpaths.end(),
                                       [](const fs_searchpath_t& root) { return root.downloaded; });
    return uint64_t(mounted) < limit.rlim_cur / 2;
}

fs_addpack_t AddPack(std::string_view name, bool keep_plain_dirs, bool downloaded)
{
    // Held from the search to the marking, because `rank` is an index that another change to the
    // list would make wrong.
    const lock_guard_t lock(fs_mutex);
    const fs_found_t found = FS_FindFile(name, true);
    // The pack must be a real file in a directory; one stored inside another pack cannot be opened
    // by its path.
    if (!found || !found.root->is_plain()) {
        Con_Printf("could not find pak \"%s\"\n", std::string(name).c_str());
        return fs_addpack_t::failed;
    }
    const std::string path = found.root->directory + std::string(name);
    if (FS_IsPackMounted(path))
        return fs_addpack_t::already_loaded;
    // Comes after the test for a mounted pack, which needs no further descriptor and is reported
    // as loaded even when the limit is reached.
    if (downloaded && !HasRoomForDownloadedPack()) {
        Con_Printf("unable to load pak \"%s\": servers' packs hold as many open files as they may\n", path.c_str());
        return fs_addpack_t::failed;
    }

    // For a directory, a directory, a pack and another directory, the rank is 2: only the leading
    // run of directories stays in front. Without keep_plain_dirs it is 0.
    size_t rank = 0;
    while (keep_plain_dirs && rank < fs_searchpaths.size() && fs_searchpaths[rank].is_plain())
        rank++;
    if (!FS_AddPackByPath(path, name, rank))
        return fs_addpack_t::failed;
    // The new pack now stands at `rank`. This mark is what HasRoomForDownloadedPack counts.
    fs_searchpaths[rank].downloaded = downloaded;
    return fs_addpack_t::added;
}

} // namespace

fs_addpack_t FS_AddPack(std::string_view name, bool keep_plain_dirs)
{
    return AddPack(name, keep_plain_dirs, false);
}

fs_addpack_t FS_AddDownloadedPack(std::string_view name)
{
    return AddPack(name, true, true);
}

bool FS_IsShaderText(std::string_view name)
{
    // The whole path must match, apart from case; the same file name in another folder does not
    // count.
    return EqualsNoCase(name, "glsl/default.glsl");
}

// Extensions count in any folder and any case, so "maps/E1.ENT" is included, whereas the download
// rules and the shader text are matched by their full names.
bool FS_IsPlayersOwn(std::string_view name)
{
    // Scripts, programs, demos (whose lines run), and entity patches, which the player's own game spawns through its
    // own program, fields that name its functions included.
    for (const std::string_view extension : {".cfg", ".rc", ".dat", ".dem", ".ent"}) {
        if (EndsWithNoCase(name, extension))
            return true;
    }
    // The rules by which the player's own server sends its players to fetch packs.
    if (EqualsNoCase(name, "curl_urls.txt"))
        return true;
    return FS_IsShaderText(name) || FS_PrivateFileKind(name) == private_file_t::saved_game;
}
