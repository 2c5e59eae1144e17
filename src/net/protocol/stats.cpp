/*
 * Compares each tick's statistics with the last ones, marks the differences in unsent, and writes
 * statistics in the form that suits protocol and value.
 */
#include "net/protocol/stats.h"

#include "net/protocol/opcodes.h"

void Protocol_UpdateClientStats(client_stats_t& stats, const stat_values_t& values)
{
    if (stats.values == values)
        return;
    // Bits are only added here, so a change that is still unsent stays marked through later ticks,
    // even if the value goes back.
    for (size_t stat = 0; stat < values.size(); stat++) {
        if (stats.values[stat] != values[stat])
            stats.unsent.set(stat);
    }
    stats.values = values;
}

void Protocol_WriteStat(sz_buffer_t& out, int stat, int value, protocolversion_t protocol)
{
    const bool zw = protocol == PROTOCOL_ZW;
    const bool has_byte_form = zw || protocol == PROTOCOL_KV6 || protocol == PROTOCOL_KV7;
    // The short form takes 3 bytes in place of 6, but its value is one unsigned byte, so -1 or 256
    // needs the long one.
    if (has_byte_form && value >= 0 && value <= 255) {
        // The plus signs turn both opcodes into int, as they belong to different enums.
        MSG_WriteByte(out, zw ? +zw_svc_updatestat : +svc_updatestatubyte);
        MSG_WriteByte(out, stat);
        MSG_WriteByte(out, value);
    } else {
        MSG_WriteByte(out, zw ? +zw_svc_updatestatlong : +svc_updatestat);
        MSG_WriteByte(out, stat);
        MSG_WriteLong(out, value);
    }
}

void Protocol_WriteStatsReliable(client_stats_t& stats, sz_buffer_t& reliable, protocolversion_t protocol)
{
    for (const stat_t stat :
         {STAT_TOTALSECRETS, STAT_TOTALMONSTERS, STAT_SECRETS, STAT_MONSTERS, STAT_VIEWHEIGHT, STAT_VIEWZOOM}) {
        if (stats.unsent[stat]) {
            stats.unsent.reset(stat);
            Protocol_WriteStat(reliable, stat, stats.values[stat], protocol);
        }
    }
}
