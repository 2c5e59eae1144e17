// Console commands: the registry, the buffer of pending text, and the arguments of the command being executed.
#pragma once

#include "core/scope.h"
#include "core/text/string.h"

#include <cstdint>
#include <vector>

enum class cmd_source_t {
    src_client,  // sent by a player to our server; host_client is that player
    src_command, // the console, a script, a key
};
using enum cmd_source_t;

using command_handler_t = void (*)();

// The texts must last as long as the program. With no handler at all, claims the name for the client-side program.
void Cmd_AddCommand(const char* name, command_handler_t console_handler, const char* description);
// Players can reach `client_handler`. Without a console handler, the console forwards the line to the server.
void Cmd_AddCommand_WithClientCommand(const char* name, command_handler_t console_handler,
                                      command_handler_t client_handler, const char* description);
// Ignoring case, as a line finds its command.
bool Cmd_Exists(std::string_view name);
void Cmd_ClearCSZCCommands();

// For commands that exist only so that old scripts run quietly.
void Host_NoOperation_f();

// Any thread may queue text. False when the buffer had no room for it, which is then dropped with a line saying so.
bool Cbuf_AddText(std::string_view text);
void Cbuf_InsertText(std::string_view text);

// Whose a line is: the player's, the server of this process's (which plays the player's own game program), or a remote
// one's (a server of another process, or a demo). Each is more another's than the one before it.
enum class cmd_owner_t : uint8_t { player, own_server, remote_server };

// Text that a server sent, or that a program it sent queues. Its lines run as the server's, and so does what they
// lead to: the aliases they run or define, the scripts they execute, the commands they defer, the keys they bind. A
// command that would speak for the user with a secret refuses such lines (see Cmd_FromServer). They are a remote
// server's unless the player is in this process's own game as they are queued.
bool Cbuf_AddServerText(std::string_view text);
// Queues text as `owner`'s, or as the owner's of the line being executed when that is more another's.
bool Cbuf_AddTextAs(std::string_view text, cmd_owner_t owner);
// Drops the server's pending lines and deferred commands, when the player leaves its game.
void Cbuf_DropServerText();
// Drops every pending line and deferred command, whoever's: the buffer as it is at start.
void Cbuf_Clear();
// Whose the line being executed on this thread is.
cmd_owner_t Cmd_LineOwner();
// Whether the line being executed on this thread is a server's.
bool Cmd_FromServer();
// For commands the server may not run: says so with the command's name and returns true when the line is a
// server's.
bool Cmd_RefusedForServer();
// The same for commands that only a remote server may not run.
bool Cmd_RefusedForRemoteServer();
// Makes the lines that this thread executes at once, until the returned guard ends, the server's.
scoped_value_t<cmd_owner_t> Cmd_RunAsServer();

// Runs the queued lines until none is left or one of them is "wait".
void Cbuf_Execute();
// Whether lines are queued, such as those that a "wait" held back.
bool Cbuf_HasText();
// How many times a pass has run so many lines without a wait that it dropped all that was pending.
uint64_t Cbuf_RunawaysDropped();
// The same once a frame, after queueing the deferred commands that are due.
void Cbuf_Frame();

// How much of `text` is its first line, which ends at a line end or at a semicolon outside quotes and comments.
size_t Cmd_LineLength(std::string_view text);

// Runs one line at once, with no $ expansion, under server_mutex. It may be called from a handler, whose own
// arguments are back afterwards.
void Cmd_ExecuteString(std::string_view line, cmd_source_t source);

extern cmd_source_t cmd_source;

int Cmd_Argc();
// Empty beyond the last argument.
zstring_t Cmd_Argv(int index);
// The line as it was written, from argument 1 on; empty when there is none.
zstring_t Cmd_Args();
// The one argument, or all of them as they were written; without line ends.
std::string Cmd_ArgumentText();
// The index of the first argument that equals `word` ignoring case, or 0.
int Cmd_CheckParm(std::string_view word);

// Sends the command being executed to the server.
void Cmd_ForwardToServer_f();

// Escapes those of " \ and $ that are in `quote_set`, so that the text can stand between double quotes in a command.
// Line ends cannot be escaped, and are dropped unless the set is "$" alone.
std::string Cmd_QuoteString(std::string_view text, std::string_view quote_set = "\"\\$");

// Whether the command line's +words have been queued.
extern bool host_stuffcmdsrun;
// The lines of the command line that set a console variable ("+set name value", "+seta ...", "+name value"), as
// stuffcmds queues them: what the player asked for there, to be set again after the configs run again.
std::string Cmd_CommandLineSettings();

void Cmd_InitCommands();

// The names that begin with `partial`, ignoring case; none for an empty text.
std::vector<zstring_t> Cmd_CompleteListCommands(std::string_view partial);
std::vector<zstring_t> Cmd_CompleteListAliases(std::string_view partial);
void Cmd_CompletePrintCommands(std::string_view partial);
void Cmd_CompletePrintAliases(std::string_view partial);
