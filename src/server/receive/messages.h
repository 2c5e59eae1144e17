// What a connected client sends: commands, moves and acknowledgements.
#pragma once

#include "server/client.h"

// Needs the server machine to be current. A malformed message drops the client.
void SV_ReadClientMessage(sv_client_t& client, msg_reader_t& in);
