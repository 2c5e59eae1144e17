// What every folder may know of the running program: its role, its clock, and the developer switches.
#pragma once

#include "core/cvar.h"
#include "core/thread.h"

// No window, sound or local client. Fixed at start-up.
extern bool host_dedicated;
// Set once Sys_Quit has begun.
extern bool host_quitting;

// Sys_DoubleTime at the start of this thread's frame: the server thread keeps its own.
extern thread_local constinit double host_realtime;
extern double host_starttime;
// Frames that the main thread has completed. Changed only under server_mutex. Wide enough for a client that draws a
// thousand frames a second for years.
extern int64_t host_framecount;

// The build's date and kind, and the banner made from it.
extern const char* const buildstring;
extern fixed_string_t<128> engineversion;

// Held by the server thread for a whole tick, while any command runs, and by the main thread whenever else it touches
// the server. Take it before any other lock.
extern mutex_t server_mutex;

extern cvar_t developer;
extern cvar_t developer_extra;
extern cvar_t developer_insane;
extern cvar_t developer_loadfile;
extern cvar_t developer_loading;
extern cvar_t developer_entityparsing;
extern cvar_t host_framerate;
extern cvar_t host_maxwait;

// Starts this folder: memory, commands, console and their cvars. Needs the command line. Later calls do nothing.
void Core_Init();
