/*
 * Turns values into bytes at the end of an sz_buffer_t, and takes them back out of a msg_reader_t.
 * Appends get their room from SZ_GetSpace, which turns to SZ_Overflow when there is too little.
 * Number reads check the length first and record a failure in `badread`, so a caller can read a
 * whole message and test the flag once at the end. CoordForm and HasPreciseAngles pick the wire
 * form for writer and reader alike, so a change to either alters both directions together.
 */
#include "core/message.h"

#include "core/console.h"
#include "core/error.h"

#include <algorithm>
#include <cmath>

namespace {

enum class coord_form_t { eighths, whole_units, floats };

// A protocol not named here gets eighths, and so will a new one until it is added. KV1 has floats
// although KV2 to KV4 have whole units.
constexpr coord_form_t CoordForm(protocolversion_t protocol)
{
    switch (protocol) {
    case PROTOCOL_UNKNOWN:
    case PROTOCOL_KV7:
    case PROTOCOL_KV6:
    case PROTOCOL_KV5:
    case PROTOCOL_KV1: return coord_form_t::floats;
    case PROTOCOL_KV4:
    case PROTOCOL_KV3:
    case PROTOCOL_KV2: return coord_form_t::whole_units;
    default: return coord_form_t::eighths;
    }
}

// Not the same split as in CoordForm: KV1 has float coordinates but one-byte angles.
constexpr bool HasPreciseAngles(protocolversion_t protocol)
{
    return protocol == PROTOCOL_UNKNOWN || protocol == PROTOCOL_KV7 || protocol == PROTOCOL_KV6 ||
           protocol == PROTOCOL_KV5;
}

// Rounds half away from zero and keeps the low 32 bits of the whole number, whatever its size: a value too large
// for any integer type wraps like a small one, and NaN and the infinities give 0.
int Quantize(double value)
{
    const double rounded = value >= 0 ? value + 0.5 : value - 0.5;
    // Taking away multiples of 2^32 leaves the low 32 bits as they were. The remainder of an
    // infinity is NaN, which SaturateToInt turns into 0.
    constexpr double WRAP = 4294967296.0;
    // The remainder, which costs more than the conversion, only for values that 64 bits may not hold.
    return static_cast<int>(SaturateToInt<int64_t>(std::abs(rounded) < 0x1p62 ? rounded : std::fmod(rounded, WRAP)));
}

template <typename T>
T Read(msg_reader_t& in, std::endian order = std::endian::little)
{
    // With one byte left, a short fails and leaves that byte unread: a following MSG_ReadByte
    // still succeeds, while `badread` stays set.
    if (in.remaining() < sizeof(T)) {
        in.badread = true;
        return -1;
    }
    in.readcount += sizeof(T);
    return LoadBytes<T>(&in.data[in.readcount - sizeof(T)], order);
}

} // namespace

// When this returns, SZ_GetSpace hands out the start of the emptied buffer. With maxsize 100,
// cursize 90 and length 20, `dropped` grows by 90 and the new bytes take places 0 to 19.
void SZ_Overflow(sz_buffer_t& buffer, size_t length)
{
    if (!buffer.allowoverflow)
        Host_Error("SZ_GetSpace: overflow without allowoverflow set");
    // Emptying the buffer would not make room for this one, so it is an error even where overflow
    // is allowed.
    if (length > static_cast<size_t>(buffer.maxsize))
        Host_Error("SZ_GetSpace: %i is > full buffer size", static_cast<int>(length));
    buffer.overflowed = true;
    // Stops at INT32_MAX instead of overflowing. It must come before SZ_Clear, which zeroes the
    // cursize counted here.
    buffer.dropped = std::min(buffer.dropped, INT32_MAX - buffer.cursize) + buffer.cursize;
    Con_Print("SZ_GetSpace: overflow\n");
    SZ_Clear(buffer);
}

void SZ_Write(sz_buffer_t& buffer, bytes_t bytes)
{
    // An empty span may hold a null pointer, which memmove must not be given. Unlike memcpy,
    // memmove lets the bytes lie in the buffer itself.
    if (!bytes.empty())
        std::memmove(SZ_GetSpace(buffer, bytes.size()), bytes.data(), bytes.size());
}

void SZ_HexDumpToConsole(const sz_buffer_t& buffer)
{
    COM_HexDumpToConsole(buffer.bytes());
}

void MSG_WriteString(sz_buffer_t& out, std::string_view text)
{
    // The reader stops at the first zero and would take anything after it for the next values.
    text = UpToZero(text);
    *std::copy(text.begin(), text.end(), SZ_GetSpace(out, text.size() + 1)) = 0;
}

void MSG_WriteUnterminatedString(sz_buffer_t& out, std::string_view text)
{
    SZ_Write(out, AsBytes(text));
}

