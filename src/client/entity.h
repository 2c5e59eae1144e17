// The client's record of one network, static or view entity, and the array in which such records never move.
#pragma once

#include "core/memory.h"
#include "net/entities/state.h"
#include "net/protocol/limits.h"
#include "render/entity.h"

struct client_entity_t {
    entity_state_t baseline_state, previous_state, current_state;
    // The one before previous_state: the three tell prediction whether a door or lift is slowing to a stop.
    entity_state_t earlier_state;
    int number = 0; // its place in cl.entities; 0 for any other

    vec3_t trail_last_origin{};
    bool trail_enabled = false; // a trail may be drawn from trail_last_origin
    float trail_remainder = 0;  // the distance to the next particle of a built-in trail
    float muzzle_flash = 0;     // fades from 1

    // The stretch along which it is being moved, in seconds of message time. The start is as fine as the clock: the
    // times of a ZW game are the client's own, which has run as long as the program, and a float of a day's seconds
    // is up to four milliseconds off, a quarter of a server tick.
    double lerp_start_time = 0;
    float lerp_interval = 0;
    vec3_t oldorigin{}, old_angles{}, new_origin{}, new_angles{};

    bool made_by_program = false; // a static entity that has only `render`, and no baseline to refresh it from
    render_entity_t render;
    uint64_t updated_in_pass = 0; // the last pass over the entities that brought `render` up to date

    bool active() const { return current_state.active != ACTIVE_NOT; }
    // A new state from the server; the two before it are kept.
    void receive(const entity_state_t& state)
    {
        earlier_state = previous_state;
        previous_state = current_state;
        current_state = state;
    }
};

// Records by entity number. The scene points into them, so growing adds blocks and moves nothing.
template <typename T>
class entity_array_t {
public:
    static constexpr unsigned BLOCK_SIZE = 256;

    int size() const { return static_cast<int>(block_count * BLOCK_SIZE); }
    T& operator[](unsigned number) const { return blocks[number / BLOCK_SIZE][number % BLOCK_SIZE]; }
    // Null for a number that it does not hold.
    T* find(int number) const { return number >= 0 && number < size() ? &(*this)[number] : nullptr; }

    // `number` is below MAX_EDICTS. The blocks belong to the pool.
    void grow_to_hold(int number, mem_pool_t* pool)
    {
        while (size() <= number)
            blocks[block_count++] = Mem_AllocArray<T>(pool, BLOCK_SIZE).data();
    }

private:
    std::array<T*, MAX_EDICTS / BLOCK_SIZE> blocks{};
    unsigned block_count = 0;
};
