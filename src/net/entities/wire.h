// What the entity encodings share. Each states the order and form of its fields once, in a function template that is
// run with a field_writer_t, a field_reader_t or a field_counter_t.
#pragma once

#include "net/entities/frame.h"

// No encoding's update is longer.
inline constexpr size_t MAX_ENTITY_UPDATE_SIZE = 128;

struct field_writer_t {
    sz_buffer_t& out;

    void u8(uint32_t value) { MSG_WriteByte(out, value); }
    void u16(uint32_t value) { MSG_WriteShort(out, value); }
    void u32(uint32_t value) { MSG_WriteLong(out, value); }
    void low_byte(uint32_t value) { u8(value); }
    void high_byte(uint32_t value) { u8(value >> 8); }
    void coord13(float value) { MSG_WriteCoord13i(out, value); }
    void coord16(float value) { MSG_WriteCoord16i(out, value); }
    void coord32(float value) { MSG_WriteFloat(out, value); }
    void angle8(float value) { MSG_WriteAngle8i(out, value); }
    void angle16(float value) { MSG_WriteAngle16i(out, value); }
    void coord(float value, protocolversion_t protocol) { MSG_WriteCoord(out, value, protocol); }
    void angle(float value, protocolversion_t protocol) { MSG_WriteAngle(out, value, protocol); }
};

struct field_reader_t {
    msg_reader_t& in;

    void u8(auto& field) { field = static_cast<uint8_t>(MSG_ReadByte(in)); }
    void u16(auto& field) { field = static_cast<uint16_t>(MSG_ReadShort(in)); }
    void u32(uint32_t& field) { field = MSG_ReadLong(in); }
    // Each keeps the other of the two low bytes, and nothing above them.
    void low_byte(auto& field) { field = (field & 0xFF00) | (MSG_ReadByte(in) & 0xFF); }
    void high_byte(auto& field) { field = (field & 0xFF) | (MSG_ReadByte(in) & 0xFF) << 8; }
    void coord13(float& field) { field = MSG_ReadCoord13i(in); }
    void coord16(float& field) { field = MSG_ReadCoord16i(in); }
    void coord32(float& field) { field = MSG_ReadFloat(in); }
    void angle8(float& field) { field = MSG_ReadAngle8i(in); }
    void angle16(float& field) { field = MSG_ReadAngle16i(in); }
    void coord(float& field, protocolversion_t protocol) { field = MSG_ReadCoord(in, protocol); }
    void angle(float& field, protocolversion_t protocol) { field = MSG_ReadAngle(in, protocol); }
};

struct field_counter_t {
    int size = 0;

    void u8(uint32_t) { size += 1; }
    void u16(uint32_t) { size += 2; }
    void u32(uint32_t) { size += 4; }
    void coord13(float) { size += 2; }
    void coord32(float) { size += 4; }
    void angle8(float) { size += 1; }
    void angle16(float) { size += 2; }
};

// In KV1 to KV7 the top bit of each byte of change bits says that another byte follows.
inline constexpr uint32_t E_EXT8 = 0x80;
inline constexpr uint32_t E_EXT16 = 0x8000;
inline constexpr uint32_t E_EXT24 = 0x800000;

constexpr uint32_t EntityState_WithExtensionBits(uint32_t bits)
{
    return bits | (bits > 0xFF ? E_EXT8 : 0) | (bits > 0xFFFF ? E_EXT16 : 0) | (bits > 0xFFFFFF ? E_EXT24 : 0);
}

// `wire` writes or counts.
void EntityState_WriteBitBytes(auto& wire, uint32_t bits)
{
    do {
        wire.u8(bits);
        bits >>= 8;
    } while (bits != 0);
}

uint32_t EntityState_ReadBitBytes(msg_reader_t& in);

constexpr uint32_t BitIf(bool condition, uint32_t bit)
{
    return condition ? bit : 0;
}

inline bool EntityFrame_Tracing(int above_level)
{
    return developer_networkentities.integer > above_level;
}

// Prints the fields that one update held, as one line.
class field_trace_t {
public:
    field_trace_t(int number, uint32_t bits);
    ~field_trace_t();
    // Only when the update has one of the bits of `mask`.
    [[gnu::format(printf, 3, 4)]] void add(uint32_t mask, const char* format, ...);

private:
    uint32_t bits;
};

// Stamps a state with the message's time and hands it to the client, which is first made to hold its number.
void EntityFrame_Store(const entity_input_t& input, entity_state_t state);

// The state of an entity that is out of view.
inline entity_state_t EntityState_Inactive(int number)
{
    entity_state_t state;
    state.number = static_cast<uint16_t>(number);
    return state;
}
