// The parser of the server's messages, from the network or from a demo.
#pragma once

#include "core/cvar.h"
#include "core/message.h"

extern cvar_t demo_morvena;

// Registers the cvars and commands of the parser and of the readers beside it.
void CL_Parse_Init();
void CL_Parse_Shutdown();

// A message that cannot be understood disconnects the client and raises Host_Error.
void CL_ParseServerMessage(msg_reader_t& in);
