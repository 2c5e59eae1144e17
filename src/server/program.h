// The server's script machine.
#pragma once

#include "server/edict.h"

// Loads the program for sv.protocol and the present number of slots, and leaves the machine current.
void SV_LoadProgram();
// Runs the program's SV_Shutdown, if it has one that has not run yet.
void SV_RunShutdownFunction();

// Floats that have no fixed place and that a program may lack, which gives 0. Not for use in every tick.
float SV_GlobalByName(std::string_view name);
float SV_FieldByName(sv_edict_t ent, std::string_view name);
