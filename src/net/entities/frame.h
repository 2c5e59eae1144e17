// What the entity encodings are given: by the server to write a frame, and by the client to read one.
#pragma once

#include "core/cvar.h"
#include "core/message.h"
#include "net/entities/state.h"

extern cvar_t developer_networkentities;

// What one client is to see now.
struct entity_frame_t {
    // By rising number, from 1; all ACTIVE_NETWORK. Entities with a SendEntity function are left out.
    std::span<const entity_state_t* const> states;
    int maxsize = 0;      // the size to which the message may grow
    int entity_slots = 0; // above every entity number
    int maxclients = 0;
    int view_entity = 0;
    uint32_t move_sequence = 0; // of the client's last move that was run
    bool send_if_empty = false; // KV5 to KV7: write a frame though nothing has changed

    const entity_state_t& (*baseline)(int number) = [](int) -> const entity_state_t& { return entitystate_defaults; };
    // For developer_networkentities; may be empty.
    zstring_t (*classname)(int number) = [](int) { return zstring_t(); };
};

// The developer's line about one update that was written.
void EntityFrame_PrintSent(int size, zstring_t classname);

// The client's entities. Every number given is in 1..MAX_EDICTS-1, and below entity_count() except in grow_to_hold.
class entity_sink_t {
public:
    virtual int entity_count() const = 0;
    // Raises the count above `number`.
    virtual void grow_to_hold(int number) = 0;

    virtual const entity_state_t& baseline(int number) const = 0;
    virtual const entity_state_t& current(int number) const = 0;
    virtual bool in_use(int number) const = 0;

    // The current state of entity state.number becomes its previous one, and `state` the current. It is in use
    // exactly when the state is active, and then its interpolation is updated.
    virtual void store(const entity_state_t& state) = 0;

    // The frame is to be acknowledged.
    virtual void frame_received(int frame_number) = 0;
    // KV7: the server has run the moves up to this one.
    virtual void moves_processed(uint32_t sequence) = 0;

protected:
    ~entity_sink_t() = default;
};

// The message being parsed.
struct entity_input_t {
    msg_reader_t& in;
    protocolversion_t protocol;
    double time; // its server time, with which the states are stamped
    entity_sink_t& entities;
};
