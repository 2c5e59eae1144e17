/*
 * Turns two kinds of server message into client state: the svc_clientdata body and the server
 * time. CL_ReadClientData shifts the view history, reads a bit mask, then reads the fields in wire
 * order, with the mask and the protocol deciding which are present and how wide they are.
 * CL_SyncNetworkTime shifts the pair of server times, then resets, leaves or nudges the clock, and
 * ends in FinishTimeStep. Both work on the global cl, where index 0 holds the newest value and
 * index 1 the one before.
 */
#include "client/parse/client_data.h"

#include "client/client.h"
#include "client/cvars.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/numeric.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "platform/vid.h"
#include "progs/client/program.h"
#include "server/cvars.h"

#include <algorithm>
#include <cmath>

cvar_t cl_nettimesyncfactor{
    CVAR_SAVE, "cl_nettimesyncfactor", "0",
    "rate at which client time adapts to match server time, 1 = instantly, 0.125 = slowly, 0 = not at all (bounding "
    "still applies)"};
cvar_t cl_nettimesyncboundmode{
    CVAR_SAVE, "cl_nettimesyncboundmode", "6",
    "method of restricting client time to valid values, 0 = no correction, 1 = tight bounding (jerky with packet "
    "loss), 2 = loose bounding (corrects it if out of bounds), 3 = leniant bounding (ignores temporary errors due to "
    "varying framerate), 4 = slow adjustment method from Zorva3, 5 = slighttly nicer version of Zorva3 method, 6 = "
    "bounding + Zorva3"};
cvar_t cl_nettimesyncboundtolerance{
    CVAR_SAVE, "cl_nettimesyncboundtolerance", "0.25",
    "how much error is tolerated by bounding check, as a fraction of frametime, 0.25 = up to 25% margin of error "
    "tolerated, 1 = use only new time, 0 = use only old time (same effect as setting cl_nettimesyncfactor to 1)"};

