/*
 * Keeps the sorted list of console commands, and holds the commands that list, search and print.
 * Adding one searches twice: a scan that ignores case looks for a clash, then a binary search by
 * exact bytes finds where to insert, which keeps the order that this search relies on. Listing and
 * completion walk the list, so their output comes in the same order. Adding a command and clearing
 * the claims take server_mutex; the lookups and listings here take no lock themselves.
 */
#include "core/command/registry.h"

#include "core/command/listing.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/progress.h"
#include "core/text/wildcard.h"

#include <algorithm>

pool_vector_t<command_t> cmd_commands;

namespace {

// The first command whose name is not below `name`, or the end. Upper case sorts before lower, so
// "Zed" goes in before "alias".
auto LowerBound(std::string_view name)
{
    return std::partition_point(cmd_commands.begin(), cmd_commands.end(),
                                [&](const command_t& command) { return command.name < name; });
}

command_t* FindCommand(std::string_view name)
{
    // A binary search would not do here: names that differ only in case need not be neighbours, as
    // "cmd" sorts between "Echo" and "echo".
    const auto found = std::find_if(cmd_commands.begin(), cmd_commands.end(),
                                    [&](const command_t& command) { return EqualsNoCase(command.name, name); });
    return found != cmd_commands.end() ? &*found : nullptr;
}

void Cmd_List_f()
{
    name_filter_t filter(Cmd_Argv(1));
    for (const command_t& command : cmd_commands) {
        if (filter.accept(command.name))
            Con_Printf("%s : %s\n", command.name.c_str(), command.description.c_str());
    }
    Con_Printf("%s\n\n", filter.summary("Command").c_str());
}

void Cmd_Apropos_f()
{
    if (Cmd_Argc() < 2) {
        Con_Print("usage: apropos <string>\n");
        return;
    }

    // A plain word is to be found anywhere in the text, so "vol" becomes "*vol*"; an argument with
    // wildcards is used as typed.
    const std::string pattern = COM_Format(Match_IsPattern(Cmd_Args()) ? "%s" : "*%s*", Cmd_Args().c_str());
    int count = 0;
    const auto accept = [&](std::string_view name, std::string_view text) {
        const bool matches = Match_PatternWithSeparators(name, pattern, letter_case_t::ignore) ||
                             Match_PatternWithSeparators(text, pattern, letter_case_t::ignore);
        count += matches;
        return matches;
    };

    for (const cvar_t* var = cvar_vars; var; var = var->next) {
        if (accept(var->name, var->description))
            Cvar_PrintDescribed("cvar ^3%s^7 is \"%s\" [\"%s\"] %s\n", *var);
    }
    for (const command_t& command : cmd_commands) {
        if (accept(command.name, command.description))
            Con_Printf("command ^2%s^7: %s\n", command.name.c_str(), command.description.c_str());
    }
    for (const cmd_alias_t& alias : cmd_aliases) {
        // The format has no line feed, since the alias's value ends in its own.
        if (accept(alias.name, alias.value))
            Con_Print(COM_Format("alias ^5%s^7: %s", alias.name.c_str(), alias.value.c_str()));
    }
    Con_Printf("%i result%s\n\n", count, count > 1 ? "s" : "");
}

void Cmd_Echo_f()
{
    for (int i = 1; i < Cmd_Argc(); i++)
        Con_Printf("%s ", Cmd_Argv(i).c_str());
    Con_Print("\n");
}

void Cmd_Cprint_f()
{
    line_string_t text;
    for (int i = 1; i < Cmd_Argc(); i++) {
        const std::string_view word = Cmd_Argv(i);
        if (i > 1)
            text += ' ';
        for (size_t at = 0; at < word.size(); at++) {
            const char escaped = word[at] == '\\' ? CharAt(word, at + 1) : 0;
            text += escaped == 'n' ? '\n' : word[at];
            at += escaped == 'n' || escaped == '\\';
        }
    }
    if (Cmd_Argc() > 1)
        Progress_CenterPrint(text);
}

} // namespace

void Cmd_AddCommand_WithClientCommand(const char* name, command_handler_t console_handler,
                                      command_handler_t client_handler, const char* description)
{
    // Held from the search to the insert, so that two threads adding the same name cannot both
    // find it free.
    lock_guard_t lock(server_mutex);
    // Without handlers the call is a claim: a known command keeps its handlers and only gets the
    // flag, while an unknown name gets an entry with no handlers.
    const bool is_claim = !console_handler && !client_handler;
    // Lines find their command ignoring case, so a name that differs only in case would take another's lines.
    command_t* existing = FindCommand(name);
    if (Cvar_FindVar(name))
        Con_Printf("Cmd_AddCommand: %s already defined as a var\n", name);
    else if (!existing)
        cmd_commands.insert(LowerBound(name), {name, description, console_handler, client_handler, is_claim});
    else if (is_claim)
        existing->claimed_by_client_program = true;
    else
        Con_Printf("Cmd_AddCommand: %s already defined\n", name);
}

void Cmd_AddCommand(const char* name, command_handler_t console_handler, const char* description)
{
    Cmd_AddCommand_WithClientCommand(name, console_handler, nullptr, description);
}

bool Cmd_Exists(std::string_view name)
{
    return Cmd_FindCommand(name) != nullptr;
}

const command_t* Cmd_FindCommand(std::string_view name)
{
    return FindCommand(name);
}

// Entries that a claim added stay in the list, and claiming the name again just sets the flag.
void Cmd_ClearCSZCCommands()
{
    lock_guard_t lock(server_mutex);
    for (command_t& command : cmd_commands)
        command.claimed_by_client_program = false;
}

std::vector<zstring_t> Cmd_CompleteListCommands(std::string_view partial)
{
    std::vector<zstring_t> names;
    for (const command_t& command : cmd_commands) {
        // An empty `partial` offers nothing, rather than every command.
        if (Completes(command.name, partial))
            names.push_back(command.name);
    }
    return names;
}

void Cmd_CompletePrintCommands(std::string_view partial)
{
    for (const command_t& command : cmd_commands) {
        if (Completes(command.name, partial))
            Con_Printf("^2%s^7: %s\n", command.name.c_str(), command.description.c_str());
    }
}

// Not null, so a command added with it is not taken for a claim.
void Host_NoOperation_f() {}

void Cmd_InitCommands()
{
    Cbuf_InitCommands();
    Cmd_InitAliasCommands();
    Cvar_InitCommands();
    Cmd_AddCommand("echo", Cmd_Echo_f, "print a message to the console (useful in scripts)");
    Cmd_AddCommand("cmd", Cmd_ForwardToServer_f, "send a console commandline to the server (used by some mods)");
    Cmd_AddCommand(
        "cmdlist", Cmd_List_f,
        "lists all console commands beginning with the specified prefix or matching the specified wildcard pattern");
    Cmd_AddCommand(
        "apropos", Cmd_Apropos_f,
        "lists all console variables/commands/aliases containing the specified string in the name or description");
    Cmd_AddCommand("cprint", Cmd_Cprint_f, "print something at the screen center");
}
