// Translating a program's string globals through a .po file.
#pragma once

#include "core/cvar.h"

extern cvar_t prvm_language;

// While loading: translates the current machine's texts, or writes them out when the language is "dump".
void PRVM_TranslateStrings(zstring_t program_filename);
