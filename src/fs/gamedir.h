// Start-up of the file system, and the game directories and packs that make up its search path. Main thread only.
#pragma once

#include "core/cvar.h"
#include "core/memory.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t MAX_GAMEDIRS = 16;

struct fs_gamedir_info_t {
    std::string name;
    std::string description; // its modinfo.txt
};

extern mem_pool_t* fs_mempool;

// Directories are empty or end in a slash.
extern std::string fs_basedir; // empty: the current directory
extern std::string fs_userdir; // empty: none
extern std::string fs_realdir; // the game directory mounted last, where files are written
extern std::string fs_modname;
extern std::vector<std::string> fs_gamedirs;           // active, beyond the game mode's own
extern std::vector<fs_gamedir_info_t> fs_gamedir_list; // all that have a description

extern cvar_t scr_screenshot_name;
extern cvar_t fs_gamedir;

// Called in this order, with COM_InitGameType between the last two.
// The first also registers the image loader's variables and `fixtrans`.
void FS_Init_Commands();
// Mounts a pack appended to the program, whose grimhollow.opt extends the command line.
void FS_Init_SelfPack();
void FS_Init();
void FS_Shutdown();

// Rebuilds the search path. Open files stay valid.
void FS_Rescan();

struct fs_gamedir_check_t {
    enum status_t { refused, missing, present } status;
    std::string description;
};
// Refuses a nasty name, and one that lies in the download cache of another game directory.
fs_gamedir_check_t FS_CheckGameDir(std::string_view name);

// Replaces the extra game directories and restarts what depends on them. A failure changes nothing.
bool FS_ChangeGameDirs(std::span<const std::string> names, bool complain, bool fail_when_missing);

enum class fs_addpack_t { failed, added, already_loaded };
// Mounts a pack that has appeared in a game directory: in front of everything, or behind the leading directories.
fs_addpack_t FS_AddPack(std::string_view name, bool keep_plain_dirs);
// Mounts a pack that a server sent, behind the leading directories. What in it the engine would take as the player's
// own is not seen (FS_IsPlayersOwn), unless the fs hook vouches for it. Refused once servers' packs keep half of the
// files open that the process may.
fs_addpack_t FS_AddDownloadedPack(std::string_view name);
// Names that the engine takes as the player's own if it finds them: scripts and programs, which it runs, the shader
// text, which the renderer compiles for every game, the download rules of the player's server, saved games, which
// the menu lists in the player's slots and `load` plays on from, and demos, which the loop of `startdemos` plays at
// every start, running the lines they stuff, and entity patches, which the player's own game spawns.
bool FS_IsPlayersOwn(std::string_view name);
// The renderer's shader text, which nothing checks before it is compiled.
bool FS_IsShaderText(std::string_view name);
