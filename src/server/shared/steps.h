// How monsters move: in whole steps that the program asks for, up and down stairs but not off ledges.
#pragma once

#include "server/shared/game_world.h"

// Whether the box is supported under its middle and no corner hangs over more than a step's drop.
bool VM_GroundUnderBox(const prvm_edict_t& ent, int trace_type = MOVE_NOMONSTERS);

// Moves the entity, without linking it, unless the step is refused. Fliers and swimmers also seek their enemy's height.
bool VM_MonsterStep(prvm_edict_t& ent, vec3_t move, bool report_traces = false);

// The move of `distance` units along a yaw.
vec3_t VM_StepAlongYaw(float yaw, float distance);

// How far droptofloor looks.
inline constexpr vec3_t DROP_TO_FLOOR{0, 0, -256};

// Marks the entity as standing on the entity that the trace hit.
void VM_StandOn(prvm_edict_t& ent, const trace_t& trace);
