// What a client is told of its own player: damage, view, and the status numbers.
#pragma once

#include "server/client.h"

// Writes svc_clientdata, after svc_damage and svc_setangle where they are due. Returns the stats of this moment.
stat_values_t SV_WriteClientData(sv_client_t& client, sz_buffer_t& out);
void SV_WriteSetAngle(sz_buffer_t& out, const vec3_t& angles);
