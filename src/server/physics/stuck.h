// Getting entities out of the walls and floors that they have ended up in.
#pragma once

#include "server/edict.h"

// Looks for a free place close by. False when the entity stays stuck.
bool SV_NudgeOutOfSolid(sv_edict_t ent);

// The same, which falls back on the last place where the player was free.
void SV_FreeStuckPlayer(sv_edict_t ent);

// Prints a line for every entity that stands stuck where it is, of those that physics holds to the world.
void SV_ReportStuckEntities();
