#include "host/config.h"

#include "client/keys/bindings.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "fs/file.h"

namespace {

// Until then the start-up scripts may not have run, and saving would overwrite the player's settings with defaults.
constexpr int FIRST_FRAME_THAT_SAVES = 3;

void Host_SaveConfig_f()
{
    // config.cfg is the player's, and a dedicated server has none of the client's settings to write into it.
    if (host_dedicated)
        return Con_Print("A dedicated server saves no settings; put them in autoexec.cfg\n");
    if (Cmd_Argc() < 2)
        return Host_SaveConfig();
    // The server may not choose which of the player's files to overwrite.
    if (Cmd_RefusedForServer())
        return;
    Con_Printf("Saving to %s\n", Cmd_Argv(1).c_str());
    Host_SaveConfig(Cmd_Argv(1));
}

} // namespace

void Host_SaveConfig(zstring_t file)
{
    if (host_framecount < FIRST_FRAME_THAT_SAVES || host_dedicated || COM_CheckParm("-benchmark") ||
        COM_CheckParm("-capturedemo"))
        return;
    if (!FS_WriteFile(file, Key_WriteBindings() + Cvar_WriteVariables()))
        Con_Printf("Couldn't write %s.\n", file.c_str());
}

void Host_LoadConfig_f()
{
    Cvar_UnlockDefaults();
    Cbuf_InsertText(COM_FormatTemp("cvar_resettodefaults_all;exec %s\n", Game_Info().startup_script));
}

void Host_Config_Init()
{
    Cmd_AddCommand("saveconfig", Host_SaveConfig_f,
                   "save settings to config.cfg (or a specified filename) immediately (also automatic when quitting)");
    Cmd_AddCommand("loadconfig", Host_LoadConfig_f, "reset everything and reload configs");
}
