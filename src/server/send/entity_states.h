// What the network is to know of each entity in this tick. It is worked out once, for all clients.
#pragma once

#include "net/entities/state.h"
#include "server/edict.h"

// Where an entity can be seen or make itself felt, and the map's clusters that this touches.
struct cull_box_t {
    box_t box{};
    int cluster_count = -1; // when there are too many to list, or the map cannot tell
    std::array<int, 16> clusters{};
};

struct send_entity_t {
    entity_state_t state;
    // The stamps of the last viewer for whom it was examined, and chosen. They never run round: at 32 bits a busy
    // server would do so within weeks, and an entity then counted as chosen for a viewer it was never checked for.
    uint64_t considered = 0, chosen = 0;
    bool is_submodel = false;
    cull_box_t cull;
};

struct send_entities_t {
    pool_vector_t<send_entity_t> by_number; // the state is ACTIVE_NOT for those that are not networked
    pool_vector_t<int> numbers;             // of the others, rising
};

extern send_entities_t sv_sendentities;

// The clusters of the last level mean nothing in the next.
void SV_ClearSendEntities();
void SV_BuildSendEntities();
// The box in which the entity can be seen, as its fields are now; the one that SV_BuildEntityState culls with.
box_t SV_EntityCullBox(sv_edict_t ent);
// False, with `out` unchanged, when the entity is not networked.
bool SV_BuildEntityState(sv_edict_t ent, send_entity_t& out);
