// Network and demo messages: the buffer they are written into, the reader, and the wire forms of values.
// Everything is little-endian unless its name says otherwise.
#pragma once

#include "core/bytes.h"
#include "core/math/vector.h"
#include "core/text/string.h"

enum class protocolversion_t {
    PROTOCOL_UNKNOWN,
    PROTOCOL_KV7,
    PROTOCOL_KV6,
    PROTOCOL_KV5,
    PROTOCOL_KV4,
    PROTOCOL_KV3,
    PROTOCOL_KV2,
    PROTOCOL_KV1,
    PROTOCOL_ZORVAKV,
    PROTOCOL_MORVENAMOVIE,
    PROTOCOL_ZORVA,
    PROTOCOL_ZW,
    PROTOCOL_MORVENABJP,
    PROTOCOL_MORVENABJP2,
    PROTOCOL_MORVENABJP3,
};
using enum protocolversion_t;

// What an append that does not fit does: raise Host_Error, or empty the buffer, set `overflowed` and go on.
enum class overflow_t { is_error, allowed };

// Appends to storage that someone else owns.
struct sz_buffer_t {
    uint8_t* data = nullptr;
    int maxsize = 0;
    int cursize = 0;
    bool allowoverflow = false;
    bool overflowed = false; // only the owner clears it
    int dropped = 0;         // bytes that overflows emptied out, so that the owner can tell how much was written

    sz_buffer_t() = default;
    explicit sz_buffer_t(std::span<uint8_t> storage, overflow_t overflow = overflow_t::is_error)
        : data(storage.data()), maxsize(static_cast<int>(storage.size())),
          allowoverflow(overflow == overflow_t::allowed)
    {
    }

    bytes_t bytes() const { return {data, static_cast<size_t>(cursize)}; }
    int room() const { return maxsize - cursize; }
    bool empty() const { return cursize == 0; }
};

// A buffer with its storage inside.
template <size_t Size>
struct fixed_buffer_t : sz_buffer_t {
    explicit fixed_buffer_t(overflow_t overflow = overflow_t::is_error) : sz_buffer_t({storage, Size}, overflow) {}
    fixed_buffer_t(const fixed_buffer_t&) = delete;
    fixed_buffer_t& operator=(const fixed_buffer_t&) = delete;

private:
    uint8_t storage[Size];
};

inline void SZ_Clear(sz_buffer_t& buffer)
{
    buffer.cursize = 0;
}

void SZ_Overflow(sz_buffer_t& buffer, size_t length);

inline uint8_t* SZ_GetSpace(sz_buffer_t& buffer, size_t length)
{
    if (buffer.room() < 0 || length > static_cast<size_t>(buffer.room())) [[unlikely]]
        SZ_Overflow(buffer, length);
    uint8_t* space = buffer.data + buffer.cursize;
    buffer.cursize += static_cast<int>(length);
    return space;
}

void SZ_Write(sz_buffer_t& buffer, bytes_t bytes);
void SZ_HexDumpToConsole(const sz_buffer_t& buffer);

// Integers keep their low bits.
// clang-format off
inline void MSG_WriteByte(sz_buffer_t& out, int value) { *SZ_GetSpace(out, 1) = static_cast<uint8_t>(value); }
inline void MSG_WriteChar(sz_buffer_t& out, int value) { MSG_WriteByte(out, value); }
inline void MSG_WriteShort(sz_buffer_t& out, int value) { COM_PutLittleShort(SZ_GetSpace(out, 2), value); }
inline void MSG_WriteLong(sz_buffer_t& out, int value) { COM_PutLittleLong(SZ_GetSpace(out, 4), value); }
inline void MSG_WriteFloat(sz_buffer_t& out, float value) { MSG_WriteLong(out, std::bit_cast<int>(value)); }
// clang-format on
void MSG_WriteString(sz_buffer_t& out, std::string_view text);
void MSG_WriteUnterminatedString(sz_buffer_t& out, std::string_view text);

// Eighths of a unit, whole units, a float; 256ths of a turn, 65,536ths, a float. The integer forms round half away
// from zero and keep the low bits, so that values out of range wrap; NaN and the infinities give 0.
void MSG_WriteCoord13i(sz_buffer_t& out, float value);
void MSG_WriteCoord16i(sz_buffer_t& out, float value);
void MSG_WriteCoord32f(sz_buffer_t& out, float value);
void MSG_WriteAngle8i(sz_buffer_t& out, float degrees);
void MSG_WriteAngle16i(sz_buffer_t& out, float degrees);
void MSG_WriteAngle32f(sz_buffer_t& out, float degrees);

// In the form that the protocol uses.
void MSG_WriteCoord(sz_buffer_t& out, float value, protocolversion_t protocol);
void MSG_WriteVector(sz_buffer_t& out, const vec3_t& v, protocolversion_t protocol);
void MSG_WriteAngle(sz_buffer_t& out, float degrees, protocolversion_t protocol);

// An incoming message. A read past the end consumes nothing, yields -1 (scaled, for the scaled forms) and sets
// `badread` for good.
struct msg_reader_t {
    bytes_t data;
    size_t readcount = 0;
    bool badread = false;

    size_t remaining() const { return data.size() - readcount; }
    bool at_end() const { return remaining() == 0; }
    bytes_t rest() const { return data.subspan(readcount); }
};

inline msg_reader_t MSG_BeginReading(bytes_t message)
{
    return {message};
}

int MSG_ReadChar(msg_reader_t& in);
int MSG_ReadByte(msg_reader_t& in);
int MSG_ReadShort(msg_reader_t& in); // signed
int MSG_ReadLong(msg_reader_t& in);
float MSG_ReadFloat(msg_reader_t& in);
int MSG_ReadBigShort(msg_reader_t& in);
int MSG_ReadBigLong(msg_reader_t& in);
float MSG_ReadBigFloat(msg_reader_t& in);

// 0..65535, and 65535 past the end.
inline int MSG_ReadUnsignedShort(msg_reader_t& in)
{
    return MSG_ReadShort(in) & 0xFFFF;
}

float MSG_ReadCoord13i(msg_reader_t& in);
float MSG_ReadCoord16i(msg_reader_t& in);
float MSG_ReadCoord32f(msg_reader_t& in);
float MSG_ReadAngle8i(msg_reader_t& in);
float MSG_ReadAngle16i(msg_reader_t& in);
float MSG_ReadAngle32f(msg_reader_t& in);
float MSG_ReadCoord(msg_reader_t& in, protocolversion_t protocol);
vec3_t MSG_ReadVector(msg_reader_t& in, protocolversion_t protocol);
float MSG_ReadAngle(msg_reader_t& in, protocolversion_t protocol);

// At most 16,383 characters. A whole string points into the message and lasts as long; one that was cut lies in a
// buffer of this thread until the next.
zstring_t MSG_ReadString(msg_reader_t& in);

// Fewer than `count` when the message ends first; none for a count that is not positive.
bytes_t MSG_ReadBytes(msg_reader_t& in, int count);
