// Short-lived events: impacts, explosions, beams and flashes.
#pragma once

#include "core/message.h"

// The body of svc_temp_entity, in either vocabulary.
void CL_ParseTempEntity(msg_reader_t& in);

// One of the impacts and explosions that need only a place, by its TE_* type: its particles and its sound.
// False for any other type.
bool CL_SpawnPointEvent(int type, const vec3_t& origin);

// A tink, or now and then a whine.
void CL_PlayRicochet(const vec3_t& origin);
