/*
 * Writes and reads frames that cover a range of entity numbers, as changes against a numbered
 * reference. The writer fills the work record while it writes the changes and then keeps it as a
 * commit; the reader rebuilds that record from the message and commits it too. Each message names
 * the reference it was made from, and the reader acknowledges that number in its own database
 * before it reads the changes, so that both ends start from the same states.
 */
#include "net/entities/frames_kv4.h"

#include "core/console.h"
#include "net/entities/delta_list.h"
#include "net/entities/wire.h"
#include "net/protocol/opcodes.h"

#include <algorithm>

namespace {

constexpr int NO_REFERENCE = -1;
constexpr int END_CODE = 0x8000;
constexpr int TRAILER_SIZE = 4;
constexpr int MIN_FRAME_ROOM = 24;

void EntityFrame4_EmptyDatabase(entityframe4_database_t& database)
{
    database.reference.frame_number = NO_REFERENCE;
    database.reference.states.clear();
    database.commits.clear();
}

// The oldest commit gives way. Waiting for it to be acknowledged would end the stream for good after a long outage.
void Commit(entityframe4_database_t& database, int frame_number)
{
    if (database.commits.full())
        database.commits.drop_oldest();
    // The work record has to be complete by now, so both callers commit after the changes have
    // been written or read into it.
    database.work.frame_number = frame_number;
    database.commits.add(database.work);
}

std::string CommitNumbers(const entityframe4_database_t& database)
{
    std::string numbers;
    for (const entityframe_record_t& commit : database.commits.frames())
        numbers += COM_Format(" %i", commit.frame_number);
    return numbers;
}

// The binary search needs `other` sorted by number. Two calls with the records swapped give the
// arrivals and then the departures.
void TraceMissing(const entityframe_record_t& record, const entityframe_record_t& other, const char* format)
{
    const auto by_number = [](const entity_state_t& a, const entity_state_t& b) { return a.number < b.number; };
    for (const entity_state_t& state : record.states) {
        if (!std::binary_search(other.states.begin(), other.states.end(), state, by_number))
            Con_Printf(format, state.number, state.modelindex);
    }
}

void TraceChange(int number, entity_change_t change)
{
    if (change == entity_change_t::copied) {
        if (EntityFrame_Tracing(3))
            Con_Printf("entity %i: copy\n", number);
    } else if (EntityFrame_Tracing(1)) {
        Con_Printf(change == entity_change_t::updated ? "entity %i: update\n" : "entity %i: remove\n", number);
    }
}

} // namespace

bool EntityFrame4_AckFrame(entityframe4_database_t& database, int frame_number)
{
    // Also while there is no reference yet: the commits made so far must stay, since one of them will become it.
    if (frame_number == database.reference.frame_number)
        return true;
    if (frame_number == NO_REFERENCE) {
        EntityFrame4_EmptyDatabase(database);
        return true;
    }

    // A number without a commit leaves the reference as it is and makes the result false, yet the
    // commits up to that number still go.
    const entityframe_record_t* commit = database.commits.find(frame_number);
    if (commit) {
        if (EntityFrame_Tracing(2)) {
            TraceMissing(*commit, database.reference, "commit entity %i has become active (modelindex %i)\n");
            TraceMissing(database.reference, *commit, "commit entity %i has become inactive (modelindex %i)\n");
        }
        // Copied before the drop below, which takes this commit too and would leave the pointer
        // dangling.
        database.reference = *commit;
    }
    // In 64 bits because the number may come straight from a message, and one more than the
    // highest int would overflow.
    database.commits.drop_before(int64_t{frame_number} + 1);
    if (EntityFrame_Tracing(0)) {
        Con_Printf("ack ref:%i database updated to: ref:%i commits:%s\n", frame_number, database.reference.frame_number,
                   CommitNumbers(database).c_str());
    }
    return commit != nullptr;
}

bool EntityFrame4_WriteFrame(sz_buffer_t& out, const entity_frame_t& frame, entityframe4_database_t& database)
{
    // The header takes 1 + 4 + 4 + 2 = 11 bytes and the trailer 4, which leaves at least 9 for
    // changes. A refusal comes before a frame number is taken, so the database is unchanged.
    if (out.cursize + MIN_FRAME_ROOM > frame.maxsize)
        return false;

    const int frame_number = ++database.last_frame;
    const int reference_number = database.reference.frame_number;
    if (EntityFrame_Tracing(9)) {
        Con_Printf("send svc_entities num:%i ref:%i (database: ref:%i commits:%s)\n", frame_number, reference_number,
                   reference_number, CommitNumbers(database).c_str());
    }

    // With 600 slots, a frame that stopped at 350 makes the next one start at 350. One that
    // reached the end leaves 600 here, and the next starts again from 1.
    const int first = database.next_entity < frame.entity_slots ? std::max(database.next_entity, 1) : 1;
    MSG_WriteByte(out, svc_entities);
    MSG_WriteLong(out, reference_number);
    MSG_WriteLong(out, frame_number);
    MSG_WriteShort(out, first);
    database.next_entity = EntityState_WriteChanges(out, PROTOCOL_KV4, frame, database.reference.states, first,
                                                    frame.maxsize - TRAILER_SIZE, database.work)
                               .value_or(frame.entity_slots);
    MSG_WriteShort(out, END_CODE);
    MSG_WriteShort(out, database.next_entity);

    Commit(database, frame_number);
    return true;
}

void EntityFrame4_CL_ReadFrame(const entity_input_t& input, entityframe4_database_t& database)
{
    const int reference_number = MSG_ReadLong(input.in);
    const int frame_number = MSG_ReadLong(input.in);
    const int first = MSG_ReadUnsignedShort(input.in);
    if (input.in.badread)
        return;
    input.entities.frame_received(frame_number);
    if (EntityFrame_Tracing(9)) {
        Con_Printf("recv svc_entities num:%i ref:%i database: ref:%i commits:%s\n", frame_number, reference_number,
                   database.reference.frame_number, CommitNumbers(database).c_str());
    }

    const bool usable = EntityFrame4_AckFrame(database, reference_number);
    // Read even when the reference is unusable, because the reading position must get past the
    // changes to whatever follows them in the message.
    EntityState_ReadChanges(input, database.reference.states, END_CODE, database.work,
                            [](int number, entity_change_t change) { TraceChange(number, change); });
    const int end = MSG_ReadUnsignedShort(input.in);

    if (!usable) {
        Con_Print("EntityFrame4_CL_ReadFrame: reference frame invalid (VERY BAD ERROR), this update will be skipped\n");
        // Back at -1, this end can again follow a frame that is built on nothing.
        EntityFrame4_EmptyDatabase(database);
    } else if (!input.in.badread) {
        EntityState_ApplyRecord(input, database.work, first, end);
        Commit(database, frame_number);
    }
}
