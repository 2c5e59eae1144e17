// Choosing the entities that one client is to see, and writing them.
#pragma once

#include "server/client.h"

// After SV_BuildSendEntities. It runs the program, which may drop the client.
void SV_WriteClientEntities(sv_client_t& client, sz_buffer_t& datagram, int maxsize);
