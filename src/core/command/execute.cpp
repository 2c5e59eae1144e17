// Running one command line: its arguments, and the dispatch to a command, an alias or a cvar.
#include "core/command/registry.h"
#include "core/console.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/tokenizer.h"

#include <algorithm>

cmd_source_t cmd_source = src_command;
uint64_t cmd_alias_runs;

namespace {

constexpr int MAX_ARGS = 80;

struct arguments_t {
    int count = 0;
    zstring_t words[MAX_ARGS];
    zstring_t rest;
};

// All under server_mutex. The arguments of a nested line follow the outer line's in the storage.
const arguments_t no_arguments;
const arguments_t* current = &no_arguments;
char token_storage[MAX_INPUTLINE + MAX_ARGS];
size_t token_storage_used;

arguments_t Cmd_TokenizeString(zstring_t line)
{
    arguments_t arguments;
    for (std::string_view text = line;;) {
        text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
        if (text.empty() || IsWhitespace(text.front()))
            break;
        const zstring_t from_here = line.tail(line.size() - text.size());
        const auto token = COM_ParseToken_Console(text);
        if (!token || arguments.count == MAX_ARGS)
            break;
        if (token->size() >= sizeof token_storage - token_storage_used) {
            Con_Printf("Cmd_TokenizeString: ran out of %i character buffer space for command arguements\n",
                       static_cast<int>(sizeof token_storage));
            break;
        }

        char* word = token_storage + token_storage_used;
        word[token->copy(word, token->size())] = 0;
        token_storage_used += token->size() + 1;
        if (arguments.count == 1)
            arguments.rest = from_here;
        arguments.words[arguments.count++] = {word, token->size()};
    }
    return arguments;
}

void ExecuteForPlayer(const command_t* command, zstring_t line)
{
    if (command && command->client_handler)
        command->client_handler();
    else if (core_hooks.player_may_print())
        Con_Printf("player \"%s\" tried to %s\n", core_hooks.player_name().c_str(), line.c_str());
}

void ExecuteAtConsole(const command_t& command)
{
    if (command.console_handler)
        command.console_handler();
    else if (!command.client_handler)
        Con_Printf("Command \"%s\" can not be executed\n", Cmd_Argv(0).c_str());
    else if (core_hooks.client_connected())
        Cmd_ForwardToServer_f();
    else
        Con_Printf("Can not send command \"%s\", not connected.\n", Cmd_Argv(0).c_str());
}

// The body will pass through the buffer's own expansion, which must not expand what this one produced.
[[gnu::noinline]] void ExecuteAlias(const cmd_alias_t& alias)
{
    cmd_alias_runs++;
    line_string_t body;
    // A value that a server's line gave may end the body's line, and begin a command of its own.
    const cmd_owner_t values_owner = Cmd_ExpandText(body, alias.value, &alias);
    if (!body.view().ends_with('\n')) {
        body.truncate(body.capacity() - 1);
        body += '\n';
    }
    Cbuf_InsertTextFrom(Cmd_QuoteString(body, "$"), std::max({alias.owner, Cmd_LineOwner(), values_owner}));
}

void Dispatch(zstring_t line)
{
    const command_t* found = Cmd_FindCommand(Cmd_Argv(0));
    if (cmd_source == src_client)
        return ExecuteForPlayer(found, line);

    if (found) {
        // A copy, since running it may register commands and so move the list.
        const command_t command = *found;
        // The player's alias stays his: the server's program neither takes its lines nor stops it running.
        const cmd_alias_t* alias = Cmd_FindAlias(Cmd_Argv(0));
        const bool players_alias = alias && alias->owner == cmd_owner_t::player;
        if (command.claimed_by_client_program && !players_alias && core_hooks.client_program_command(line))
            return;
        ExecuteAtConsole(command);
    }

    // A server's alias named as a command or a cvar would take the player's own lines for them, with what he gives
    // them: a password typed into set or rcon_password, run as the server's and sent on to it.
    const cmd_alias_t* alias = Cmd_FindAlias(Cmd_Argv(0));
    if (alias && alias->owner > Cmd_LineOwner() && (found || Cvar_FindVar(Cmd_Argv(0))))
        alias = nullptr;
    if (alias)
        ExecuteAlias(*alias);
    else if (!found && !Cvar_Command() && host_framecount > 0)
        Con_Printf("Unknown command \"%s\"\n", Cmd_Argv(0).c_str());
}

} // namespace

void Cmd_ExecuteString(std::string_view text, cmd_source_t source)
{
    // Our own copy: the command may free or overwrite the caller's.
    const std::string line(UpToZero(text));

    lock_guard_t lock(server_mutex);
    scoped_value_t restore_storage(token_storage_used, token_storage_used);
    const arguments_t arguments = Cmd_TokenizeString(line);
    scoped_value_t use_arguments(current, &arguments);
    scoped_value_t use_source(cmd_source, source);
    if (arguments.count > 0)
        Dispatch(line);
}

int Cmd_Argc()
{
    return current->count;
}

zstring_t Cmd_Argv(int index)
{
    return index >= 0 && index < current->count ? current->words[index] : "";
}

zstring_t Cmd_Args()
{
    return current->rest;
}

std::string Cmd_ArgumentText()
{
    std::string text(Cmd_Argc() == 2 ? Cmd_Argv(1) : Cmd_Args());
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

int Cmd_CheckParm(std::string_view word)
{
    for (int i = 1; i < Cmd_Argc(); i++) {
        if (EqualsNoCase(Cmd_Argv(i), word))
            return i;
    }
    return 0;
}

void Cmd_ForwardToServer_f()
{
    line_string_t text;
    if (!EqualsNoCase(Cmd_Argv(0), "cmd"))
        text.appendf("%s ", Cmd_Argv(0).c_str());
    text += Cmd_Args();
    if (!text.empty())
        core_hooks.forward_to_server(text);
}
