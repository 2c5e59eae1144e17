// The client-side program's entities as the rest of the host sees them: the machine's entity hooks, think and
// pre-draw, and the conversion into render entities. Client machine current.
#pragma once

#include "vm/prog.h"

#include <cstdint>

struct render_entity_t;

void CL_VM_InitEntity(prvm_edict_t& ent);
void CL_VM_FreeEntity(prvm_edict_t& ent);
void CL_VM_CountEntities();

// Run the entity's think function when it is due, and its pre-draw function.
void CSZC_Think(prvm_edict_t& ent);
void CSZC_Predraw(prvm_edict_t& ent);

// The entity's alpha, colormod and glowmod, each 1 where the program leaves it 0. A NaN reads as 0, as it does in
// the server's fields, so that no NaN reaches the picture.
void CL_VM_ReadTints(render_entity_t& render, const prvm_edict_t& ent);

// How an entity of the program's is lit: not at all under r_fullbright, and a full-bright one only when entities are
// lit alike, to be evened out.
uint32_t CL_VM_LightingFlags(bool fullbright);
// The render flags that an entity's effects give it alike, drawn by the program or made static: no depth test,
// additive and double-sided.
uint32_t CL_VM_EffectRenderFlags(uint32_t effects);

// Puts the entity into the scene: as its own render entity, or as a temporary one for `number` 0. False when it has
// no model or there is no room.
bool CSZC_AddRenderEntity(prvm_edict_t& ent, int number);
