#include "server/send/program_entities.h"

#include "core/console.h"
#include "core/scope.h"
#include "net/protocol/opcodes.h"
#include "server/server.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using scope_t = cszc_entities_t::scope_t;
using frame_t = cszc_entities_t::frame_t;

constexpr int REMOVAL = -1;
constexpr size_t MAX_FRAME_ENTRIES = 1024;
// Of the datagram: what is left for the entity frame that follows, and the least that is worth starting on.
constexpr int RESERVED_SIZE = 24;
constexpr int MIN_FRAME_SIZE = 32;
constexpr int MIN_UPDATE_SIZE = 17;

// Whatever the client holds and no longer sees is to be removed, and sent whole if it comes back.
void MergeView(cszc_entities_t& state, std::span<const int> numbers)
{
    if (!numbers.empty() && numbers.back() >= std::ssize(state.entities))
        state.entities.resize(numbers.back() + 1);
    auto listed = numbers.begin();
    for (int number = 1; number < std::ssize(state.entities); number++) {
        const bool in_view = listed != numbers.end() && *listed == number;
        listed += in_view;
        if (in_view && SV_Edict(number).SendEntity())
            state.entities[number].scope = scope_t::in_view;
        else if (state.entities[number].scope != scope_t::absent)
            state.entity_freed(number);
    }
}

// What SendEntity writes, behind the entity's number. Empty when it declines or writes too much.
bytes_t RunSendEntity(sv_edict_t ent, int viewer, int flags)
{
    static fixed_buffer_t<NET_MAXMESSAGE> update{overflow_t::allowed};
    SZ_Clear(update);
    update.overflowed = false;
    if (!ent.SendEntity())
        return {};

    const scoped_value_t destination(sv.entity_message, &update);
    MSG_WriteShort(update, ent.number());
    sv_globals.self() = ent;
    PRVM_Call(ent.SendEntity(), "Null SendEntity\n", prvm_entity_t{viewer}, flags);
    return PRVM_Result() != 0 && !update.overflowed ? update.bytes() : bytes_t();
}

void ResendAll(cszc_entities_t& state, int lost_frame)
{
    // A client that acknowledges after a long silence passes over thousands of frames older than the log at once.
    if (std::exchange(state.all_called_for, true))
        return;
    const size_t newest = (state.next_frame + state.frames.size() - 1) % state.frames.size();
    Con_DevPrint("CSZC entity DB: lost a frame too early to do any handling (resending ALL)...\n");
    Con_DevPrintf("Lost frame = %d\n", lost_frame);
    Con_DevPrintf("Entity DB = %d to %d\n", state.frames[state.next_frame].frame_number,
                  state.frames[newest].frame_number);
    for (int number = 1; number < std::ssize(state.entities); number++) {
        cszc_entities_t::entity_t& entity = state.entities[number];
        if (!entity.ever_sent)
            continue;
        // If it is out of view by then, this makes for another removal.
        entity.scope = scope_t::held;
        entity.sendflags |= CSZC_SEND_ALL;
    }
}

const frame_t& FrameOfAge(const cszc_entities_t& state, size_t age)
{
    return state.frames[(state.next_frame + age) % state.frames.size()];
}

// Counted from the oldest frame in the log.
std::optional<size_t> AgeOfFrame(const cszc_entities_t& state, int frame_number)
{
    for (size_t age = 0; age < state.frames.size(); age++) {
        if (FrameOfAge(state, age).frame_number == frame_number)
            return age;
    }
    return std::nullopt;
}

// What a later frame carried again need not be sent a third time. A later frame is counted up to its first removal
// only: what follows that in it is sent again.
void DiscountResent(cszc_entities_t& state, const frame_t& later)
{
    for (const frame_t::entry_t& entry : later.entries) {
        int& recovered = state.entities[entry.number].recovered;
        if (entry.sent_flags == REMOVAL) {
            recovered = 0;
            return;
        }
        if (recovered != REMOVAL)
            recovered &= ~entry.sent_flags;
    }
}

void ResendRecovered(cszc_entities_t& state, const frame_t& lost)
{
    for (const frame_t::entry_t& entry : lost.entries) {
        cszc_entities_t::entity_t& entity = state.entities[entry.number];
        const int recovered = std::exchange(entity.recovered, 0);
        if (recovered == REMOVAL)
            entity.scope = scope_t::held;
        entity.sendflags |= recovered & CSZC_SEND_ALL;
    }
}

// The frame being written: its opcode goes out with its first entry, and each entry is logged in case it is lost.
class frame_writer_t {
public:
    frame_writer_t(cszc_entities_t& state, sz_buffer_t& out, int maxsize, int frame_number)
        : state(state), out(out), maxsize(maxsize), frame_number(frame_number)
    {
    }

