// The words that the program was started with.
#pragma once

#include "core/text/string.h"

#include <optional>

// Word 0 is the program's name.
extern int com_argc;
extern const char* const* com_argv;

// Keeps copies of the words.
void COM_SetCommandLine(std::span<const char* const> words);

// The index of the first word (after the program's name) that equals `word`, or 0.
int COM_CheckParm(std::string_view word);
// The word after it.
std::optional<zstring_t> COM_ParmValue(std::string_view word);

// The first 50 words as one line, with the values given to private cvars masked.
std::string COM_CommandLineText();

// Registers the cvar "cmdline", which holds that line once it is published: only when every private cvar is
// registered can their values be masked, and until then even the developer's print of the change would show them.
void COM_Init_Commands();
void COM_PublishCommandLine();
