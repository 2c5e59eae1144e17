// KV4: each frame covers a range of entity numbers, as changes to a reference frame that both ends hold.
#pragma once

#include "net/entities/frame.h"
#include "net/entities/history.h"

// A commit is all of a frame's reference with the frame's range replaced. So what acknowledging it leads to does not
// depend on which other frames arrived.
struct entityframe4_database_t {
    entityframe_record_t reference;
    entityframe_history_t commits; // not yet acknowledged
    entityframe_record_t work;
    int next_entity = 1; // server: where the next frame starts
    int last_frame = 0;  // server
};

bool EntityFrame4_WriteFrame(sz_buffer_t& out, const entity_frame_t& frame, entityframe4_database_t& database);
// True when that frame is now the reference. Going back to frame -1, which holds nothing, empties the database.
bool EntityFrame4_AckFrame(entityframe4_database_t& database, int frame_number);

void EntityFrame4_CL_ReadFrame(const entity_input_t& input, entityframe4_database_t& database);
