// Saved games: a text with the level's name and time, the program's globals and entities, and then, in a comment
// that older readers skip, the light styles, precache lists and string buffers.
#pragma once

#include "core/text/string.h"

inline constexpr int SAVEGAME_VERSION = 5;

void Host_InitSavegameCommands();

// Writes the current machine's state; for another than the server's, as a crash dump. A failure leaves the old file.
void Host_PerformSaveGame(zstring_t filename);
void Host_Loadgame_f();
