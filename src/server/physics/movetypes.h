// One tick of each way to move, and what they share. SV_Physics chooses among them.
#pragma once

#include "server/edict.h"

// Runs the think function as often as it is due in this tick. False when the entity is gone.
bool SV_RunThinks(sv_edict_t ent);

// Monsters: they fall, and otherwise move only by the steps that the program takes. They think as well.
void SV_Physics_Stepper(sv_edict_t ent);
// Doors, lifts and trains, which think by their own clocks.
void SV_Physics_Mover(sv_edict_t ent);
// Whatever flies, falls or bounces.
void SV_Physics_Thrown(sv_edict_t ent);
// Carried by its `aiment`.
void SV_Physics_Attached(sv_edict_t ent);

// Measures how deep a player stands in liquid. True from the waist up.
bool SV_UpdateWaterState(sv_edict_t ent);
// Notices that a small entity has entered or left a liquid.
void SV_WaterTransition(sv_edict_t ent);
