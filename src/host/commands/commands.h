// The host's console commands, by topic. Those that players can send run for host_client.
#pragma once

#include "core/cmd.h"

#include <initializer_list>

struct host_command_t {
    const char* name;
    command_handler_t console_handler; // null: the console forwards it to the server
    command_handler_t client_handler;  // null: players cannot send it
    const char* description;
};

void Host_AddCommands(std::initializer_list<host_command_t> commands);

// All of the below.
void Host_InitCommands();

void Host_InitLevelCommands();
void Host_InitConnectionCommands();
void Host_InitSignonCommands();
void Host_InitStatusCommands();
void Host_InitPlayerCommands();
void Host_InitCheatCommands();
void Host_InitChatCommands();
void Host_InitViewCommands();

// Makes sv_cheats count for the level that is about to start.
void Host_LatchCheats();
// Starts a level for "map", "restart", "changelevel" or "load". False when there is no such map.
bool Host_StartLevel(std::string_view name);

// To whoever gave the command: a player, or the console.
[[gnu::format(printf, 1, 2)]] void Host_Answer(const char* format, ...);
