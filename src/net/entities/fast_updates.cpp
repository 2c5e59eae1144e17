/*
 * Codes each visible entity on its own as its differences from a baseline, without any record of
 * earlier frames. The writer orders the entities by importance and adds whole updates until one
 * does not fit. The reader rebuilds a state from the baseline or the current one, stores it and
 * marks its number in the set of seen entities. Once a message has been read, a sweep of that set
 * hides those that it did not update, so even an unchanged entity has to be sent to stay in view.
 */
#include "net/entities/fast_updates.h"

#include "core/error.h"
#include "net/entities/wire.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"

#include <algorithm>
#include <vector>

namespace {

// U_EXT8, U_EXT16 and U_EXT24 each say that one more byte of bits follows.
constexpr uint32_t U_EXT8 = 0x1;
constexpr uint32_t U_ORIGIN1 = 0x2;
constexpr uint32_t U_ORIGIN2 = 0x4;
constexpr uint32_t U_ORIGIN3 = 0x8;
constexpr uint32_t U_ANGLE2 = 0x10;
constexpr uint32_t U_STEPFLAG = 0x20;
constexpr uint32_t U_FRAME = 0x40;
constexpr uint32_t U_ANGLE1 = 0x100;
constexpr uint32_t U_ANGLE3 = 0x200;
constexpr uint32_t U_MODEL = 0x400;
constexpr uint32_t U_COLORMAP = 0x800;
constexpr uint32_t U_SKIN = 0x1000;
constexpr uint32_t U_EFFECTS = 0x2000;
constexpr uint32_t U_NUM16 = 0x4000;
constexpr uint32_t U_EXT16 = 0x8000; // in MORVENAMOVIE: transparency follows the fields
// Tells the reader to start from the entity's current state instead of its baseline. ChangedBits
// does not set it.
constexpr uint32_t U_FROMCURRENT = 0x10000;
constexpr uint32_t U_TRANSPARENCY = 0x20000;
constexpr uint32_t U_SCALING = 0x40000;
constexpr uint32_t U_EFFECTSHIGH = 0x80000;
constexpr uint32_t U_GLOWRADIUS = 0x100000;
constexpr uint32_t U_GLOWSHADE = 0x200000;
constexpr uint32_t U_TINT = 0x400000;
constexpr uint32_t U_EXT24 = 0x800000;
constexpr uint32_t U_GLOWTRAILFLAG = 0x1000000;
constexpr uint32_t U_VIEWMODELFLAG = 0x2000000;
constexpr uint32_t U_FRAMEHIGH = 0x4000000;
constexpr uint32_t U_MODELHIGH = 0x8000000;
constexpr uint32_t U_EXTERIORFLAG = 0x10000000;

// Indexed by axis. The angles need a table because their bits are not in axis order: U_ANGLE2 is
// in the first byte, the other two in the second.
constexpr uint32_t origin_bits[] = {U_ORIGIN1, U_ORIGIN2, U_ORIGIN3};
constexpr uint32_t angle_bits[] = {U_ANGLE1, U_ANGLE2, U_ANGLE3};

// These render flags travel as bits alone, with no field byte. They are sent as they are, not as
// differences.
constexpr struct {
    uint32_t flag, bit;
} flag_bits[] = {
    {RENDER_STEP, U_STEPFLAG},
    {RENDER_GLOWTRAIL, U_GLOWTRAILFLAG},
    {RENDER_VIEWMODEL, U_VIEWMODELFLAG},
    {RENDER_EXTERIORMODEL, U_EXTERIORFLAG},
};

using tint_t = std::array<uint8_t, 3>;

// Three bits of red, three of green, two of blue.
void TransferTint(field_writer_t& wire, const tint_t& tint)
{
    // 32 is full strength and anything above it is cut to the top level: for red, 32 gives 7, 16
    // gives 3 and 255 gives 7. A tint of {32, 16, 32} packs to 0xEF.
    const auto level = [](int value, int most) { return std::min(value * most / 32, most); };
    wire.u8(level(tint[0], 7) << 5 | level(tint[1], 7) << 2 | level(tint[2], 3));
}

void TransferTint(field_reader_t& wire, tint_t& tint)
{
    // The mask drops the bits of the neighbouring colours. Levels do not all come back exactly: 16
    // in green was sent as 3 and returns as 13, while 32 returns as 32.
    const auto value = [](int level, int most) { return static_cast<uint8_t>((level & most) * 32 / most); };
    const int packed = MSG_ReadByte(wire.in);
    tint = {value(packed >> 5, 7), value(packed >> 2, 7), value(packed, 3)};
}

// Serves both directions, so the order of the statements is the wire order. A two-byte value is
// split: its high byte comes well after its low one.
void TransferFields(auto& wire, auto& state, uint32_t bits, protocolversion_t protocol)
{
    // The BJP protocols send the whole index here, so ChangedBits gives them no U_MODELHIGH.
    if (bits & U_MODEL)
        Protocol_IsBJP(protocol) ? wire.u16(state.modelindex) : wire.low_byte(state.modelindex);
    if (bits & U_FRAME)
        wire.low_byte(state.frame);
    if (bits & U_COLORMAP)
        wire.u8(state.colormap);
    if (bits & U_SKIN)
        wire.u8(state.skin);
    if (bits & U_EFFECTS)
        wire.low_byte(state.effects);
    // Origin and angle alternate axis by axis; they are not two separate groups.
    for (int axis = 0; axis < 3; axis++) {
        if (bits & origin_bits[axis])
            wire.coord(state.origin[axis], protocol);
        if (bits & angle_bits[axis])
            wire.angle(state.angles[axis], protocol);
    }
    if (bits & U_TRANSPARENCY)
        wire.u8(state.alpha);
    if (bits & U_SCALING)
        wire.u8(state.scale);
    if (bits & U_EFFECTSHIGH)
        wire.high_byte(state.effects);
    if (bits & U_GLOWRADIUS)
        wire.u8(state.glowsize);
    if (bits & U_GLOWSHADE)
        wire.u8(state.glowcolor);
    if (bits & U_TINT)
        TransferTint(wire, state.colormod);
    if (bits & U_FRAMEHIGH)
        wire.high_byte(state.frame);
    if (bits & U_MODELHIGH)
        wire.high_byte(state.modelindex);
}

// The high byte goes along unless it is 0 on both sides.
uint32_t TwoByteBits(uint32_t base, uint32_t value, uint32_t low_bit, uint32_t high_bit)
{
    // A change from 0x0105 to 0x0005 must send the high byte too, or the reader would keep the 1
    // from its baseline. From 5 to 6 the low byte is enough.
    return base == value ? 0 : low_bit | BitIf((base | value) & 0xFF00, high_bit);
}

// Yields the bits for both the fields and the header. Origins and angles are compared exactly,
// with no tolerance.
uint32_t ChangedBits(const entity_state_t& base, const entity_state_t& state, protocolversion_t protocol)
{
    uint32_t bits = BitIf(state.number > 255, U_NUM16);
    for (const auto& row : flag_bits)
        bits |= BitIf(state.flags & row.flag, row.bit);
    for (int axis = 0; axis < 3; axis++) {
        bits |= BitIf(base.origin[axis] != state.origin[axis], origin_bits[axis]);
        bits |= BitIf(base.angles[axis] != state.angles[axis], angle_bits[axis]);
    }
    bits |= TwoByteBits(base.frame, state.frame, U_FRAME, U_FRAMEHIGH);
    bits |= TwoByteBits(base.effects, state.effects, U_EFFECTS, U_EFFECTSHIGH);
    bits |= TwoByteBits(base.modelindex, state.modelindex, U_MODEL, Protocol_IsBJP(protocol) ? 0 : U_MODELHIGH);
    bits |= BitIf(base.colormap != state.colormap, U_COLORMAP);
    bits |= BitIf(base.skin != state.skin, U_SKIN);
    bits |= BitIf(base.alpha != state.alpha, U_TRANSPARENCY);
    bits |= BitIf(base.scale != state.scale, U_SCALING);
    bits |= BitIf(base.glowsize != state.glowsize, U_GLOWRADIUS);
    bits |= BitIf(base.glowcolor != state.glowcolor, U_GLOWSHADE);
    bits |= BitIf(base.colormod != state.colormod, U_TINT);

    // These two protocols have no bits from 0x8000 up. The mask has to come before the extension
    // bits are worked out, or dropped fields would still ask for more bytes.
    if (protocol == PROTOCOL_ZORVA || protocol == PROTOCOL_MORVENAMOVIE)
        bits &= U_EXT16 - 1;
    // Here the bit depends on the state alone, not on the baseline.
    if (protocol == PROTOCOL_MORVENAMOVIE)
        bits |= BitIf(state.alpha != 255 || (state.effects & EF_FULLBRIGHT), U_EXT16);
    // The limits nest, so a byte is never sent without those before it: U_FRAME with U_FRAMEHIGH
    // is above 0xFFFFFF, which sets all three and gives four bytes.
    return bits | BitIf(bits > 0xFF, U_EXT8) | BitIf(bits > 0xFFFF, U_EXT16) | BitIf(bits > 0xFFFFFF, U_EXT24);
}

// A count of the floats that follow, the opacity, and perhaps whether the entity is fullbright.
void WriteMovieTransparency(sz_buffer_t& out, const entity_state_t& state)
{
    const bool fullbright = state.effects & EF_FULLBRIGHT;
    MSG_WriteFloat(out, fullbright ? 2 : 1);
    MSG_WriteFloat(out, state.alpha / 255.0f);
    if (fullbright)
        MSG_WriteFloat(out, 1);
}

void ReadMovieTransparency(msg_reader_t& in, entity_state_t& state)
{
    const int count = SaturateToInt(MSG_ReadFloat(in));
    const int alpha = SaturateToInt(MSG_ReadFloat(in) * 255);
    // The third float is read only when the count is 2; reading it otherwise would eat into the
    // next update.
    if (count == 2 && SaturateToInt(MSG_ReadFloat(in)) != 0)
        state.effects |= EF_FULLBRIGHT;
    // An opacity that comes to 0 is taken as fully opaque, and one above 1 is cut to 255.
    state.alpha = static_cast<uint8_t>(alpha == 0 ? 255 : Clamp(alpha, 0, 255));
}

// Writes the bits, the number and then the fields, the order in which EntityFrameZorva_ReadEntity
// takes them. There is no shortcut for an unchanged entity: its bits and number still go out.
void WriteUpdate(sz_buffer_t& out, const entity_state_t& base, const entity_state_t& state, protocolversion_t protocol)
{
    const uint32_t bits = ChangedBits(base, state, protocol);
    field_writer_t wire{out};
    EntityState_WriteBitBytes(wire, bits | U_FASTBIT);
    bits& U_NUM16 ? wire.u16(state.number) : wire.u8(state.number);
    TransferFields(wire, state, bits, protocol);
    if (protocol == PROTOCOL_MORVENAMOVIE && (bits & U_EXT16))
        WriteMovieTransparency(out, state);
}

// The order matters, as each byte holds the bit that announces the next. A first byte of 0x41
// followed by 0x04 gives 0x441: U_EXT8, U_FRAME and U_MODEL.
uint32_t ReadBits(msg_reader_t& in, uint32_t bits, protocolversion_t protocol)
{
    const auto next_byte = [&] { return static_cast<uint32_t>(MSG_ReadByte(in) & 0xFF); };
    if (bits & U_EXT8)
        bits |= next_byte() << 8;
    // In PROTOCOL_MORVENAMOVIE this bit announces the transparency floats, so no third byte may be
    // taken.
    if ((bits & U_EXT16) && protocol != PROTOCOL_MORVENAMOVIE)
        bits |= next_byte() << 16;
    if (bits & U_EXT24)
        bits |= next_byte() << 24;
    return bits;
}

void RequireGoodRead(const msg_reader_t& in)
{
    if (in.badread)
        Host_Error("EntityFrameZorva_ReadEntity: read error");
}

int ReadNumber(msg_reader_t& in, uint32_t bits)
{
    const int number = bits & U_NUM16 ? MSG_ReadUnsignedShort(in) : MSG_ReadByte(in);
    // Checked before the range, so that a message that ends early is reported as a read error and
    // not as a bad number.
    RequireGoodRead(in);
    if (number >= MAX_EDICTS)
        Host_Error("EntityFrameZorva_ReadEntity: entity number (%i) >= MAX_EDICTS (%i)", number, MAX_EDICTS);
    if (number < 1)
        Host_Error("EntityFrameZorva_ReadEntity: invalid entity number (%i)", number);
    return number;
}

// The frame ends at the first update that does not fit, and a number's order would leave the same entities out of
// every frame, the viewer's own among them when its slot is high. So the viewer goes first and then the nearest: what
// is left out is the farthest. Equal distances keep their numbers' order.
std::span<const entity_state_t* const> SendingOrder(const entity_frame_t& frame)
{
    // The returned span views this vector, so the next call on the same thread overwrites it. Use
    // up one order before asking for another.
    thread_local std::vector<const entity_state_t*> order;
    order.assign(frame.states.begin(), frame.states.end());
    const auto viewer = std::find_if(order.begin(), order.end(),
                                     [&](const entity_state_t* s) { return s->number == frame.view_entity; });
    // With no viewer in the frame there is no point to measure from, and the order stays by
    // number.
    if (viewer == order.end())
        return order;
    // Taken before the rotation, after which `viewer` points to a slot that holds another entity.
    const vec3_t eye = (*viewer)->netcenter;
    // Moves the viewer to the front and the ones before it up by one, so the others keep their
    // order for the stable sort.
    std::rotate(order.begin(), viewer, viewer + 1);
    std::stable_sort(order.begin() + 1, order.end(), [&](const entity_state_t* a, const entity_state_t* b) {
        return DistanceSquared(a->netcenter, eye) < DistanceSquared(b->netcenter, eye);
    });
    return order;
}

} // namespace

