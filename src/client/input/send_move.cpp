// Completing each frame's move, queueing it for prediction, and sending it when a packet is due.
#include "client/client.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/hooks.h"
#include "client/input/buttons.h"
#include "client/input/input.h"
#include "client/keys/keys.h"
#include "client/movement/prediction.h"
#include "client/player_settings.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "net/entities/frame.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"

#include <algorithm>
#include <cmath>

// Each call of CL_SendMove fills in the current move, stamps it with the number of the next packet
// and, while the server is heard, puts it at the front of cl.move_queue for prediction.
// TakePacketTurn then decides whether a packet goes now; if not, the same move is filled in again
// on the next call and covers a longer span. When one goes, SendPacket writes it in the form the
// protocol asks for, and only then do cl.last_sent_move and the queue step on. CL_NewFrameReceived
// leaves frame numbers in a ring that later packets acknowledge.
cvar_t cl_netfps{CVAR_SAVE, "cl_netfps", "72", "how many input packets to send to server each second"};

namespace {

cvar_t cl_movement_nettimeout{
    CVAR_SAVE, "cl_movement_nettimeout", "0.3",
    "stops predicting moves when server is lagging badly (avoids major performance problems), timeout in seconds"};
cvar_t cl_netrepeatinput{
    CVAR_SAVE, "cl_netrepeatinput", "1",
    "how many packets in a row can be lost without movement issues when using cl_movement (technically how many input "
    "messages to repeat in each packet that have not yet been acknowledged by the server), only affects KV7 and later "
    "servers (Zorva uses 0, ZorvaWorld uses 2, and just for comparison Zorva3 uses 1)"};
cvar_t cl_netimmediatebuttons{CVAR_SAVE, "cl_netimmediatebuttons", "1",
                              "sends extra packets whenever your buttons change or an impulse is used (basically: "
                              "whenever you click fire or change weapon)"};
cvar_t cl_nodelta{0, "cl_nodelta", "0", "disables delta compression of non-player entities in ZW network protocol"};

// The limit also keeps a duration within the single byte that CL_ZW_WriteDeltaMove writes for it.
constexpr int LONGEST_MOVE_MS = 250;
constexpr int STALLED_MOVE_MS = 100;       // what stands for a longer one
constexpr uint32_t LAST_IDLE_SEQUENCE = 2; // the first moves of a connection carry no input
constexpr double PREDICTION_INTERVAL = 0.005;

bool LogsFrames()
{
    return developer_networkentities.integer >= 10;
}

// In how many packets a move, or the acknowledgement of a frame, travels.
int Repeats()
{
    // A setting of 9 counts as 2 and gives 3 packets; the default of 1 gives 2.
    return Clamp(cl_netrepeatinput.integer, 0, 2) + 1;
}

const move_command_t& LastSentMove()
{
    return cl.last_sent_move;
}

int ButtonBits(vec3_t cursor)
{
    // A cursor at an edge of the screen holds one of buttons 4 to 7. Out of cursor mode there is none, though the
    // place it had is cleared only as the packet goes.
    const bool pointing = cl_velkorcursor.integer > 0;
    // The tests give bits 1, 2, 4 and 8, which the multiplication below moves to just above
    // BUTTON_3. A cursor at x = 1, y = -1 gives 2 | 4 = 6, so buttons 5 and 6 are held.
    const int edges = (cursor.x <= -1) | (cursor.x >= 1) << 1 | (cursor.y <= -1) << 2 | (cursor.y >= 1) << 3;
    return IN_ButtonBits() | (pointing ? edges * (BUTTON_3 << 1) : 0) | (Key_GameHasKeys() ? 0 : BUTTON_CHAT) |
           (pointing ? BUTTON_CURSOR : 0);
}

void CompleteMove(move_command_t& move, uint32_t sequence)
{
    move.time = cl.time;
    move.sequence = sequence;
    move.view_angles = cl.viewangles;
    move.buttons = ButtonBits(move.cursor_screen);
    move.impulse = in_impulse;
    move.predicted = cl_movement.integer;

    // Measured from the last move sent, not the last frame, so a move held back grows until its
    // packet goes. Flooring both times before subtracting keeps successive durations from
    // drifting: moves at 1.0006, 1.0172 and 1.0338 get 17 and 16 ms, 33 in all.
    const int elapsed_ms = SaturateToInt(std::floor(move.time * 1000) - std::floor(LastSentMove().time * 1000));
    // A gap of 300 ms becomes 100 while 250 stays, and a clock that went backwards gives 0.
    move.duration_ms = elapsed_ms > LONGEST_MOVE_MS ? STALLED_MOVE_MS : std::max(elapsed_ms, 0);
    move.frame_time = move.duration_ms / 1000.0;

    // Has to come before jump and crouch are derived from the buttons, or an idle move would still
    // carry them.
    if (sequence <= LAST_IDLE_SEQUENCE) {
        move.forward_speed = move.side_speed = move.up_speed = 0;
        move.buttons = move.impulse = 0;
    }
    move.jump = move.buttons & BUTTON_JUMP;
    move.crouch = (move.buttons & BUTTON_CROUCH) && Protocol_IsKV(cl_static.protocol, 6, 7);
}

double PacketInterval()
{
    const double interval = 1 / Clamp(cl_netfps.value, 1, 1000);
    const move_vars_t& vars = cl.move_vars;
    if (vars.timescale == 0 || vars.ticrate == 0)
        return interval;
    // The default of 72 packets gives about 13.9 ms. A server tick of 0.01 s at timescale 1
    // shortens that to 10 ms, and one of 0.05 s leaves it alone.
    return std::min<double>(interval, vars.ticrate / vars.timescale);
}

// Takes this packet's place in the beat when one is due.
bool TakePacketTurn(netconn_t& connection, const move_command_t& move)
{
    const bool sends_moves = cl_static.protocol == PROTOCOL_ZW || cl_static.signon == SIGNONS;
    // Less than a millisecond has been gathered, so the move waits, even an important one. When
    // the clock stands still, or no moves are sent yet, packets must go on all the same.
    if (move.duration_ms == 0 && cl.time > cl.oldtime && sends_moves)
        return false;

    const double interval = PacketInterval();
    // An impulse skips the beat whatever cl_netimmediatebuttons says; only a change of buttons
    // depends on it.
    const bool important = move.impulse != 0 || (cl_netimmediatebuttons && move.buttons != LastSentMove().buttons);
    if (!important && host_realtime < cl.last_move_packet_time + interval)
        return false;
    if (!NetConn_CanSend(connection) && !important)
        return false;

    // Rounded down to the beat, so that a late frame doesn't push back the packets after it. With
    // an interval of 0.1, a packet at 10.234 is booked at 10.2 and the next is due at 10.3, not
    // 10.334.
    cl.last_move_packet_time = interval > 0 ? std::floor(host_realtime / interval) * interval : host_realtime;
    return true;
}

void CL_ZW_WriteDeltaMove(sz_buffer_t& out, const move_command_t& from, const move_command_t& to)
{
    // The byte of flags is reserved first and filled in as the fields are written behind it. If
    // only yaw and forward speed changed, it ends as 128 | 4 = 132, followed by those two values
    // and the duration.
    uint8_t& bits = *SZ_GetSpace(out, 1) = 0;
    const auto field = [&](int bit, auto old_value, auto value, auto write) {
        if (old_value != value) {
            bits |= bit;
            write(out, value);
        }
    };
    const auto write_speed = [](sz_buffer_t& buffer, float speed) {
        MSG_WriteShort(buffer, SaturateToInt<int16_t>(speed));
    };

    // The order of these calls is the order in the packet, and it isn't that of the bits: yaw, bit
    // 128, goes second.
    field(1, from.view_angles[PITCH], to.view_angles[PITCH], MSG_WriteAngle16i);
    field(128, from.view_angles[YAW], to.view_angles[YAW], MSG_WriteAngle16i);
    field(2, from.view_angles[ROLL], to.view_angles[ROLL], MSG_WriteAngle16i);
    field(4, from.forward_speed, to.forward_speed, write_speed);
    field(8, from.side_speed, to.side_speed, write_speed);
    field(16, from.up_speed, to.up_speed, write_speed);
    field(32, from.buttons, to.buttons, MSG_WriteByte);
    field(64, from.impulse, to.impulse, MSG_WriteByte);
    MSG_WriteByte(out, to.duration_ms);
}

void WriteZWMoves(sz_buffer_t& out, const netconn_t& connection)
{
    MSG_WriteByte(out, zw_clc_move);
    uint8_t& checksum = *SZ_GetSpace(out, 1);
    // The checksum covers all that follows its own byte, beginning with the packet loss, so it can
    // be worked out only after the last move is written.
    const size_t checked_from = out.cursize;
    MSG_WriteByte(out, connection.incoming_netgraph.lost_packets() * 100 / NETGRAPH_PACKETS);
    // The oldest move is written against an empty one and each later one against its predecessor,
    // so the packet can be read without any earlier packet.
    CL_ZW_WriteDeltaMove(out, {}, cl.move_queue[2]);
    CL_ZW_WriteDeltaMove(out, cl.move_queue[2], cl.move_queue[1]);
    CL_ZW_WriteDeltaMove(out, cl.move_queue[1], cl.current_move);
    checksum = CRC_SequenceChecksumByte(out.bytes().subspan(checked_from), connection.outgoing_sequence);
}

// A demo must hold whole entity lists, since it may start anywhere.
void WriteZWDeltaRequest(sz_buffer_t& out, uint32_t sequence)
{
    // Too old a snapshot is forgotten, which makes the base below -1 until a new one is valid.
    if (sequence - cl.zw_valid_sequence >= ZW_SNAPSHOTS - 1)
        cl.zw_valid_sequence = 0;
    const bool wanted =
        cl.zw_valid_sequence != 0 && !cl_nodelta && cl_static.state == ca_connected && !cl_static.demo_recording;
    const int base = wanted ? static_cast<int>(cl.zw_valid_sequence) : -1;
    cl.zw_delta_sequence[sequence % ZW_SNAPSHOTS] = base;
    if (wanted) {
        MSG_WriteByte(out, zw_clc_delta);
        MSG_WriteByte(out, base);
    }
}

// With prediction, the moves that the server has not run yet ride along again, in case their packets were lost.
void WriteMoves(sz_buffer_t& out)
{
    const bool repeat = cl.current_move.predicted && Protocol_IsKV(cl_static.protocol, 6, 7);
    // Oldest first, so that the moves arrive in the order they were made. Entry 1 is the last move
    // queued after sending; entry 0 stands for the current move, which is written after the loop.
    for (int age = repeat ? Repeats() - 1 : 0; age > 0; age--) {
        const move_command_t& move = cl.move_queue[age];
        if (move.sequence == 0 || move.sequence >= cl_static.server_move_sequence)
            Protocol_WriteMove(out, move, cl_static.protocol);
    }
    Protocol_WriteMove(out, cl.current_move, cl_static.protocol);
}

void WriteFrameAcks(sz_buffer_t& out)
{
    // With 2 repeats, a frame noted under move 10 is acknowledged by packets 11 and 12, and
    // dropped at 13, where the oldest is 11. The signed type lets the difference go below zero
    // early on, and the floor of 1 passes over entries noted under move 0.
    const int64_t oldest = std::max<int64_t>(int64_t{cl.current_move.sequence} - Repeats(), 1);
    // The position is the next slot to be overwritten, hence the oldest entry, so frames are
    // acknowledged in the order they came.
    for (int i = 0; i < RECEIVED_FRAME_RING; i++) {
        const received_frame_t& frame = cl.received_frames[(cl.received_frame_position + i) % RECEIVED_FRAME_RING];
        if (frame.move_sequence < oldest)
            continue;
        if (LogsFrames())
            Con_Printf("send clc_ackframe %i\n", frame.number);
        MSG_WriteByte(out, clc_ackframe);
        MSG_WriteLong(out, frame.number);
    }
}

void WriteDownloadAcks(sz_buffer_t& out)
{
    for (download_ack_t& ack : cl_static.download_acks) {
        // The entries are used from the front, so the first empty one ends the list. Each is
        // emptied once written and isn't repeated in later packets.
        if (ack.start == 0 && ack.size == 0)
            return;
        MSG_WriteByte(out, clc_ackdownloaddata);
        MSG_WriteLong(out, ack.start);
        MSG_WriteShort(out, ack.size);
        ack = {};
    }
}

void SendPacket(netconn_t& connection)
{
    fixed_buffer_t<1024> out;
    // The cursor must be fresh before the current move is written below.
    CL_UpdateClientCursor();
    if (cl_static.protocol == PROTOCOL_ZW) {
        CL_SendWaitingCommands();
        WriteZWMoves(out, connection);
        WriteZWDeltaRequest(out, connection.outgoing_sequence);
    } else if (cl_static.signon == SIGNONS && cl_static.protocol != PROTOCOL_UNKNOWN) {
        WriteMoves(out);
        WriteFrameAcks(out);
    }
    WriteDownloadAcks(out);

    // However low the player's rate, twenty of these a second get through.
    const int rate = std::max(20 * (out.cursize + 40), cl_rate.integer);
    // A reliable message in flight is resent only from here: while signing on there are no moves to carry it, and a
    // lost sign-on reply would otherwise never be sent again.
    if (!out.empty() || !connection.message.empty() || connection.reliable_in_flight())
        NetConn_SendUnreliableMessage(connection, out.bytes(), cl_static.protocol, rate);
}

void AdvanceMoveQueue()
{
    auto& queue = cl.move_queue;
    queue[0] = cl.current_move;
    std::copy_backward(queue.begin(), queue.end() - 1, queue.end());
    queue[0].duration_ms = 0;
    queue[0].frame_time = 0;
}

} // namespace