// clang-format off
void MSG_WriteCoord13i(sz_buffer_t& out, float value) { MSG_WriteShort(out, Quantize(value * 8.0)); }
void MSG_WriteCoord16i(sz_buffer_t& out, float value) { MSG_WriteShort(out, Quantize(value)); }
void MSG_WriteCoord32f(sz_buffer_t& out, float value) { MSG_WriteFloat(out, value); }
// 270 degrees become 192, which MSG_ReadAngle8i takes as the signed byte -64 and returns as -90,
// the same direction.
void MSG_WriteAngle8i(sz_buffer_t& out, float degrees) { MSG_WriteByte(out, Quantize(degrees * 256.0 / 360)); }
void MSG_WriteAngle16i(sz_buffer_t& out, float degrees) { MSG_WriteShort(out, Quantize(degrees * 65536.0 / 360)); }
void MSG_WriteAngle32f(sz_buffer_t& out, float degrees) { MSG_WriteFloat(out, degrees); }

int MSG_ReadChar(msg_reader_t& in) { return Read<int8_t>(in); }
int MSG_ReadShort(msg_reader_t& in) { return Read<int16_t>(in); }
int MSG_ReadLong(msg_reader_t& in) { return Read<int32_t>(in); }
float MSG_ReadFloat(msg_reader_t& in) { return Read<float>(in); }
int MSG_ReadBigShort(msg_reader_t& in) { return Read<int16_t>(in, std::endian::big); }
int MSG_ReadBigLong(msg_reader_t& in) { return Read<int32_t>(in, std::endian::big); }
float MSG_ReadBigFloat(msg_reader_t& in) { return Read<float>(in, std::endian::big); }

// The short covers -4096 to 4095.875. 100.3 is sent as 802 and comes back as 100.25.
float MSG_ReadCoord13i(msg_reader_t& in) { return Read<int16_t>(in) * 0.125f; }
float MSG_ReadCoord16i(msg_reader_t& in) { return Read<int16_t>(in); }
float MSG_ReadCoord32f(msg_reader_t& in) { return Read<float>(in); }
float MSG_ReadAngle8i(msg_reader_t& in) { return Read<int8_t>(in) * (360.0f / 256); }
float MSG_ReadAngle16i(msg_reader_t& in) { return Read<int16_t>(in) * (360.0f / 65536); }
float MSG_ReadAngle32f(msg_reader_t& in) { return Read<float>(in); }
// clang-format on

void MSG_WriteCoord(sz_buffer_t& out, float value, protocolversion_t protocol)
{
    switch (CoordForm(protocol)) {
    case coord_form_t::eighths: return MSG_WriteCoord13i(out, value);
    case coord_form_t::whole_units: return MSG_WriteCoord16i(out, value);
    case coord_form_t::floats: return MSG_WriteCoord32f(out, value);
    }
}

void MSG_WriteVector(sz_buffer_t& out, const vec3_t& v, protocolversion_t protocol)
{
    for (const float component : {v.x, v.y, v.z})
        MSG_WriteCoord(out, component, protocol);
}

void MSG_WriteAngle(sz_buffer_t& out, float degrees, protocolversion_t protocol)
{
    if (HasPreciseAngles(protocol))
        MSG_WriteAngle16i(out, degrees);
    else
        MSG_WriteAngle8i(out, degrees);
}

int MSG_ReadByte(msg_reader_t& in)
{
    // At the end MSG_ReadChar does the failing: it sets `badread` and gives -1, which no real byte
    // yields here.
    return in.at_end() ? MSG_ReadChar(in) : in.data[in.readcount++];
}

float MSG_ReadCoord(msg_reader_t& in, protocolversion_t protocol)
{
    switch (CoordForm(protocol)) {
    case coord_form_t::eighths: return MSG_ReadCoord13i(in);
    case coord_form_t::whole_units: return MSG_ReadCoord16i(in);
    default: return MSG_ReadCoord32f(in);
    }
}

vec3_t MSG_ReadVector(msg_reader_t& in, protocolversion_t protocol)
{
    // Braces evaluate their elements from left to right, which keeps x, y, z in wire order; the
    // arguments of a plain call have no such order.
    return {MSG_ReadCoord(in, protocol), MSG_ReadCoord(in, protocol), MSG_ReadCoord(in, protocol)};
}

float MSG_ReadAngle(msg_reader_t& in, protocolversion_t protocol)
{
    return HasPreciseAngles(protocol) ? MSG_ReadAngle16i(in) : MSG_ReadAngle8i(in);
}

zstring_t MSG_ReadString(msg_reader_t& in)
{
    const std::string_view text = UpToZero(AsText(in.rest()).substr(0, line_string_t::capacity()));
    in.readcount += text.size();

    const bool at_limit = text.size() == line_string_t::capacity();
    // The terminator is consumed here, and a message that ends without one sets `badread`. At the
    // limit no further byte is read, so the next read starts right behind the last character kept.
    if (!at_limit && MSG_ReadByte(in) == 0)
        return {text.data(), text.size()};
    thread_local line_string_t cut;
    return cut = text;
}

bytes_t MSG_ReadBytes(msg_reader_t& in, int count)
{
    // A negative count must become 0 before the conversion to size_t, which would make it huge.
    const size_t wanted = std::max(count, 0);
    // A view into the message, not a copy. With 10 bytes left and 16 wanted, the 10 are returned
    // and consumed, and `badread` is set.
    const bytes_t bytes = in.rest().first(std::min(wanted, in.remaining()));
    in.readcount += bytes.size();
    in.badread |= bytes.size() < wanted;
    return bytes;
}
