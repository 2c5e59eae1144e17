// The line being typed at the console, and its history.
#pragma once

#include "core/text/string.h"

// UTF-8. The first character is always the prompt.
extern std::string con_line;
extern size_t con_cursor; // a byte offset, at least 1
extern bool con_insert_mode;

// How many drawn lines the console is scrolled back. The display keeps it in range.
extern int con_scroll_up;

void Key_ConsoleInput(int key, int character);
void Key_ResetConsoleLine();

// Replaces the text from `start` to the cursor, and leaves the cursor behind it. False when the line would be too long.
bool Key_ReplaceBeforeCursor(size_t start, std::string_view text);

void Key_ReadHistory();
void Key_SaveHistory();
