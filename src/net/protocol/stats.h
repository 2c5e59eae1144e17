// The 256 numbers that the server keeps each client told of, and the bits inside two of them.
#pragma once

#include "core/message.h"
#include "net/protocol/limits.h"

#include <array>
#include <bitset>

enum stat_t : int {
    STAT_HEALTH = 0,
    STAT_WEAPON = 2, // the view model's index
    STAT_AMMO,
    STAT_ARMOR,
    STAT_WEAPONFRAME,
    STAT_SHELLS,
    STAT_NAILS,
    STAT_ROCKETS,
    STAT_CELLS,
    STAT_ACTIVEWEAPON,
    STAT_TOTALSECRETS,
    STAT_TOTALMONSTERS,
    STAT_SECRETS,
    STAT_MONSTERS,
    STAT_ITEMS,
    STAT_VIEWHEIGHT,
    STAT_VIEWZOOM = 21, // 255 is no zoom

    STAT_MOVEFLAGS = 225,
    // From here on, the bit patterns of floats.
    STAT_MOVEVARS_KESTROBUNNY_AIRFORWARDACCEL,
    STAT_MOVEVARS_KESTROBUNNY_ACCEL,
    STAT_MOVEVARS_KESTROBUNNY_TOPSPEED,
    STAT_MOVEVARS_KESTROBUNNY_TURNACCEL,
    STAT_MOVEVARS_KESTROBUNNY_BACKTOSIDERATIO,
    STAT_MOVEVARS_AIRSTOPACCELERATE,
    STAT_MOVEVARS_AIRSTRAFEACCELERATE,
    STAT_MOVEVARS_MAXAIRSTRAFESPEED,
    STAT_MOVEVARS_AIRCONTROL,
    STAT_FRAGLIMIT,
    STAT_TIMELIMIT,
    STAT_MOVEVARS_WALLFRICTION,
    STAT_MOVEVARS_FRICTION,
    STAT_MOVEVARS_WATERFRICTION,
    STAT_MOVEVARS_TICRATE, // 0 when the server sends no movement variables
    STAT_MOVEVARS_TIMESCALE,
    STAT_MOVEVARS_GRAVITY,
    STAT_MOVEVARS_STOPSPEED,
    STAT_MOVEVARS_MAXSPEED,
    STAT_MOVEVARS_SPECTATORMAXSPEED,
    STAT_MOVEVARS_ACCELERATE,
    STAT_MOVEVARS_AIRACCELERATE,
    STAT_MOVEVARS_WATERACCELERATE,
    STAT_MOVEVARS_ENTGRAVITY,
    STAT_MOVEVARS_JUMPVELOCITY,
    STAT_MOVEVARS_EDGEFRICTION,
    STAT_MOVEVARS_MAXAIRSPEED,
    STAT_MOVEVARS_STEPHEIGHT,
    STAT_MOVEVARS_AIRACCEL_ZW,
    STAT_MOVEVARS_AIRACCEL_SIDEWAYS_FRICTION,
};
static_assert(STAT_MOVEVARS_TICRATE == 240 && STAT_MOVEVARS_AIRACCEL_SIDEWAYS_FRICTION == MAX_CL_STATS - 1);

// STAT_MOVEFLAGS
inline constexpr uint32_t MOVEFLAG_Z2AIRACCELERATE = 0x1;
inline constexpr uint32_t MOVEFLAG_NOGRAVITYONGROUND = 0x2;
inline constexpr uint32_t MOVEFLAG_GRAVITYUNAFFECTEDBYTICRATE = 0x4;
inline constexpr uint32_t MOVEFLAG_VALID = 0x80000000;

// STAT_ITEMS in the base game. Bits 0 to 6 are the weapons, in the order of the inventory's columns.
inline constexpr int IT_WEAPON_COUNT = 7;
inline constexpr uint32_t IT_SHELLS = 1u << 8;
inline constexpr uint32_t IT_NAILS = 1u << 9;
inline constexpr uint32_t IT_ROCKETS = 1u << 10;
inline constexpr uint32_t IT_CELLS = 1u << 11;
inline constexpr uint32_t IT_ARMOR1 = 1u << 13;
inline constexpr uint32_t IT_ARMOR2 = 1u << 14;
inline constexpr uint32_t IT_ARMOR3 = 1u << 15;
inline constexpr uint32_t IT_KEY1 = 1u << 17;
inline constexpr uint32_t IT_KEY2 = 1u << 18;
inline constexpr uint32_t IT_INVISIBILITY = 1u << 19;
inline constexpr uint32_t IT_INVULNERABILITY = 1u << 20;
inline constexpr uint32_t IT_SUIT = 1u << 21;
inline constexpr uint32_t IT_QUAD = 1u << 22;
// Where the server lays the mission packs' extra items, or else the four sigils, over the item bits.
inline constexpr int IT_ITEMS2_SHIFT = 23;
inline constexpr int IT_SIGILS_SHIFT = 28;

using stat_values_t = std::array<int, MAX_CL_STATS>;
using stat_bits_t = std::bitset<MAX_CL_STATS>;

// What the server remembers for one client.
struct client_stats_t {
    stat_values_t values{};
    stat_bits_t unsent;
};

// Takes this tick's values, and marks those that changed.
void Protocol_UpdateClientStats(client_stats_t& stats, const stat_values_t& values);

// Appends the few changed statistics that svc_clientdata does not carry to a connection's reliable message.
void Protocol_WriteStatsReliable(client_stats_t& stats, sz_buffer_t& reliable, protocolversion_t protocol);

// One statistic, in the shortest form that the protocol has.
void Protocol_WriteStat(sz_buffer_t& out, int stat, int value, protocolversion_t protocol);
