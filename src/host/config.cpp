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

// Why the settings are not to be written now, or null.
const char* SavingRefused()
{
    if (host_framecount < FIRST_FRAME_THAT_SAVES)
        return "Settings are not saved until the game has started up\n";
    if (COM_CheckParm("-benchmark") || COM_CheckParm("-capturedemo"))
        return "Settings are not saved in a benchmark or capture run\n";
    return nullptr;
}

void Host_SaveConfig_f()
{
    // config.cfg is the player's, and a dedicated server has none of the client's settings to write into it.
    if (host_dedicated)
        return Con_Print("A dedicated server saves no settings; put them in autoexec.cfg\n");
    // The server may not choose which of the player's files to overwrite.
    if (Cmd_Argc() >= 2 && Cmd_RefusedForServer())
        return;
    // Said rather than claim to save them: a saveconfig in a start-up script would otherwise seem to have worked.
    if (const char* refusal = SavingRefused())
        return Con_Print(refusal);
    if (Cmd_Argc() < 2)
        return Host_SaveConfig();
    Con_Printf("Saving to %s\n", Cmd_Argv(1).c_str());
    Host_SaveConfig(Cmd_Argv(1));
}

} // namespace

void Host_SaveConfig(zstring_t file)
{
    if (host_dedicated || SavingRefused())
        return;
    if (!FS_WriteFile(file, Key_WriteBindings() + Cvar_WriteVariables()))
        Con_Printf("Couldn't write %s.\n", file.c_str());
}

// As at start-up, what the command line sets comes after the configs: the settings of the game before go, a mod's among
// them, but not those that the player started the program with. The start-up script's stuffcmds runs the command line
// only once a run, and the rest of it (a map, a connect) is not for a second time.
void Host_LoadConfig_f()
{
    Cvar_UnlockDefaults();
    Cbuf_InsertText(COM_Format("cvar_resettodefaults_all;exec %s\n", Game_Info().startup_script) +
                    (host_stuffcmdsrun ? Cmd_CommandLineSettings() : ""));
}

void Host_Config_Init()
{
    Cmd_AddCommand("saveconfig", Host_SaveConfig_f,
                   "save settings to config.cfg (or a specified filename) immediately (also automatic when quitting)");
    Cmd_AddCommand("loadconfig", Host_LoadConfig_f, "reset everything and reload configs");
}