void CL_SendMove()
{
    netconn_t* connection = cl_static.server_connection;
    if (!connection)
        return;

    CompleteMove(cl.current_move, connection->outgoing_sequence);
    // While the server is silent the queue stands still, or prediction would replay an ever longer backlog.
    const bool server_heard = host_realtime - cl.last_message_time < cl_movement_nettimeout.value;
    if (server_heard)
        cl.move_queue[0] = cl.current_move;
    // Counted from the beat that was booked, which may lie a little before the packet really went.
    if (host_realtime >= cl.last_move_packet_time + PREDICTION_INTERVAL)
        cl.prediction_replay = true;

    if (!TakePacketTurn(*connection, cl.current_move))
        return;
    SendPacket(*connection);
    // Must follow TakePacketTurn and CompleteMove, which compare the new move with the previous
    // one sent.
    cl.last_sent_move = cl.current_move;
    if (server_heard)
        AdvanceMoveQueue();
    IN_ButtonsSent();

    if (connection->message.overflowed) {
        Con_Print("CL_SendMove: lost server connection\n");
        CL_DisconnectOnFailure();
        client_hooks.shutdown_server();
    }
}

void CL_NewFrameReceived(int frame_number)
{
    if (LogsFrames())
        Con_Printf("recv: svc_entities %i\n", frame_number);
    // A full ring loses its oldest frame. The move's number tells WriteFrameAcks how long to go on
    // acknowledging this one.
    cl.received_frames[cl.received_frame_position] = {frame_number, cl.current_move.sequence};
    cl.received_frame_position = (cl.received_frame_position + 1) % RECEIVED_FRAME_RING;
}

void CL_InitMoveSending()
{
    Cvar_RegisterVariables(
        {&cl_netfps, &cl_movement_nettimeout, &cl_netrepeatinput, &cl_netimmediatebuttons, &cl_nodelta});
}
