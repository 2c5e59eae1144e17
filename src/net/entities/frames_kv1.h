// KV1 to KV3: each frame lists all the visible entities, as changes to the last frame that the client acknowledged.
#pragma once

#include "net/entities/frame.h"
#include "net/entities/history.h"

struct entityframe_database_t {
    entityframe_history_t history;
    entityframe_record_t work;
    int last_frame = 0;  // server: the last one written
    int acked_frame = 0; // server
    int next_entity = 1; // server: where the changes of the next frame start
};

// Changes that do not fit wait for a later frame, which starts with them.
bool EntityFrame_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                            entityframe_database_t& database);
void EntityFrame_AckFrame(entityframe_database_t& database, int frame_number);

void EntityFrame_CL_ReadFrame(const entity_input_t& input, entityframe_database_t& database);
