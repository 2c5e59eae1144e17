// The world that the client-side program's builtins live in: the client's map, the server's entities it knows, and
// the program's own entities in cl.world.
#pragma once

#include "client/collision.h"

// Makes it the client machine's world, and finds the fields that the program may lack. After the program is loaded.
void CL_VM_SetWorld();

// Puts the entity into cl.world where its box now is, and sets its absolute box.
void CL_LinkEdict(prvm_edict_t& ent);

// What the move type lets a trace hit: network brush models unless it is MOVE_WORLDONLY, network players unless it
// is that or MOVE_NOMONSTERS, and the program's entities always.
unsigned CL_HitsForMoveType(int type);

// A trace of the program's, which also leaves the result in the trace globals and trace_networkentity.
client_trace_t CL_VM_ReportedTrace(const trace_request_t& request, unsigned hit);

// The entity's own transform, whatever it is attached to. A view model hangs from the program's view.
matrix4x4_t CL_GetEntityMatrix(const prvm_edict_t& ent, bool view_model);

// For RF_PROGRAM_USEAXIS: the axes that the program left in v_forward, v_right and v_up, at `origin`, scaled.
matrix4x4_t CL_VM_AxisMatrix(const vec3_t& origin, float scale);
