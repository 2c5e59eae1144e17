// Completing the word before the console's cursor: commands, cvars, aliases, players, files and maps.
#pragma once

#include <string_view>

// What separates the words of the console's line.
inline constexpr std::string_view WORD_SEPARATORS = " \"';";

void Con_Completion_Init();
void Con_CompleteCommandLine();
