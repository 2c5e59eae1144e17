// The entities of a ZW server: an update for each player, and lists of the others, each a whole list or changes to
// one of the last 64 received.
#pragma once

#include "core/message.h"
#include "net/entities/state.h"

inline constexpr int ZW_MAX_PACKET_ENTITIES = 64;
inline constexpr int ZW_SNAPSHOT_COUNT = 64;

struct entityframezw_snapshot_t {
    bool invalid = false; // its base was too old, so it was read as a whole list
    int entity_count = 0;
    std::array<entity_state_t, ZW_MAX_PACKET_ENTITIES> entities; // by rising number
};

// By incoming sequence, modulo its size.
struct entityframezw_database_t {
    std::array<entityframezw_snapshot_t, ZW_SNAPSHOT_COUNT> snapshots;
};

// zw_svc_playerinfo.
void EntityStateZW_ReadPlayerUpdate(msg_reader_t& in);
// zw_svc_packetentities, and with `delta` zw_svc_deltapacketentities.
void EntityFrameZW_CL_ReadFrame(msg_reader_t& in, bool delta);

// Clears the state's effects and sets them from the ZW bits.
void EntityStateZW_TranslateEffects(entity_state_t& state, int zw_effects);
