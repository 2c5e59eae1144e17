// The recent frames that KV1 to KV4 code new ones against. Both ends keep one.
#pragma once

#include "core/memory.h"
#include "net/entities/state.h"

inline constexpr int MAX_ENTITY_HISTORY = 64;
// The most states that the KV1 to KV3 frames hold together.
inline constexpr size_t MAX_ENTITY_DATABASE = 65536;

struct entityframe_record_t {
    int frame_number = -1;
    pool_vector_t<entity_state_t> states; // the active ones, by rising number
};

// Records keep their storage when they are dropped, so a steady stream of frames allocates nothing.
class entityframe_history_t {
public:
    // Oldest first.
    std::span<const entityframe_record_t> frames() const { return {records.data(), count}; }
    bool full() const { return count == records.size(); }
    size_t state_count() const;
    const entityframe_record_t* find(int frame_number) const;

    // Takes the states of `record`, and leaves it empty. The history must not be full.
    void add(entityframe_record_t& record);
    void drop_oldest(size_t how_many = 1);
    void drop_before(int64_t frame_number);
    void clear() { count = 0; }

private:
    std::array<entityframe_record_t, MAX_ENTITY_HISTORY> records;
    size_t count = 0;
};
