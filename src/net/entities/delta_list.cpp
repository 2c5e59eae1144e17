/*
 * Turns one sorted list of entity states into another through a stream of updates and removals,
 * and rebuilds the second list on the client. The writer merges the base list with the frame by
 * entity number and prepares each difference in a buffer of its own before it joins the message;
 * the reader merges that stream with the same base. Both directions go through one TransferFields,
 * which alone holds the field order. Each side ends with a record of what the client holds, and as
 * this can be the base of a later frame, the two records have to match.
 */
#include "net/entities/delta_list.h"

#include "net/entities/wire.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"

#include <algorithm>

namespace {

constexpr uint32_t E_ORIGIN1 = 0x1; // shifted left by the axis
constexpr uint32_t E_ANGLE1 = 0x8;  // likewise
// No field here has 0x80, 0x8000 or 0x800000, the top bits of the first three bytes.
constexpr uint32_t E_MODEL = 0x40;
constexpr uint32_t E_FRAME = 0x100;
constexpr uint32_t E_EFFECTS = 0x200;
constexpr uint32_t E_ALPHA = 0x400;
constexpr uint32_t E_SCALE = 0x800;
constexpr uint32_t E_COLORMAP = 0x1000;
constexpr uint32_t E_SKIN = 0x2000;
constexpr uint32_t E_RENDERFLAGS = 0x4000;
constexpr uint32_t E_FRAMEHIGH = 0x10000;
constexpr uint32_t E_MODELHIGH = 0x20000;
constexpr uint32_t E_EFFECTSHIGH = 0x40000;
constexpr uint32_t E_GLOWSIZE = 0x80000;
constexpr uint32_t E_GLOWCOLOR = 0x100000;
constexpr uint32_t E_LIGHT = 0x200000;
constexpr uint32_t E_LIGHTPFLAGS = 0x400000;
constexpr uint32_t E_TAGATTACHMENT = 0x8000000;
constexpr uint32_t E_LIGHTSTYLE = 0x10000000;

// A component has to differ by more than this to be sent; a difference of exactly 1/256 is not
// enough.
constexpr float ORIGIN_TOLERANCE = 1.0f / 256;

// In wire order.
constexpr struct {
    // TransferFields and EntityState_ChangedBits both walk this table, so a new row is compared as
    // well as sent. Moving a row changes the message layout. TraceFields does not use it and names
    // its fields itself.
    uint32_t bit;
    uint8_t entity_state_t::*field;
} byte_fields[] = {
    {E_COLORMAP, &entity_state_t::colormap}, {E_SKIN, &entity_state_t::skin},
    {E_ALPHA, &entity_state_t::alpha},       {E_SCALE, &entity_state_t::scale},
    {E_GLOWSIZE, &entity_state_t::glowsize}, {E_GLOWCOLOR, &entity_state_t::glowcolor},
};

// The low byte goes first. When reading, a half that is not flagged keeps what the base state had
// there.
void TransferTwoBytes(auto& wire, auto& field, bool low, bool high)
{
    if (low)
        wire.low_byte(field);
    if (high)
        wire.high_byte(field);
}

// Writes the flagged fields when `wire` is a field_writer_t and fills them in when it is a
// field_reader_t. The order of the statements is the wire order for both, so moving one changes
// the protocol.
void TransferFields(auto& wire, auto& state, uint32_t bits, protocolversion_t protocol)
{
    const bool kv2 = protocol == PROTOCOL_KV2;
    // The flags have to come before the origin: the reader picks the width of the coordinates from
    // state.flags, which must already hold the new value by then.
    if ((bits & E_RENDERFLAGS) && !kv2)
        wire.u8(state.flags);
    // KV2 has 16-bit coordinates whatever the flags say, which is why its flags can follow later.
    const bool whole_units = kv2 || (state.flags & RENDER_LOWPRECISION);
    for (int axis = 0; axis < 3; axis++) {
        if (bits & (E_ORIGIN1 << axis))
            whole_units ? wire.coord16(state.origin[axis]) : wire.coord32(state.origin[axis]);
    }
    for (int axis = 0; axis < 3; axis++) {
        if (bits & (E_ANGLE1 << axis))
            wire.angle8(state.angles[axis]);
    }
    TransferTwoBytes(wire, state.modelindex, bits & E_MODEL, bits & E_MODELHIGH);
    TransferTwoBytes(wire, state.frame, bits & E_FRAME, bits & E_FRAMEHIGH);
    TransferTwoBytes(wire, state.effects, bits & E_EFFECTS, bits & E_EFFECTSHIGH);
    for (const auto& row : byte_fields) {
        if (bits & row.bit)
            wire.u8(state.*row.field);
    }
    if ((bits & E_RENDERFLAGS) && kv2)
        wire.u8(state.flags);
    // One bit covers both fields, so a change in either sends all three bytes.
    if (bits & E_TAGATTACHMENT) {
        wire.u16(state.tagentity);
        wire.u8(state.tagindex);
    }
    if (bits & E_LIGHT) {
        for (auto& value : state.light)
            wire.u16(value);
    }
    if (bits & E_LIGHTSTYLE)
        wire.u8(state.lightstyle);
    if (bits & E_LIGHTPFLAGS)
        wire.u8(state.lightpflags);
}

// Angles are compared by the step that a byte can hold. 90 and 90.5 degrees both give step 64, so
// such a turn is not sent; the cast wraps, so -90 and 270 both give 192.
uint8_t AngleStep(float degrees)
{
    return static_cast<uint8_t>(SaturateToInt(degrees * (256.0 / 360)));
}

// A bit for each of the two low bytes that differs.
uint32_t TwoByteBits(uint32_t base, uint32_t value, uint32_t low_bit, uint32_t high_bit)
{
    // For example, 0x0105 to 0x0205 flags the high byte alone, and 0x00FF to 0x0100 flags both.
    return BitIf((base ^ value) & 0xFF, low_bit) | BitIf((base ^ value) & 0xFF00, high_bit);
}

// Whether a new value of that component of the origin is sent.
bool OriginMoved(const entity_state_t& base, const entity_state_t& state, int axis)
{
    return std::abs(base.origin[axis] - state.origin[axis]) > ORIGIN_TOLERANCE;
}

// A result of 0 means that there is nothing to send, and EntityState_WriteEntity relies on that to
// write no bytes at all.
uint32_t EntityState_ChangedBits(const entity_state_t& base, const entity_state_t& state)
{
    uint32_t bits = 0;
    for (int axis = 0; axis < 3; axis++) {
        bits |= BitIf(OriginMoved(base, state, axis), E_ORIGIN1 << axis);
        bits |= BitIf(AngleStep(base.angles[axis]) != AngleStep(state.angles[axis]), E_ANGLE1 << axis);
    }
    bits |= TwoByteBits(base.modelindex, state.modelindex, E_MODEL, E_MODELHIGH);
    bits |= TwoByteBits(base.frame, state.frame, E_FRAME, E_FRAMEHIGH);
    bits |= TwoByteBits(base.effects, state.effects, E_EFFECTS, E_EFFECTSHIGH);
    for (const auto& row : byte_fields)
        bits |= BitIf(base.*row.field != state.*row.field, row.bit);
    bits |= BitIf(base.flags != state.flags, E_RENDERFLAGS);
    bits |= BitIf(base.tagentity != state.tagentity || base.tagindex != state.tagindex, E_TAGATTACHMENT);
    bits |= BitIf(base.light != state.light, E_LIGHT);
    bits |= BitIf(base.lightstyle != state.lightstyle, E_LIGHTSTYLE);
    bits |= BitIf(base.lightpflags != state.lightpflags, E_LIGHTPFLAGS);
    return EntityState_WithExtensionBits(bits);
}

// What the client holds once the update from `base` has arrived. An origin component that moved by no more than the
// tolerance is not sent, so it stays as it was: were the new value kept, an entity moving that little in every frame
// would never be seen to move at all.
entity_state_t EntityState_AfterUpdate(const entity_state_t* base, const entity_state_t& state)
{
    const entity_state_t& from = base ? *base : entitystate_defaults;
    // Angles need no such care as the origin: one that was not sent has the same step as the old
    // one, so later comparisons come out the same.
    entity_state_t after = state;
    for (int axis = 0; axis < 3; axis++) {
        if (!OriginMoved(from, state, axis))
            after.origin[axis] = from.origin[axis];
    }
    return after;
}

// One of the two states may be null. Writes nothing when they do not differ.
void EntityState_WriteEntity(sz_buffer_t& out, const entity_state_t* base, const entity_state_t* state,
                             protocolversion_t protocol)
{
    field_writer_t wire{out};
    if (!state) {
        // A removal is just the number with the bit set; no field bits follow. This branch needs
        // `base`, so the two pointers must not both be null.
        wire.u16(base->number | ENTITY_REMOVED_BIT);
    } else if (const uint32_t bits = EntityState_ChangedBits(base ? *base : entitystate_defaults, *state)) {
        wire.u16(state->number);
        EntityState_WriteBitBytes(wire, bits);
        TransferFields(wire, *state, bits, protocol);
    }
}

// Shows some fields in units other than those sent: alpha 51 as 0.2, scale 24 as 1.5, glowsize 10
// as 40.
void TraceFields(const entity_state_t& state, uint32_t bits)
{
    field_trace_t trace(state.number, bits);
    for (int axis = 0; axis < 3; axis++)
        trace.add(E_ORIGIN1 << axis, " E_ORIGIN%i %f", axis + 1, state.origin[axis]);
    for (int axis = 0; axis < 3; axis++)
        trace.add(E_ANGLE1 << axis, " E_ANGLE%i %f", axis + 1, state.angles[axis]);
    // Either half flags the value, and the whole 16-bit value is shown, not just the byte that
    // came.
    trace.add(E_MODEL | E_MODELHIGH, " E_MODEL %i", state.modelindex);
    trace.add(E_FRAME | E_FRAMEHIGH, " E_FRAME %i", state.frame);
    trace.add(E_EFFECTS | E_EFFECTSHIGH, " E_EFFECTS %i", state.effects);
    trace.add(E_ALPHA, " E_ALPHA %f", state.alpha / 255.0);
    trace.add(E_SCALE, " E_SCALE %f", state.scale / 16.0);
    trace.add(E_COLORMAP, " E_COLORMAP %i", state.colormap);
    trace.add(E_SKIN, " E_SKIN %i", state.skin);
    trace.add(E_GLOWSIZE, " E_GLOWSIZE %i", state.glowsize * 4);
    trace.add(E_GLOWCOLOR, " E_GLOWCOLOR %i", state.glowcolor);
    trace.add(E_LIGHT, " E_LIGHT %i:%i:%i:%i", state.light[0], state.light[1], state.light[2], state.light[3]);
    trace.add(E_LIGHTPFLAGS, " E_LIGHTPFLAGS %i", state.lightpflags);
    trace.add(E_TAGATTACHMENT, " E_TAGATTACHMENT e%i:%i", state.tagentity, state.tagindex);
    trace.add(E_LIGHTSTYLE, " E_LIGHTSTYLE %i", state.lightstyle);
}

// `state` is a copy of what the update builds on. Fields whose bits are clear keep their values
// from it, its number included.
entity_state_t EntityState_ReadChangedFields(const entity_input_t& input, entity_state_t state)
{
    const uint32_t bits = EntityState_ReadBitBytes(input.in);
    field_reader_t wire{input.in};
    TransferFields(wire, state, bits, input.protocol);
    // The starting state may be an inactive one, as for an entity that the base lacks.
    state.active = ACTIVE_NETWORK;
    if (EntityFrame_Tracing(1))
        TraceFields(state, bits);
    return state;
}

// Takes the first state off a sorted list if it has that number.
const entity_state_t* TakeState(std::span<const entity_state_t>& states, int number)
{
    // Looks at the front only, so the caller must first have taken every lower number off the
    // list.
    if (states.empty() || states.front().number != number)
        return nullptr;
    // The pointer is into the storage behind the span, so it outlives the shortening of the span
    // below.
    const entity_state_t* state = &states.front();
    states = states.subspan(1);
    return state;
}

} // namespace

