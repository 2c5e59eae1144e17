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

// Whether putting `text` in place of the line from `start` to the cursor leaves every command of the line ending where
// it ended. Text that holds a semicolon or a line end outside quotes, as a file's or a player's name or a value a
// server set may, would run its rest, which a colour code can make hard to see, as a command of the player's own.
bool Key_KeepsCommandEnds(size_t start, std::string_view text);

void Key_ReadHistory();
void Key_SaveHistory();
