// The client's entities as the entity frames of every protocol fill them.
#pragma once

#include "net/entities/frame.h"

entity_sink_t& CL_EntitySink();

// For the message being parsed, stamped with its server time.
entity_input_t CL_EntityInput(msg_reader_t& in);

// Makes `state` the current state of its entity, the old one the previous; marks it in use while it is active, and
// then updates its interpolation.
void CL_StoreEntityState(const entity_state_t& state);
