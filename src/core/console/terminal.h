// Console lines as a text terminal can show them.
#pragma once

#include <string_view>

void Con_Terminal_Init();

// Translates the console font's special characters and the colour codes, and writes the line. Needs con_mutex.
void Con_PrintToTerminal(std::string_view line);

// The ASCII character that looks most like one of the console font's.
char Con_PlainCharacter(char glyph);
