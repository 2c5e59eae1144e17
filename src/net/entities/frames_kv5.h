// KV5 to KV7: each frame carries as many changes as fit, the most urgent first. What a lost frame held is sent again.
#pragma once

#include "core/memory.h"
#include "net/entities/frame.h"
#include "net/protocol/stats.h"

inline constexpr int ENTITYFRAME5_MAXPACKETLOGS = 64;

// Only the server keeps one.
struct entityframe5_database_t {
    struct progress_t {
        uint32_t pending_bits = 0;
        uint32_t lost_bits = 0; // used only inside EntityFrame5_LostFrame
        // 0 when there is nothing to send. The chain is this up to the top priority, 31; beyond it the priority goes
        // on rising with every frame that the entity waits, to order the entities of the top chain.
        int priority = 0;
        bool in_view = false;
        int last_sent_frame = 0; // or the frame in which it came into view
    };

    // What an unacknowledged frame carried.
    struct packet_log_t {
        struct entry_t {
            uint32_t number;
            uint32_t bits;
        };

        int frame_number = 0; // 0 when the log is free
        pool_vector_t<entry_t> entries;
        stat_bits_t stat_bits;
    };

    int last_frame = 0;
    std::array<packet_log_t, ENTITYFRAME5_MAXPACKETLOGS> packet_logs;
    // A client that never acknowledges fills the logs again every few dozen frames, for as long as it stays: that is
    // told once.
    bool overflow_noted = false;
    // By entity number.
    pool_vector_t<progress_t> progress;
    pool_vector_t<entity_state_t> held_states; // the client's, once the pending bits have arrived
};

// In KV6 and KV7 the unsent statistics go with the frame. False when there was nothing to say.
bool EntityFrame5_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                             entityframe5_database_t& database, client_stats_t& stats);
// Both deal with every frame up to that number.
void EntityFrame5_LostFrame(entityframe5_database_t& database, int frame_number, client_stats_t& stats);
void EntityFrame5_AckFrame(entityframe5_database_t& database, int frame_number);

void EntityFrame5_CL_ReadFrame(const entity_input_t& input);
