// Short-lived events: impacts, explosions, beams and flashes.
#pragma once

#include "core/message.h"

// The body of svc_temp_entity, in either vocabulary.
void CL_ParseTempEntity(msg_reader_t& in);

// One of the impacts and explosions that need only a place, by its TE_* type: its particles and its sound.
// False for any other type.
bool CL_SpawnPointEvent(int type, const vec3_t& origin);

// Whether the server's messages may start one more effect (particles, sound, light) in this frame, of a budget far
// beyond what a game sends; counts it when they may.
bool CL_TakeServerEffect();

// A tink, or now and then a whine.
void CL_PlayRicochet(const vec3_t& origin);
