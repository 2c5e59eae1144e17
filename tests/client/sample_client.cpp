/*
 * Starts the client's subsystems inside the test process, in one fixed sequence: command line,
 * core, hooks, file system, network, models, then the client's own parts, ending with cleared
 * state.
 */
#include "sample_client.h"

#include "client/client.h"
#include "client/cvars.h"
#include "client/forward.h"
#include "client/input/input.h"
#include "client/parse/parser.h"
#include "client/player_settings.h"
#include "core/command_line.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "fs/core_files.h"
#include "fs/gamedir.h"
#include "models/model.h"
#include "net/net.h"
#include "parser_fixture.h"
#include "support/console.h"

#include <vector>

namespace test {

void StartSampleClient(const temp_dir_t& userdir)
{
    const std::string basedir = BuildPath("sample");
    // The list holds bare pointers, so basedir is a named local that outlives the call taking
    // them.
    std::vector<const char*> words = {"grimhollow", "-basedir", basedir.c_str(), "-userdir", userdir.path().c_str()};
    COM_SetCommandLine(words);
    StartCore();
    core_hooks.read_file = FS_LoadText;
    core_hooks.write_file = FS_WriteText;
    core_hooks.open_for_append = FS_OpenForAppend;
    core_hooks.forward_to_server = Cmd_ForwardToServer;
    FS_Init_Commands();
    COM_InitGameType();
    FS_Init();
    NetConn_Init();
    Mod_Init();
    CL_RegisterSharedCvars();
    CL_InitInput();
    CL_PlayerSettings_Init();
    CL_Parse_Init();
    ClearClientStatic();
    // Level_pool alone decides for both pools, so they are allocated together and a call that
    // finds it set keeps the existing pair.
    if (!cl_static.level_pool) {
        cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
        cl_static.longterm_pool = Mem_AllocPool("client (long term memory)");
    }
    CL_ClearState();
}

} // namespace test