namespace {

// The longest gap between two server times that the clock is made to cover. With a previous time
// of 9.5 and a new one of 10.0, AdjustClock raises the previous one to 9.9.
constexpr double MAX_SERVER_INTERVAL = 0.1; // seconds
// Errors in seconds: above the first SlowAdjustment jumps to the target, above the second it
// closes half the gap.
constexpr double FAR_OFF = 0.5, OFF = 0.1;
// Seconds per server time message, not per frame, and scaled by FineStep.
constexpr double SLOW_DOWN = 0.002, SPEED_UP = 0.001;

// Those that send the status bar's statistics in svc_clientdata.
bool SendsStatistics(protocolversion_t protocol)
{
    return Protocol_IsBJP(protocol) || Protocol_IsKV(protocol, 1, 5) || protocol == PROTOCOL_ZORVAKV ||
           protocol == PROTOCOL_MORVENAMOVIE || protocol == PROTOCOL_ZORVA;
}

// Differs from SendsStatistics in the upper KV bound alone: KV5 sends its statistics too, but as
// the 16-bit fields that ReadShortStatistics reads.
bool HasByteStatistics(protocolversion_t protocol)
{
    return Protocol_IsBJP(protocol) || Protocol_IsKV(protocol, 1, 4) || protocol == PROTOCOL_ZORVAKV ||
           protocol == PROTOCOL_MORVENAMOVIE || protocol == PROTOCOL_ZORVA;
}

uint32_t ReadBits(msg_reader_t& in)
{
    // Each extension byte is announced by a flag among the bits read before it, so the two tests
    // must stay in this order. An extension byte of 0x02 becomes 0x20000 in the first case and
    // 0x2000000 in the second.
    uint32_t bits = static_cast<uint32_t>(MSG_ReadUnsignedShort(in));
    if (bits & SU_EXTEND1)
        bits |= static_cast<uint32_t>(MSG_ReadByte(in) & 0xFF) << 16;
    if (bits & SU_EXTEND2)
        bits |= static_cast<uint32_t>(MSG_ReadByte(in) & 0xFF) << 24;
    return bits;
}

// The fields are interleaved by axis: punch, punch vector and velocity of x, then those of y, then
// z. An axis whose bit is clear takes nothing from the message and keeps the zero that
// CL_ShiftViewHistory gave it.
void ReadAxes(msg_reader_t& in, uint32_t bits, protocolversion_t protocol)
{
    const bool byte_punch = protocol == PROTOCOL_ZORVAKV || protocol == PROTOCOL_MORVENAMOVIE ||
                            protocol == PROTOCOL_ZORVA || Protocol_IsBJP(protocol);
    const bool short_punchvector = Protocol_IsKV(protocol, 1, 4);
    const bool byte_velocity = HasByteStatistics(protocol);
    for (int i = 0; i < 3; i++) {
        if (bits & (SU_PUNCH1 << i))
            cl.received_punchangle[0][i] = byte_punch ? MSG_ReadChar(in) : MSG_ReadAngle16i(in);
        if (bits & (SU_PUNCHVEC1 << i))
            cl.received_punchvector[0][i] = short_punchvector ? MSG_ReadCoord16i(in) : MSG_ReadCoord32f(in);
        // The byte form counts in units of 16: a char of 20 means a speed of 320, and the range is
        // -2048 to 2032.
        if (bits & (SU_VELOCITY1 << i))
            cl.received_velocity[0][i] = byte_velocity ? MSG_ReadChar(in) * 16.0f : MSG_ReadCoord32f(in);
    }
}

// An absent field becomes 0 and takes no bytes, so a statistic whose bit is clear is zeroed rather
// than kept.
int ReadIf(msg_reader_t& in, uint32_t bits, uint32_t bit, int (*read)(msg_reader_t&))
{
    return bits & bit ? read(in) : 0;
}

void ReadShortStatistics(msg_reader_t& in, uint32_t bits)
{
    stat_values_t& stats = cl.stats;
    stats[STAT_WEAPONFRAME] = ReadIf(in, bits, SU_WEAPONFRAME, MSG_ReadShort);
    stats[STAT_ARMOR] = ReadIf(in, bits, SU_ARMOR, MSG_ReadShort);
    stats[STAT_WEAPON] = ReadIf(in, bits, SU_WEAPON, MSG_ReadShort);
    // These are sent without a mask bit, and the list is in wire order.
    for (int stat : {STAT_HEALTH, STAT_AMMO, STAT_SHELLS, STAT_NAILS, STAT_ROCKETS, STAT_CELLS})
        stats[stat] = MSG_ReadShort(in);
    stats[STAT_ACTIVEWEAPON] = MSG_ReadUnsignedShort(in);
}

// Some games send the number of the weapon, and want its bit.
int ActiveWeapon(int byte)
{
    if (gamemode != GAME_SARNWICK && gamemode != GAME_TAMSK && gamemode != GAME_VAELIX)
        return byte;
    // Number 5 gives 32, and 70 wraps to 6 and gives 64. Numbers 32 to 63 give 0, as shifting a
    // 32-bit value that far is undefined. The unsigned cast keeps a negative byte from giving a
    // negative remainder.
    const unsigned bit = static_cast<unsigned>(byte) % 64;
    return bit >= 32 ? 0 : static_cast<int>(1u << bit);
}

void ReadByteStatistics(msg_reader_t& in, uint32_t bits, protocolversion_t protocol)
{
    stat_values_t& stats = cl.stats;
    stats[STAT_WEAPONFRAME] = ReadIf(in, bits, SU_WEAPONFRAME, MSG_ReadByte);
    stats[STAT_ARMOR] = ReadIf(in, bits, SU_ARMOR, MSG_ReadByte);
    stats[STAT_WEAPON] = ReadIf(in, bits, SU_WEAPON, Protocol_IsBJP(protocol) ? MSG_ReadUnsignedShort : MSG_ReadByte);
    stats[STAT_HEALTH] = MSG_ReadShort(in);
    for (int stat : {STAT_AMMO, STAT_SHELLS, STAT_NAILS, STAT_ROCKETS, STAT_CELLS})
        stats[stat] = MSG_ReadByte(in);
    stats[STAT_ACTIVEWEAPON] = ActiveWeapon(MSG_ReadByte(in));
}

// A clock that a server time which was no finite number left as no number is set straight too: no bounding or
// nudging brings it back.
bool ClockResets(double server_time)
{
    // Expects cl.mtime already shifted, so that mtime[1] is the last message's time. If that
    // equals the new one, there is no interval to place the clock in.
    return cl_nolerp.integer || cl_static.timedemo || (cl.is_local_game && !sv_fixedframeratesingleplayer.integer) ||
           cl.mtime[1] == server_time || cl_static.signon < SIGNONS || !std::isfinite(cl.time);
}

// A millisecond or two of game time, which runs at the server's time scale. A scale that is not a finite number
// counts as the normal one, or the clock would become not a number and stay so after the server mends it.
double FineStep(double step)
{
    const float scale = cl.move_vars.timescale;
    return step * (std::isfinite(scale) ? scale : 1);
}

// Moves the clock towards `target` by a fine step, never past it when speeding up.
double FineAdjustment(double time, double target)
{
    // At normal scale with a target of 10.000, a clock at 10.005 goes to 10.003 and one at 9.998
    // to 9.999. One at 10.001 would fall below the target by slowing down, so it lands on 10.000.
    return time - FineStep(SLOW_DOWN) > target ? time - FineStep(SLOW_DOWN)
                                               : std::min(time + FineStep(SPEED_UP), target);
}

// Nudges the clock: quickly when it is far off, by a millisecond or two when it is near.
double SlowAdjustment(double time, double target, bool fine_when_near)
{
    const double error = std::fabs(time - target);
    if (error > FAR_OFF)
        return target;
    if (error > OFF)
        return time + 0.5 * (target - time);
    if (fine_when_near)
        return FineAdjustment(time, target);
    // This form may step past the target: a clock exactly on it still moves up a millisecond.
    return time > target ? time - FineStep(SLOW_DOWN) : time + FineStep(SPEED_UP);
}

// Takes the newest time before the previous one, the reverse of CL_BoundToMessageTimes.
double BoundClock(double time, double newest, double previous)
{
    // With times 10.0 and 10.1 and a tolerance of 0.25, the limit is 10.025.
    const double limit = previous + cl_nettimesyncboundtolerance.value * (newest - previous);
    switch (cl_nettimesyncboundmode.integer) {
    case 1: return CL_BoundToMessageTimes(time, previous, newest);
    case 2: return time < previous || time > limit ? previous : time;
    // The clock's old value must be out on the same side as well, so a single stray frame is let
    // through.
    case 3: return (time < previous && cl.oldtime < previous) || (time > limit && cl.oldtime > limit) ? previous : time;
    case 4: return SlowAdjustment(time, previous, false);
    case 5: return SlowAdjustment(time, previous, true);
    // A clock at 10.2 between 10.0 and 10.1 is first held to 10.1, then slowed to 10.098.
    case 6: return FineAdjustment(CL_BoundToMessageTimes(time, previous, newest), previous);
    default: return time;
    }
}

void WarnOfDrift(double server_time)
{
    if (!developer_extra.integer || !vid_window_focused)
        return;
    // One whole interval of slack on either side: for 10.0 and 10.1, only a clock below 9.9 or
    // above 10.2 is reported.
    const double span = server_time - cl.mtime[1];
    if (cl.time < cl.mtime[1] - span)
        Con_DevPrintf("--- cl.time < cl.mtime[1] (%f < %f ... %f)\n", cl.time, cl.mtime[1], server_time);
    else if (cl.time > server_time + span)
        Con_DevPrintf("--- cl.time > cl.mtime[0] (%f > %f ... %f)\n", cl.time, cl.mtime[1], server_time);
}

void AdjustClock(double server_time)
{
    // fmax: a previous time that was not a number gives way, or it would make the clock one.
    cl.mtime[1] = std::fmax(cl.mtime[1], server_time - MAX_SERVER_INTERVAL);
    WarnOfDrift(server_time);
    const double factor = Clamp<double>(cl_nettimesyncfactor.value, 0, 1);
    // The aim is the previous server time, not the newest. A factor of 0.125 takes a clock at
    // 10.08 to 10.07 when the previous time is 10.0.
    const double time = cl.time + factor * (cl.mtime[1] - cl.time);
    cl.time = BoundClock(time, server_time, cl.mtime[1]);
}

// Comes last in each branch of CL_SyncNetworkTime, since the client program is handed the server
// times as they then stand.
void FinishTimeStep(bool copy_view_angles)
{
    cl.prediction_replay = true;
    cl.onground = false;
    // Must precede the clearing below, or the older flag would be lost.
    cl.fixangle[1] = cl.fixangle[0];
    cl.fixangle[0] = false;
    if (copy_view_angles)
        cl.received_viewangles[1] = cl.received_viewangles[0];
    CL_VM_UpdateNetworkTimes(cl.mtime[0], cl.mtime[1]);
}

} // namespace

