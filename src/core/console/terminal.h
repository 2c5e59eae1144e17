// Console lines as a text terminal can show them.
#pragma once

#include <string>
#include <string_view>

void Con_Terminal_Init();

// Translates the console font's special characters and the colour codes, and writes the line. Needs con_mutex.
void Con_PrintToTerminal(std::string_view line);

// The ASCII character that looks most like one of the console font's.
char Con_PlainCharacter(char glyph);

// The text with each of the console font's glyphs as its ASCII look-alike, and other characters of UTF-8 as they are.
std::string Con_PlainText(std::string_view text);
