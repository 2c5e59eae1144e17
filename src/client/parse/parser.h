// The parser of the server's messages, from the network or from a demo.
#pragma once

#include "core/message.h"

void CL_Parse_Init();

// A message that cannot be understood disconnects the client and raises Host_Error.
void CL_ParseServerMessage(msg_reader_t& in);
