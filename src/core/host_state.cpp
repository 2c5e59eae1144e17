/*
 * Holds the state that the whole engine shares: role flags, clocks, the frame count, the server
 * lock and the developer switches. Core_Init brings the core folder up once. It first applies
 * command-line switches, then starts the individual subsystems, and registers the cvars defined
 * here at the end.
 */
#include "core/host_state.h"

#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/hooks.h"
#include "core/memory.h"
#include "core/system.h"
#include "core/text/utf8.h"

bool host_dedicated;
bool host_quitting;
// One copy for each thread, starting at 0, so a thread must set its own before reading it. With
// constinit on the declaration too, other files can read it without a check for lazy
// initialisation.
thread_local constinit double host_realtime;
double host_starttime;
int64_t host_framecount;

#ifdef NDEBUG
// The time and date are those at which this file was compiled, so an incremental build that skips
// it keeps the old stamp.
const char* const buildstring = __TIME__ " " __DATE__ " - release";
#else
const char* const buildstring = __TIME__ " " __DATE__ " - debug";
#endif
fixed_string_t<128> engineversion;

// Initialised at compile time, so constructors of globals in other files can already lock it,
// whatever order they run in.
constinit mutex_t server_mutex;

constinit core_hooks_t core_hooks;

cvar_t developer{CVAR_SAVE, "developer", "0",
                 "prints debugging messages and information (recommended for all developers and level designers)"};
cvar_t developer_extra{0, "developer_extra", "0", "prints additional debugging messages, often very verbose!"};
cvar_t developer_insane{0, "developer_insane", "0",
                        "prints huge streams of information about internal workings, entire contents of files being "
                        "read/written, etc.  Not recommended!"};
cvar_t developer_loadfile{
    0, "developer_loadfile", "0",
    "prints name and size of every file loaded via the FS_LoadFile function (which is almost everything)"};
cvar_t developer_loading{0, "developer_loading", "0",
                         "prints information about files as they are loaded or unloaded successfully"};
cvar_t developer_entityparsing{0, "developer_entityparsing", "0",
                               "prints detailed network entities information each time a packet is received"};
cvar_t host_framerate{0, "host_framerate", "0",
                      "locks frame timing to this value in seconds, 0.05 is 20fps for example, note that this can "
                      "easily run too fast, use cl_maxfps if you want to limit your framerate instead, or sys_ticrate "
                      "to limit server speed"};
cvar_t host_maxwait{0, "host_maxwait", "1000",
                    "maximum sleep time requested from the operating system in millisecond. Larger sleeps will be done "
                    "using multiple host_maxwait length sleeps. Lowering this value will increase CPU load, but may "
                    "help working around problems with accuracy of sleep times."};

namespace {

// Before registration, so that 1 becomes the default too and the switch is not saved.
void ApplyDeveloperOptions()
{
    if (COM_CheckParm("-developer"))
        Cvar_SetQuick(developer, "1");
    // Includes developer itself, so -developer need not be given as well.
    if (COM_CheckParm("-developer2")) {
        for (cvar_t* var : {&developer, &developer_extra, &developer_insane, &developer_memory, &developer_memorydebug})
            Cvar_SetQuick(*var, "1");
    }
}

} // namespace

void Core_Init()
{
    static bool started;
    // Reads the old value and sets the flag in one expression. The flag is not atomic, so the
    // first call must not overlap another.
    if (std::exchange(started, true))
        return;

    if (COM_CheckParm("-nostdout"))
        sys_nostdout = true;
    ApplyDeveloperOptions();

    Memory_Init_Commands();
    Con_Init();
    UTF8_Init();
    Cmd_InitCommands();
    Sys_Init_Commands();
    COM_Init_Commands();
    Cvar_RegisterVariables({&host_framerate, &host_maxwait, &developer, &developer_extra, &developer_insane,
                            &developer_loadfile, &developer_loading, &developer_entityparsing});
}
