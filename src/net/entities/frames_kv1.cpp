#include "net/entities/frames_kv1.h"

#include "core/console.h"
#include "net/entities/delta_list.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"

namespace {

constexpr int END_CODE = 0xFFFF;
constexpr int END_CODE_SIZE = 2;

bool HasRoom(const entityframe_history_t& history, size_t states)
{
    return !history.full() && history.state_count() + states <= MAX_ENTITY_DATABASE;
}

std::span<const entity_state_t> StatesOf(const entityframe_record_t* record)
{
    return record ? std::span(record->states) : std::span<const entity_state_t>();
}

vec3_t EyePoint(const entity_frame_t& frame)
{
    for (const entity_state_t* state : frame.states) {
        if (state->number == frame.view_entity)
            return state->origin + vec3_t{0, 0, DEFAULT_VIEWHEIGHT};
    }
    return {};
}

// The client makes room by dropping its oldest frames only: the server may still name any of the recent ones.
void EntityFrame_AddFrameClient(entityframe_history_t& history, entityframe_record_t& record)
{
    if (!history.frames().empty() && record.frame_number <= history.frames().back().frame_number) {
        Con_Print(record.frame_number == history.frames().back().frame_number
                      ? "EntityFrame_AddFrame: tried to add out of sequence frame to database\n"
                      : "EntityFrame_AddFrame: out of sequence frames in database\n");
        return;
    }
    while (!HasRoom(history, record.states.size()))
        history.drop_oldest();
    history.add(record);
}

} // namespace

bool EntityFrame_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                            entityframe_database_t& database)
{
    // The removal of the very last entity would read as the end code, so it is never sent.
    entity_frame_t sendable = frame;
    if (!frame.states.empty() && (frame.states.back()->number | ENTITY_REMOVED_BIT) == END_CODE)
        sendable.states = frame.states.first(frame.states.size() - 1);

    if (!HasRoom(database.history, sendable.states.size()))
        database.history.clear();
    const entityframe_record_t* base = database.history.find(database.acked_frame);
    database.work.frame_number = ++database.last_frame;

    MSG_WriteByte(out, svc_entities);
    MSG_WriteLong(out, base ? base->frame_number : -1);
    MSG_WriteLong(out, database.last_frame);
    const vec3_t eye = EyePoint(frame);
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteFloat(out, eye[axis]);
    // Were every frame to start at the first entity, those after the ones that fill it would wait for as long as so
    // many change, and a new one among them would never be seen. A frame coded against none starts at the first, as
    // the client keeps of it only what it lists.
    const int first = base ? database.next_entity : 1;
    database.next_entity = EntityState_WriteChanges(out, protocol, sendable, StatesOf(base), first,
                                                    frame.maxsize - END_CODE_SIZE, database.work)
                               .value_or(1);
    MSG_WriteShort(out, END_CODE);

    database.history.add(database.work);
    return true;
}

void EntityFrame_AckFrame(entityframe_database_t& database, int frame_number)
{
    database.acked_frame = frame_number;
    database.history.drop_before(frame_number);
}

void EntityFrame_CL_ReadFrame(const entity_input_t& input, entityframe_database_t& database)
{
    const int base_number = MSG_ReadLong(input.in);
    const int frame_number = MSG_ReadLong(input.in);
    MSG_ReadBytes(input.in, sizeof(float) * 3); // the eye point, for which the client has no use
    EntityFrame_AckFrame(database, base_number);

    database.work.frame_number = frame_number;
    EntityState_ReadChanges(input, StatesOf(database.history.find(base_number)), END_CODE, database.work,
                            [](int number, entity_change_t change) {
                                if (change == entity_change_t::removed_unknown)
                                    Con_Printf("EntityFrame_Read: REMOVE on unused entity %i\n", number);
                            });
    if (input.in.badread)
        return;

    input.entities.frame_received(frame_number);
    EntityState_ApplyRecord(input, database.work, 1, MAX_EDICTS);
    EntityFrame_AddFrameClient(database.history, database.work);
}
