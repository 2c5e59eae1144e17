// A client's movement commands: collected from a packet, then left for the next tick or, for a client that predicts
// its own movement, run at once.
#pragma once

#include "core/memory.h"
#include "server/client.h"

// The moves of one packet.
struct move_queue_t {
    std::array<move_command_t, 128> moves;
    size_t count = 0;
};

// True when a read ran past the end of the packet; says which read, for whoever looks into a bad client.
bool SV_ReadPastEnd(const msg_reader_t& in, source_position_t where = source_position_t::here());

// The body of clc_move.
void SV_ParseMoveMessage(sv_client_t& client, msg_reader_t& in, move_queue_t& queue);
void SV_RunQueuedMoves(sv_client_t& client, move_queue_t& queue);

// Shows the program the client's current command, in the fields of its entity.
void SV_CopyMoveToEntity(sv_client_t& client);
