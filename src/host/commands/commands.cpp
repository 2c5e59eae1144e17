/*
 * Registers the host's commands and carries their replies. Host_InitCommands calls the Init
 * function of each topic, and those with separate console and player handlers can pass a table to
 * Host_AddCommands. When a handler runs, it replies through Host_Answer, which picks the
 * destination from cmd_source, so one handler can serve both the console and a player.
 */
#include "host/commands/commands.h"

#include "client/player_settings.h"

#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "host/savegame.h"
#include "server/server.h"

namespace {

void Host_Quit_f()
{
    // A quit given while shutdown is already under way must not start it a second time.
    if (host_quitting)
        Con_Print("shutting down already!\n");
    else
        Sys_Quit(0);
}

void Host_Version_f()
{
    Con_Printf("Version: %s build %s\n", gamename, buildstring);
}

} // namespace

void Host_AddCommands(std::initializer_list<host_command_t> commands)
{
    for (const host_command_t& command : commands)
        Cmd_AddCommand_WithClientCommand(command.name, command.console_handler, command.client_handler,
                                         command.description);
}

void Host_InitCommands()
{
    // A dedicated server has them too: its console's "name" and "color" set them.
    CL_PlayerSettings_Init();
    Cmd_AddCommand("quit", Host_Quit_f, "quit the game");
    Cmd_AddCommand("version", Host_Version_f, "print engine version");
    Host_InitLevelCommands();
    Host_InitConnectionCommands();
    Host_InitSignonCommands();
    Host_InitStatusCommands();
    Host_InitPlayerCommands();
    Host_InitCheatCommands();
    Host_InitChatCommands();
    Host_InitViewCommands();
    Host_InitSavegameCommands();
}

void Host_Answer(const char* format, ...)
{
    char text[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);
    // For a player's command the reply goes to host_client, so that must still be the sender when
    // this is called.
    if (cmd_source == src_client)
        SV_ClientPrint(*host_client, text);
    else
        Con_Print(text);
}