// Walks both lists together, lowest number first. With base {1, 3} and frame {1, 2}, entity 1 is
// compared, 2 is coded from the defaults and 3 is removed. `base` must not view `result.states`,
// which is cleared before `base` is read.
std::optional<int> EntityState_WriteChanges(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame,
                                            std::span<const entity_state_t> base, int first, int size_limit,
                                            entityframe_record_t& result)
{
    std::optional<int> stopped_at;
    // Declared out here because `held` may point to it until the state is pushed at the end of the
    // pass.
    entity_state_t after;
    result.states.clear();
    auto wanted = frame.states.begin();
    while (!base.empty() || wanted != frame.states.end()) {
        // MAX_EDICTS stands for an exhausted frame, so that the base's number wins the minimum and
        // the rest of the base is removed.
        const int wanted_number = wanted != frame.states.end() ? (*wanted)->number : MAX_EDICTS;
        const int number = base.empty() ? wanted_number : std::min<int>(wanted_number, base.front().number);
        const entity_state_t* held = TakeState(base, number);
        const entity_state_t* state = number == wanted_number ? *wanted++ : nullptr;

        // Entities before `first` or after the stop keep the state that the client already has,
        // and new ones among them stay out of `result`. They still differ from the frame and can
        // be sent another time.
        if (number >= first && !stopped_at) {
            // Built apart from `out`, so that an update that does not fit leaves no partial bytes
            // in the message.
            fixed_buffer_t<MAX_ENTITY_UPDATE_SIZE> update;
            EntityState_WriteEntity(update, held, state, protocol);
            // Filling the message exactly to the limit is allowed. An unchanged entity has a size
            // of 0.
            if (out.cursize + update.cursize <= size_limit) {
                SZ_Write(out, update.bytes());
                held = state ? &(after = EntityState_AfterUpdate(held, *state)) : nullptr;
                if (EntityFrame_Tracing(1))
                    EntityFrame_PrintSent(update.cursize, frame.classname(number));
            } else {
                // Nothing later is tried, even if it is small enough, so the returned number is
                // where the next message can take up.
                stopped_at = number;
            }
        }
        if (held)
            result.states.push_back(*held);
    }
    return stopped_at;
}

