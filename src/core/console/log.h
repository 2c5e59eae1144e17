// Copies of the console's output: the log file, UDP listeners, and the reply to a remote-console command.
#pragma once

#include "core/text/string.h"

struct cvar_t;
extern cvar_t log_file;
extern cvar_t log_dest_udp;

void Log_Init();
// Opens the log, and writes out all that was printed before the first call.
void Log_Start();
void Log_Close();
// Appends to a file in the user's game directory.
[[gnu::format(printf, 2, 3)]] void Log_Printf(zstring_t file_name, const char* format, ...);
// Sends what has gathered for the UDP listeners. Once a frame.
void Log_DestBuffer_Flush();

// From Init on, what this thread prints is also handed to `send`, in whole packets. End sends the rest; Abort drops it.
void Con_Rcon_Redirect_Init(void (*send)(std::string_view packet));
void Con_Rcon_Redirect_Flush();
void Con_Rcon_Redirect_End();
void Con_Rcon_Redirect_Abort();
bool Con_Rcon_Redirect_Active();

// For the print core, which holds con_mutex.
void Log_ConPrint(std::string_view line);
// Characters that the packet now gathering takes before it is sent; SIZE_MAX while none gathers.
size_t Con_Rcon_Room();
// Sends the packet each time it fills.
void Con_Rcon_AddText(std::string_view text);
