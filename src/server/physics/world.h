// Asking the server's world what is where. All of it needs the server machine to be current.
#pragma once

#include "server/edict.h"
#include "server/shared/sweep.h"

trace_t SV_Trace(const trace_request_t& request);

inline trace_t SV_LineTrace(vec3_t start, vec3_t end, int type, sv_edict_t pass, int mask)
{
    return SV_Trace({start, end, {}, type, pass ? &*pass : nullptr, mask});
}

// The entity's own box, stopped by what stops the entity.
inline trace_t SV_BoxTrace(sv_edict_t ent, vec3_t start, vec3_t end, int type = MOVE_NORMAL)
{
    return SV_Trace(VM_EntityMove(*ent, start, end, type));
}

// Supercontents.
int SV_ContentsAtPoint(vec3_t point);
// SV_ContentsAtPoint of each point, ORed together.
int SV_ContentsAtPoints(std::span<const vec3_t> points);

// Runs the touch functions of the triggers that the entity overlaps where it was last linked.
void SV_TouchTriggersInBox(sv_edict_t ent);
void SV_LinkAndTouch(sv_edict_t ent);

// Runs the touch functions of the entity and of the one that its trace hit.
void SV_TouchEachOther(sv_edict_t ent, const trace_t& trace);