bool EntityFrameZorva_WriteFrame(sz_buffer_t& out, protocolversion_t protocol, const entity_frame_t& frame)
{
    const int start = out.cursize;
    for (const entity_state_t* state : SendingOrder(frame)) {
        // Built apart, so that `out` never holds part of an update.
        fixed_buffer_t<MAX_ENTITY_UPDATE_SIZE> update;
        WriteUpdate(update, frame.baseline(state->number), *state, protocol);
        if (out.cursize + update.cursize > frame.maxsize)
            break;
        SZ_Write(out, update.bytes());
        if (EntityFrame_Tracing(1))
            EntityFrame_PrintSent(update.cursize, frame.classname(state->number));
    }
    return out.cursize > start;
}

void EntityFrameZorva_ReadEntity(const entity_input_t& input, fast_update_set_t& seen, int first_byte)
{
    const uint32_t bits = ReadBits(input.in, first_byte & 0xFF, input.protocol);
    const int number = ReadNumber(input.in, bits);
    // Must come first: baseline and current may be asked only about numbers below entity_count.
    input.entities.grow_to_hold(number);

    entity_state_t state = bits & U_FROMCURRENT ? input.entities.current(number) : input.entities.baseline(number);
    // A state taken from the current one keeps its own `active` value.
    if (!(bits & U_FROMCURRENT))
        state.active = ACTIVE_NETWORK;
    state.number = static_cast<uint16_t>(number);
    // The message carries these flags in full, so the old ones have to go; one whose bit is clear
    // is thereby switched off.
    state.flags = 0;
    for (const auto& row : flag_bits)
        state.flags |= BitIf(bits & row.bit, row.flag);

    field_reader_t wire{input.in};
    TransferFields(wire, state, bits, input.protocol);
    if (input.protocol == PROTOCOL_MORVENAMOVIE && (bits & U_EXT16))
        ReadMovieTransparency(input.in, state);
    // Comes before anything is marked or stored, so that a cut-off update does not reach the
    // entities.
    RequireGoodRead(input.in);

    if (!IsValidIndex(number, seen.updated))
        seen.updated.resize(number + 1);
    seen.updated[number] = true;
    EntityFrame_Store(input, state);
}

void EntityFrameZorva_MarkUnseenEntities(entity_sink_t& entities, fast_update_set_t& seen, double time)
{
    // The set and the entity list grow separately, so the sweep stops at the shorter one.
    const int end = std::min(static_cast<int>(seen.updated.size()), entities.entity_count());
    for (int number = 1; number < end; number++) {
        // A state stamped with this message's time was updated by it. With `time` at 10.0, an
        // entity last stored at 9.95 is hidden. Entities not marked in the set are left alone.
        if (seen.updated[number] && !(entities.in_use(number) && entities.current(number).time == time)) {
            // Cleared so that later sweeps pass over the entity until a new update marks it again.
            seen.updated[number] = false;
            entities.store(EntityState_Inactive(number));
        }
    }
}
