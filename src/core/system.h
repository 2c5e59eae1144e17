// The operating system: clock, sleep, terminal, and the program's own file.
#pragma once

#include "core/text/string.h"

#include <optional>

struct cvar_t;
extern cvar_t sys_usenoclockbutbenchmark;

extern bool sys_nostdout;
// The program's own file, to which a pack may be appended; -1 when it could not be opened.
extern int com_selffd;

void Sys_Init_Commands();
// Opens /dev/null in place of any of standard input, output and error that the process was started without, so that
// no file or socket of the engine's takes their numbers: the terminal's lines would be read from it, or written into
// it. First thing in main, before anything is opened.
void Sys_FillStandardStreams();
void Sys_OpenSelfFile();
void Sys_Shutdown();

// For a server run as a service or any program run from a terminal: from here on SIGINT, SIGTERM and SIGHUP (the
// terminal has gone) only ask for a quit, which the frame loop carries out, so that the players, the masters and the
// log are told and the settings saved. A signal that comes while a quit is asked for or under way ends the process at
// once. A signal that the process was started with ignored, as by nohup, stays ignored.
void Sys_CatchQuitSignals();
// The signal that asked for a quit; 0 while none has.
int Sys_QuitSignal();
// The shutdown has begun: a signal now ends the process at once.
void Sys_BeginQuit();

// Seconds since the first reading. Never runs backwards; any thread may read it.
double Sys_DoubleTime();
void Sys_Sleep(int microseconds);
// The local time in a strftime format.
fixed_string_t<128> Sys_TimeString(zstring_t format);

// From the system's own source: for challenges, and whatever else a peer must not guess.
void Sys_RandomBytes(std::span<unsigned char> bytes);

void Sys_PrintToTerminal(std::string_view text);
// The next whole line typed at a dedicated server's terminal, without its line end. Never waits.
std::optional<std::string> Sys_ConsoleInput();

// This platform offers no clipboard, shared libraries or profiler; callers need not know.
std::optional<std::string> Sys_GetClipboardData();
void* Sys_LoadLibrary(std::span<const char* const> names);
void Sys_UnloadLibrary(void* library);
void Sys_AllowProfiling(bool enable);
