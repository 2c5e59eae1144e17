/*
 * Turns one move_command_t into the clc_move message and back. Both directions ask LayoutOf for
 * the angle encoding and the optional fields of the protocol, then go through the fields in the
 * same order, so a change to one has to be matched in the other. The writer puts the opcode in
 * front, while the reader starts after it.
 */
#include "net/protocol/move_command.h"

#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"

#include <cmath>

namespace {

// Stretches -1..1 over a signed 16-bit number: 1 goes as 32767 and comes back as 1.
constexpr float CURSOR_SCALE = 32767;

struct move_layout_t {
    void (*write_angle)(sz_buffer_t&, float);
    float (*read_angle)(msg_reader_t&);
    bool has_sequence = false;
    bool has_cursor = false; // and 32 buttons in place of 8
};

// The two layouts returned early leave both flags false, so those moves carry neither sequence nor
// cursor. For the rest the flags are separate: KV6 has the cursor and 32 buttons but no sequence.
move_layout_t LayoutOf(protocolversion_t protocol)
{
    if (Protocol_IsZorvaFamily(protocol))
        return {MSG_WriteAngle8i, MSG_ReadAngle8i};
    if (Protocol_IsKV(protocol, 2, 3))
        return {MSG_WriteAngle32f, MSG_ReadAngle32f};
    return {MSG_WriteAngle16i, MSG_ReadAngle16i, !Protocol_IsKV(protocol, 1, 6), !Protocol_IsKV(protocol, 1, 5)};
}

float Finite(float value)
{
    // A NaN let in here would spread through all later arithmetic on the move.
    return std::isfinite(value) ? value : 0;
}

void WritePoint(sz_buffer_t& out, const vec3_t& point)
{
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteFloat(out, point[axis]);
}

vec3_t ReadPoint(msg_reader_t& in)
{
    // A braced list is evaluated from left to right, so x, y and z are read in wire order. Plain
    // function arguments would not promise that.
    return {Finite(MSG_ReadFloat(in)), Finite(MSG_ReadFloat(in)), Finite(MSG_ReadFloat(in))};
}

} // namespace

void Protocol_WriteMove(sz_buffer_t& out, const move_command_t& move, protocolversion_t protocol)
{
    // Leaves the buffer untouched, without even an opcode.
    if (protocol == PROTOCOL_UNKNOWN)
        return;
    const move_layout_t layout = LayoutOf(protocol);

    MSG_WriteByte(out, clc_move);
    if (layout.has_sequence)
        MSG_WriteLong(out, move.predicted ? move.sequence : 0);
    MSG_WriteFloat(out, static_cast<float>(move.time));
    for (int axis = 0; axis < 3; axis++)
        layout.write_angle(out, move.view_angles[axis]);
    // A speed beyond 16 bits goes as the largest that they hold, not wrapped round to one the other way.
    for (const float speed : {move.forward_speed, move.side_speed, move.up_speed})
        MSG_WriteShort(out, RoundToInt<int16_t>(speed));
    (layout.has_cursor ? MSG_WriteLong : MSG_WriteByte)(out, move.buttons);
    MSG_WriteByte(out, move.impulse);

    if (layout.has_cursor) {
        MSG_WriteShort(out, SaturateToInt(move.cursor_screen.x * CURSOR_SCALE));
        MSG_WriteShort(out, SaturateToInt(move.cursor_screen.y * CURSOR_SCALE));
        WritePoint(out, move.cursor_start);
        WritePoint(out, move.cursor_impact);
        MSG_WriteShort(out, move.cursor_entitynumber);
    }
}

move_command_t Protocol_ReadMove(msg_reader_t& in, protocolversion_t protocol)
{
    const move_layout_t layout = LayoutOf(protocol);

    move_command_t move;
    if (layout.has_sequence)
        move.sequence = MSG_ReadLong(in);
    move.time = move.client_time = Finite(MSG_ReadFloat(in));
    for (int axis = 0; axis < 3; axis++)
        move.view_angles[axis] = Finite(layout.read_angle(in));
    // Speeds come back as the whole numbers that the writer rounded them to: 320.4 arrives as 320.
    for (float* speed : {&move.forward_speed, &move.side_speed, &move.up_speed})
        *speed = MSG_ReadCoord16i(in);
    move.buttons = layout.has_cursor ? MSG_ReadLong(in) : MSG_ReadByte(in);
    move.impulse = MSG_ReadByte(in);

    // The cursor's end, normal and fraction are not sent, and keep their defaults even in this
    // layout.
    if (layout.has_cursor) {
        move.cursor_screen.x = MSG_ReadShort(in) / CURSOR_SCALE;
        move.cursor_screen.y = MSG_ReadShort(in) / CURSOR_SCALE;
        move.cursor_start = ReadPoint(in);
        move.cursor_impact = ReadPoint(in);
        // Sixteen unsigned bits reach 65535, well past MAX_EDICTS.
        move.cursor_entitynumber = MSG_ReadUnsignedShort(in);
    }
    return move;
}
