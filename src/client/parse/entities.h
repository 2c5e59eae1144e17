// What the server says of entities outside the entity frames: baselines, static entities and sounds; and how each new
// state of an entity is moved to, smoothly or in one jump.
#pragma once

#include "client/entity.h"
#include "core/message.h"

enum class entity_form_t { small, large }; // byte or 16-bit model and frame numbers

void CL_ReadBaseline(msg_reader_t& in, client_entity_t& entity, entity_form_t form);
// A Host_Error when all MAX_STATIC_ENTITIES are taken.
void CL_ReadStaticEntity(msg_reader_t& in, entity_form_t form);
void CL_ReadStaticSound(msg_reader_t& in, entity_form_t form);
// Gives the static entities that came before model `index` of the level was loaded that model.
void CL_GiveStaticEntitiesTheirModel(int index);
// Starts the static sounds that came while sound `index` of the level had no data, once it has.
void CL_StartWaitingStaticSounds(int index);
// svc_sound with `large_sound` under KV1 to KV3's meaning of opcode 54; zw_svc_sound under ZW.
void CL_ParseStartSoundPacket(msg_reader_t& in, bool large_sound);

// After current_state has become the new state and previous_state the one before; only for active states.
void CL_UpdateEntityLerpState(client_entity_t& entity);
