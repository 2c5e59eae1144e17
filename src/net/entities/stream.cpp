/*
 * Picks the encoding of entity frames by protocol, for the writing and the reading end. On the
 * server, acknowledge() goes to the same database that write() used, so the protocol must stay the
 * same between them.
 */
#include "net/entities/stream.h"

#include "net/protocol/version.h"

bool entity_writer_t::write(sz_buffer_t& datagram, sz_buffer_t& reliable, const entity_frame_t& frame,
                            client_stats_t& stats)
{
    if (Protocol_IsKV(protocol, 5, 7))
        return EntityFrame5_WriteFrame(datagram, protocol, frame, kv5, stats);

    Protocol_WriteStatsReliable(stats, reliable, protocol);
    if (protocol == PROTOCOL_KV4)
        return EntityFrame4_WriteFrame(datagram, frame, kv4);
    if (Protocol_IsKV(protocol, 1, 3))
        return EntityFrame_WriteFrame(datagram, protocol, frame, kv1);
    return EntityFrameZorva_WriteFrame(datagram, protocol, frame);
}

int entity_writer_t::next_logged_frame() const
{
    return Protocol_IsKV(protocol) ? last_frame() + 1 : 0;
}

void entity_writer_t::acknowledge(int frame_number, client_stats_t& stats, function_ref_t<void(int frame_number)> lost)
{
    // While last_frame() is 0 no number gets past this test, as `acknowledged` starts at 0.
    if (frame_number <= acknowledged || frame_number > last_frame())
        return;
    // With 5 acknowledged before and 8 now, this is 6, and frames 6 and 7 count as lost.
    const int first_missed = std::exchange(acknowledged, frame_number) + 1;

    if (Protocol_IsKV(protocol, 1, 3)) {
        EntityFrame_AckFrame(kv1, frame_number);
    } else if (protocol == PROTOCOL_KV4) {
        EntityFrame4_AckFrame(kv4, frame_number);
    } else {
        // The losses go first: EntityFrame5_AckFrame deals with every frame up to its number, and
        // would take the missed ones for received.
        if (first_missed < frame_number)
            EntityFrame5_LostFrame(kv5, frame_number - 1, stats);
        EntityFrame5_AckFrame(kv5, frame_number);
    }
    for (int missed = first_missed; missed < frame_number; missed++)
        lost(missed);
}

void entity_reader_t::read_frame(const entity_input_t& input)
{
    if (Protocol_IsKV(input.protocol, 1, 3))
        EntityFrame_CL_ReadFrame(input, kv1);
    else if (input.protocol == PROTOCOL_KV4)
        EntityFrame4_CL_ReadFrame(input, kv4);
    else
        EntityFrame5_CL_ReadFrame(input);
}
