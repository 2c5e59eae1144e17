// The records behind commands and aliases, for the files of this folder. Both lists are in byte order of the names.
#pragma once

#include "core/cmd.h"
#include "core/memory.h"

struct command_t {
    zstring_t name;
    zstring_t description;
    command_handler_t console_handler;
    command_handler_t client_handler;
    bool claimed_by_client_program;
};

struct cmd_alias_t {
    fixed_string_t<32> name;
    std::string value;                       // ends in a line feed
    cmd_owner_t owner = cmd_owner_t::player; // whose line defined it; its body runs as theirs
};

extern pool_vector_t<command_t> cmd_commands;
extern pool_vector_t<cmd_alias_t> cmd_aliases;

// Ignoring case.
const command_t* Cmd_FindCommand(std::string_view name);
const cmd_alias_t* Cmd_FindAlias(std::string_view name);

// How many alias bodies have been put into the buffer since start-up; under server_mutex.
extern uint64_t cmd_alias_runs;

// Replaces the $ references in `text`. With an alias, the arguments of the command being executed are its arguments.
// Returns whose the cvar values put in are: the most another's of their owners, or the player's for none.
cmd_owner_t Cmd_ExpandText(line_string_t& out, std::string_view text, const cmd_alias_t* alias);

void Cbuf_InitCommands();
// Cbuf_InsertText, with the lines `owner`'s.
void Cbuf_InsertTextFrom(std::string_view text, cmd_owner_t owner);
void Cmd_InitAliasCommands();
