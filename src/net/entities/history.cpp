/*
 * Keeps the records in the first `count` slots of a fixed array, ordered by age, and moves whole
 * records by swap and rotation.
 */
#include "net/entities/history.h"

#include <algorithm>

size_t entityframe_history_t::state_count() const
{
    size_t total = 0;
    for (const entityframe_record_t& record : frames())
        total += record.states.size();
    return total;
}

const entityframe_record_t* entityframe_history_t::find(int frame_number) const
{
    for (const entityframe_record_t& record : frames()) {
        if (record.frame_number == frame_number)
            return &record;
    }
    return nullptr;
}

void entityframe_history_t::add(entityframe_record_t& record)
{
    // The caller gets the slot's former vector, whose storage can serve its next frame.
    std::swap(records[count++], record);
    record.states.clear();
}

void entityframe_history_t::drop_oldest(size_t how_many)
{
    // Dropped records go behind the kept ones: dropping 2 of 5 puts the third in slot 0.
    std::rotate(records.begin(), records.begin() + how_many, records.begin() + count);
    count -= how_many;
}

void entityframe_history_t::drop_before(int64_t frame_number)
{
    size_t older = 0;
    while (older < count && records[older].frame_number < frame_number)
        older++;
    drop_oldest(older);
}
