/*
 * Lays out a command line over the temporary base, points the core's file hooks at the file system
 * and brings both up. The destructor shuts the file system down, and a restart does the two in
 * turn on the same files.
 */
#include "support/game_dir.h"

#include "core/command_line.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "fs/core_files.h"
#include "fs/gamedir.h"
#include "fs/images/palette.h"
#include "support/console.h"

#include <cstdio>
#include <utility>

namespace test {

game_dir_t::game_dir_t(const std::vector<std::string>& options)
{
    start(options);
}

game_dir_t::~game_dir_t()
{
    FS_Shutdown();
}

void game_dir_t::restart(const std::vector<std::string>& options)
{
    FS_Shutdown();
    start(options);
}

std::string game_dir_t::InGame(std::string_view name)
{
    return gamedirname1 + ("/" + std::string(name));
}

void game_dir_t::start(const std::vector<std::string>& options)
{
    std::vector<const char*> words = {"grimhollow", "-basedir", base.path().c_str(), "-nohome"};
    for (const std::string& option : options)
        words.push_back(option.c_str());
    COM_SetCommandLine(words);

    // Commands and cvars are registered once a process.
    static bool registered = false;
    // `exchange` hands back the old value, so `first` is true in the first start of the process
    // and false in later ones.
    const bool first = !std::exchange(registered, true);
    StartCore();
    core_hooks.read_file = FS_LoadText;
    core_hooks.write_file = FS_WriteText;
    core_hooks.open_for_append = FS_OpenForAppend;
    if (first)
        FS_Init_Commands();
    FS_Init_SelfPack();
    COM_InitGameType();
    write("occupied", ""); // an empty game directory counts as missing
    FS_Init();
    // Removed once FS_Init has seen the directory, so that no test meets the placeholder.
    std::remove((*this / "occupied").c_str());
    first ? Palette_Init() : Palette_Load();
}

} // namespace test
