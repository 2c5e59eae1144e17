// The two ends of the stream of entity states, whatever the protocol (except ZW). This is all that the server and the
// client need of this folder. Each end is good for one level: assign a fresh one for the next.
#pragma once

#include "core/function_ref.h"
#include "net/entities/fast_updates.h"
#include "net/entities/frames_kv1.h"
#include "net/entities/frames_kv4.h"
#include "net/entities/frames_kv5.h"

// The server has one for each client.
class entity_writer_t {
public:
    explicit entity_writer_t(protocolversion_t protocol = PROTOCOL_UNKNOWN) : protocol(protocol) {}

    // Appends a frame to the datagram; true when it wrote entity data. Before KV5 it also appends what
    // Protocol_WriteStatsReliable has to say to `reliable`.
    bool write(sz_buffer_t& datagram, sz_buffer_t& reliable, const entity_frame_t& frame, client_stats_t& stats);

    // The number by which svc_cszcentities is logged: that of the coming frame, or 0 in the protocols without frames.
    int next_logged_frame() const;

    // clc_ackframe. Ignores a frame that was never sent or is not newer than the last acknowledged. The frames passed
    // over count as lost, and each is reported to `lost`.
    void acknowledge(int frame_number, client_stats_t& stats, function_ref_t<void(int frame_number)> lost);

private:
    // Only one of the databases is in use.
    int last_frame() const { return kv1.last_frame + kv4.last_frame + kv5.last_frame; }

    protocolversion_t protocol;
    int acknowledged = 0;
    entityframe_database_t kv1;
    entityframe4_database_t kv4;
    entityframe5_database_t kv5;
};

// The client has one.
class entity_reader_t {
public:
    // The body of svc_entities. A short message leaves `badread` set.
    void read_frame(const entity_input_t& input);
    // After an opcode with U_FASTBIT.
    void read_fast_update(const entity_input_t& input, int opcode) { EntityFrameZorva_ReadEntity(input, fast, opcode); }
    // After every server message.
    void end_message(entity_sink_t& entities, double time)
    {
        EntityFrameZorva_MarkUnseenEntities(entities, fast, time);
    }

private:
    fast_update_set_t fast;
    entityframe_database_t kv1;
    entityframe4_database_t kv4;
};