    // Counting the opcode when it is still to come. The end code must still fit.
    bool fits(bytes_t update) const
    {
        const int size_after = out.cursize + (frame ? 0 : 1) + static_cast<int>(update.size());
        return size_after + 1 < maxsize;
    }

    bool full() const
    {
        return out.cursize + MIN_UPDATE_SIZE >= maxsize || (frame && frame->entries.size() == MAX_FRAME_ENTRIES);
    }

    void append(int number, bytes_t update, int sent_flags)
    {
        if (!frame)
            begin();
        SZ_Write(out, update);
        frame->entries.push_back({number, sent_flags});
        state.entities[number].ever_sent = true;
        if (developer_networkentities.integer > 1)
            EntityFrame_PrintSent(static_cast<int>(update.size()), PRVM_GetString(SV_Edict(number).classname()));
    }

    void append_removal(int number)
    {
        uint8_t removal[2];
        COM_PutLittleShort(removal, number | ENTITY_REMOVED_BIT);
        state.entities[number] = {};
        append(number, removal, REMOVAL);
    }

    // True when a frame was written, now closed by its end code.
    bool finish()
    {
        if (frame)
            MSG_WriteShort(out, 0);
        return frame != nullptr;
    }

private:
    void begin()
    {
        MSG_WriteByte(out, svc_cszcentities);
        frame = &state.frames[std::exchange(state.next_frame, (state.next_frame + 1) % state.frames.size())];
        frame->frame_number = frame_number;
        frame->entries.clear();
    }

    cszc_entities_t& state;
    sz_buffer_t& out;
    const int maxsize;
    const int frame_number;
    frame_t* frame = nullptr;
};

} // namespace

void cszc_entities_t::add_sendflags(int number, int flags)
{
    if (IsValidIndex(number, entities))
        entities[number].sendflags |= flags;
}

void cszc_entities_t::entity_freed(int number)
{
    if (!IsValidIndex(number, entities))
        return;
    entity_t& entity = entities[number];
    if (entity.scope != scope_t::absent)
        entity.scope = scope_t::held;
    entity.sendflags = CSZC_SEND_ALL;
}

bool EntityFrameCSZC_WriteFrame(cszc_entities_t& state, int viewer, sz_buffer_t& out, int maxsize,
                                std::span<const int> numbers, int frame_number)
{
    maxsize -= RESERVED_SIZE;
    if (out.cursize + MIN_FRAME_SIZE >= maxsize)
        return false;
    state.all_called_for = false;
    MergeView(state, numbers);

    frame_writer_t writer(state, out, maxsize, frame_number);
    const int count = static_cast<int>(std::ssize(state.entities)) - 1; // from 1 up
    const int first = state.first_to_write >= 1 && state.first_to_write <= count ? state.first_to_write : 1;
    std::optional<int> passed_over;
    for (int step = 0; step < count; step++) {
        const int number = 1 + (first - 1 + step) % count;
        const cszc_entities_t::entity_t entity = state.entities[number];
        if (entity.scope == scope_t::absent || !entity.sendflags)
            continue;
        if (writer.full()) {
            passed_over = passed_over.value_or(number);
            break;
        }
        if (entity.scope == scope_t::held) {
            writer.append_removal(number);
        } else {
            state.entities[number].scope = scope_t::held;
            const bytes_t update = RunSendEntity(SV_Edict(number), viewer, entity.sendflags);
            if (state.entities.empty())
                return false; // the program has dropped this client
            if (!update.empty() && !writer.fits(update))
                passed_over = passed_over.value_or(number);
            if (update.empty() || !writer.fits(update))
                continue;
            state.entities[number].sendflags = 0;
            writer.append(number, update, entity.sendflags);
        }
    }
    state.first_to_write = passed_over.value_or(1);
    return writer.finish();
}

void EntityFrameCSZC_LostFrame(cszc_entities_t& state, int frame_number)
{
    // A frame that is not logged carried nothing, unless it is older than a log that has come full circle.
    if (state.frames[state.next_frame].frame_number > frame_number)
        return ResendAll(state, frame_number);
    const std::optional<size_t> lost_age = AgeOfFrame(state, frame_number);
    if (!lost_age)
        return;

    const frame_t& lost = FrameOfAge(state, *lost_age);
    for (const frame_t::entry_t& entry : lost.entries)
        state.entities[entry.number].recovered = entry.sent_flags;
    for (size_t age = *lost_age + 1; age < state.frames.size(); age++)
        DiscountResent(state, FrameOfAge(state, age));
    ResendRecovered(state, lost);
}
