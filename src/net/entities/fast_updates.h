// The ZORVA family: every visible entity in every message, as its differences from the baseline.
#pragma once

#include "core/memory.h"
#include "net/entities/frame.h"

// On the client: the entities that are in view through fast updates.
struct fast_update_set_t {
    pool_vector_t<uint8_t> updated; // by entity number
};

// The viewer first, then the nearest; stops at the first update that does not fit. True when any was written.
bool EntityFrameZorva_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame);

// The rest of the update that begins with `first_byte`. A bad one raises Host_Error.
void EntityFrameZorva_ReadEntity(const entity_input_t& input, fast_update_set_t& seen, int first_byte);

// After each message: hides the entities whose last update is not of server time `time`.
void EntityFrameZorva_MarkUnseenEntities(entity_sink_t& entities, fast_update_set_t& seen, double time);