// `base` must not view `result.states` here either. A read error ends the loop but the rest of the
// base is still copied, so the caller has to check badread before using `result`.
void EntityState_ReadChanges(const entity_input_t& input, std::span<const entity_state_t> base, int end_code,
                             entityframe_record_t& result, function_ref_t<void(int number, entity_change_t)> report)
{
    const auto copy_below = [&](int number) {
        for (; !base.empty() && base.front().number < number; base = base.subspan(1)) {
            result.states.push_back(base.front());
            report(base.front().number, entity_change_t::copied);
        }
    };

    result.states.clear();
    int highest = 0;
    // A removal may be followed by the entity's new state, from the defaults, as when a new entity takes the slot.
    bool highest_removed = false;
    for (;;) {
        const int code = MSG_ReadUnsignedShort(input.in);
        // The whole code is compared before the removal bit is split off, since an end code such
        // as 0xFFFF may contain that bit.
        if (code == end_code || input.in.badread)
            break;
        const int number = code & ~ENTITY_REMOVED_BIT;
        const bool removal = code & ENTITY_REMOVED_BIT;
        // Has to run before TakeState, which sees only the front of the base.
        copy_below(number);
        const entity_state_t* held = TakeState(base, number);
        if (removal) {
            report(number, held ? entity_change_t::removed : entity_change_t::removed_unknown);
        } else {
            // The fields are decoded even for an entry that is dropped, or the next code would be
            // read from the middle of this one.
            report(number, entity_change_t::updated);
            const entity_state_t state =
                EntityState_ReadChangedFields(input, held ? *held : EntityState_Inactive(number));
            // `highest` starts at 0, which is what keeps entity 0 out. Pushing only rising numbers
            // keeps the result sorted, as the merges need.
            if (number > highest || (number == highest && highest_removed))
                result.states.push_back(state);
        }
        // After a removal of 7, the first state for 7 is kept and clears the mark, so a second one
        // is dropped.
        if (number > highest)
            highest_removed = removal;
        else if (number == highest && !removal)
            highest_removed = false;
        highest = std::max(highest, number);
    }
    copy_below(MAX_EDICTS);
}

void EntityState_ApplyRecord(const entity_input_t& input, const entityframe_record_t& record, int first, int end)
{
    // The lowest number not yet dealt with. It starts at 1 or above, as the sink has no entity 0.
    int next = std::max(first, 1);
    const auto hide_below = [&](int number) {
        // in_use may be asked only about numbers below entity_count, hence the minimum.
        for (const int stop = std::min(number, input.entities.entity_count()); next < stop; next++) {
            if (input.entities.in_use(next))
                EntityFrame_Store(input, EntityState_Inactive(next));
        }
    };

    for (const entity_state_t& state : record.states) {
        // With states 3 and 5 and a range of 1 to before 8, this hides 1 and 2, stores 3, hides 4,
        // stores 5, and the last call hides 6 and 7. Entities outside the range are left alone.
        if (state.number >= first && state.number < end) {
            hide_below(state.number);
            EntityFrame_Store(input, state);
            next = state.number + 1;
        }
    }
    hide_below(end);
}