double CL_BoundToMessageTimes(double time, double previous, double newest)
{
    // The minimum is taken last so that the newest time wins: 5 held between a previous 10 and a
    // newest 2 gives 2. std::clamp would be undefined with its bounds crossed like that.
    return std::min(std::max(time, previous), newest);
}

void CL_ShiftViewHistory()
{
    cl.received_punchangle[1] = cl.received_punchangle[0];
    cl.received_punchvector[1] = cl.received_punchvector[0];
    cl.received_velocity[1] = cl.received_velocity[0];
    cl.received_viewzoom[1] = cl.received_viewzoom[0];
    cl.idealpitch = 0;
    cl.received_punchangle[0] = cl.received_punchvector[0] = cl.received_velocity[0] = {};
    cl.received_viewzoom[0] = 1;
}

void CL_ReadClientData(msg_reader_t& in)
{
    const protocolversion_t protocol = cl_static.protocol;
    CL_ShiftViewHistory();
    // For these protocols a clear bit means the default value, so the defaults go in before the
    // mask is read. The others keep the values they already have.
    if (SendsStatistics(protocol)) {
        cl.stats[STAT_VIEWHEIGHT] = DEFAULT_VIEWHEIGHT;
        cl.stats[STAT_ITEMS] = 0;
        cl.stats[STAT_VIEWZOOM] = DEFAULT_VIEWZOOM;
    }

    const uint32_t bits = ReadBits(in);
    if (bits & SU_VIEWHEIGHT)
        cl.stats[STAT_VIEWHEIGHT] = MSG_ReadChar(in);
    if (bits & SU_IDEALPITCH)
        cl.idealpitch = static_cast<float>(MSG_ReadChar(in));
    ReadAxes(in, bits, protocol);
    // Protocols with statistics send the items even when the bit is clear. Skipping them would
    // misread everything that follows.
    if ((bits & SU_ITEMS) || SendsStatistics(protocol))
        cl.stats[STAT_ITEMS] = MSG_ReadLong(in);
    // FinishTimeStep clears cl.onground again at the next server time, while received_onground
    // keeps the server's word.
    cl.onground = cl.received_onground = bits & SU_ONGROUND;
    cl.inwater = bits & SU_INWATER;

    if (protocol == PROTOCOL_KV5)
        ReadShortStatistics(in, bits);
    else if (HasByteStatistics(protocol))
        ReadByteStatistics(in, bits, protocol);
    if (bits & SU_VIEWZOOM)
        cl.stats[STAT_VIEWZOOM] = Protocol_IsKV(protocol, 2, 4) ? MSG_ReadByte(in) : MSG_ReadUnsignedShort(in);
    // 255 is the normal view, 1.0. The floor of 2 keeps the zoom above zero, at about 0.008.
    cl.received_viewzoom[0] = std::max(cl.stats[STAT_VIEWZOOM], 2) / 255.0f;
}

void CL_SyncNetworkTime(double server_time)
{
    // Shift before the store, or both would hold the new time.
    cl.mtime[1] = cl.mtime[0];
    cl.mtime[0] = server_time;
    if (ClockResets(server_time)) {
        cl.mtime[1] = cl.time = server_time;
        FinishTimeStep(true);
    } else if (cl_static.demo_playing) {
        // In a demo the clock is moved only when it lags by more than the longest interval; one
        // that runs ahead is left as it is.
        if (cl.time < server_time - MAX_SERVER_INTERVAL)
            cl.time = cl.mtime[1] = server_time;
        FinishTimeStep(false);
    } else if (cl_static.protocol == PROTOCOL_ZW) {
        FinishTimeStep(true);
    } else {
        AdjustClock(server_time);
        FinishTimeStep(true);
    }
}
