// Showing and changing a machine's entities and globals from the console.
#pragma once

#include "vm/prog.h"

// The fields that are not 0, and that match the wildcard if there is one.
void PRVM_ED_Print(const prvm_edict_t& ent, std::string_view wildcard = {});
void PRVM_ED_PrintNumber(int number, std::string_view wildcard = {});

// How many entities use each field.
void PRVM_ED_FieldStats();

void PRVM_InitInspectionCommands();
