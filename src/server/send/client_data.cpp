/*
 * Writes what one client is told about its own player: damage, a forced view angle, then motion
 * and status numbers. SV_WriteClientData gathers the stats, derives a bit mask from them and from
 * the player's fields, and writes the mask followed by the fields it announces. ClientDataBits and
 * the writers must therefore agree on the conditions and the order for each protocol. A call also
 * changes state: it clears the damage and the angle request, and may look up a new weapon model.
 */
#include "server/send/client_data.h"

#include "core/game_mode.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/server.h"

#include <bit>

namespace {

// The variables that a client needs to predict its movement. A negative value gives way to the fallback.
constexpr struct {
    stat_t stat;
    const cvar_t* var;
    // Null when there is no fallback; a negative value is then sent as it stands.
    const cvar_t* fallback = nullptr;
} movement_stats[] = {
    {STAT_MOVEVARS_KESTROBUNNY_AIRFORWARDACCEL, &sv_kestrobunny_airforwardaccel},
    {STAT_MOVEVARS_KESTROBUNNY_ACCEL, &sv_kestrobunny_accel},
    {STAT_MOVEVARS_KESTROBUNNY_TOPSPEED, &sv_kestrobunny_topspeed},
    {STAT_MOVEVARS_KESTROBUNNY_TURNACCEL, &sv_kestrobunny_turnaccel},
    {STAT_MOVEVARS_KESTROBUNNY_BACKTOSIDERATIO, &sv_kestrobunny_backtosideratio},
    {STAT_MOVEVARS_AIRSTOPACCELERATE, &sv_airstopaccelerate},
    {STAT_MOVEVARS_AIRSTRAFEACCELERATE, &sv_airstrafeaccelerate},
    {STAT_MOVEVARS_MAXAIRSTRAFESPEED, &sv_maxairstrafespeed},
    {STAT_MOVEVARS_AIRCONTROL, &sv_aircontrol},
    {STAT_FRAGLIMIT, &fraglimit},
    {STAT_TIMELIMIT, &timelimit},
    {STAT_MOVEVARS_FRICTION, &sv_friction},
    {STAT_MOVEVARS_WATERFRICTION, &sv_waterfriction, &sv_friction},
    {STAT_MOVEVARS_TICRATE, &sys_ticrate},
    {STAT_MOVEVARS_TIMESCALE, &slowmo},
    {STAT_MOVEVARS_GRAVITY, &sv_gravity},
    {STAT_MOVEVARS_STOPSPEED, &sv_stopspeed},
    {STAT_MOVEVARS_MAXSPEED, &sv_maxspeed},
    {STAT_MOVEVARS_SPECTATORMAXSPEED, &sv_maxspeed},
    {STAT_MOVEVARS_ACCELERATE, &sv_accelerate},
    {STAT_MOVEVARS_AIRACCELERATE, &sv_airaccelerate, &sv_accelerate},
    {STAT_MOVEVARS_WATERACCELERATE, &sv_wateraccelerate, &sv_accelerate},
    {STAT_MOVEVARS_JUMPVELOCITY, &sv_jumpvelocity},
    {STAT_MOVEVARS_EDGEFRICTION, &edgefriction},
    {STAT_MOVEVARS_MAXAIRSPEED, &sv_maxairspeed},
    {STAT_MOVEVARS_STEPHEIGHT, &sv_stepheight},
    {STAT_MOVEVARS_AIRACCEL_ZW, &sv_airaccel_zw},
    {STAT_MOVEVARS_AIRACCEL_SIDEWAYS_FRICTION, &sv_airaccel_sideways_friction},
};

// From KV6 on the status numbers travel with the entity frames instead.
bool CarriesStats()
{
    return !Protocol_IsKV(sv.protocol, 6, 7);
}

// Decides both what the upper bits of STAT_ITEMS hold and whether the active weapon is sent as a
// bit number.
bool HasMissionPackItems()
{
    return gamemode == GAME_SARNWICK || gamemode == GAME_TAMSK;
}

// Damage stays in the player's fields until it is written here, and is then cleared so that the
// next message does not report it again. With neither kind of damage, no message is written.
void WriteDamage(sv_edict_t player, sz_buffer_t& out)
{
    if (player.dmg_take() == 0 && player.dmg_save() == 0)
        return;
    MSG_WriteByte(out, svc_damage);
    MSG_WriteByte(out, SaturateToInt(player.dmg_save()));
    MSG_WriteByte(out, SaturateToInt(player.dmg_take()));
    MSG_WriteVector(out, SV_Edict(player.dmg_source()).center(), sv.protocol);
    player.dmg_take() = player.dmg_save() = 0;
}

// The index is kept together with the name it was found for, so the precache is searched only when
// the player's weapon model changes.
int WeaponModelIndex(sv_client_t& client)
{
    const game_path_t name(PRVM_GetString(client.edict().weaponmodelname()));
    if (name != client.weaponmodel) {
        client.weaponmodel = name;
        client.weaponmodelindex = SV_ModelIndex(name, precache_t::add_and_warn);
    }
    return client.weaponmodelindex;
}

// Fills one integer for each stat. Most game values are converted to whole numbers, while the
// movement values keep their float bits, so a reader has to know which kind a stat is.
stat_values_t GatherStats(sv_client_t& client)
{
    const sv_edict_t player = client.edict();
    const std::pair<stat_t, float> numbers[] = {
        {STAT_HEALTH, player.hitpoints()},
        {STAT_AMMO, player.ammocount()},
        {STAT_ARMOR, player.armorpoints()},
        {STAT_WEAPONFRAME, player.weaponframenumber()},
        {STAT_SHELLS, player.shellcount()},
        {STAT_NAILS, player.nailcount()},
        {STAT_ROCKETS, player.rocketcount()},
        {STAT_CELLS, player.cellcount()},
        {STAT_ACTIVEWEAPON, player.activeweapon()},
        {STAT_TOTALSECRETS, sv_globals.totalsecrets()},
        {STAT_TOTALMONSTERS, sv_globals.totalmonsters()},
        {STAT_ITEMS, player.itembits()},
        {STAT_VIEWHEIGHT, player.eyeoffset().z},
        {STAT_VIEWZOOM, player.viewzoom() * DEFAULT_VIEWZOOM},
    };
    stat_values_t stats{};
    // Saturating matters because the program can put any float in these fields, and a plain cast
    // of one outside the range of int is undefined.
    for (const auto& [stat, value] : numbers)
        stats[stat] = SaturateToInt(value);
    stats[STAT_WEAPON] = WeaponModelIndex(client);
    // The upper bits of the item number have two uses: a second set of items in the mission pack
    // games, the persistent flags in the others.
    stats[STAT_ITEMS] |= HasMissionPackItems() ? SaturateToInt(player.items2()) << IT_ITEMS2_SHIFT
                                               : SaturateToInt(sv_globals.persistentflags()) << IT_SIGILS_SHIFT;
    // A player whose zoom was left at 0 gets the normal view.
    if (stats[STAT_VIEWZOOM] == 0)
        stats[STAT_VIEWZOOM] = DEFAULT_VIEWZOOM;

    stats[STAT_MOVEFLAGS] =
        static_cast<int>(MOVEFLAG_VALID | (sv_gameplayfix_z2airaccelerate ? MOVEFLAG_Z2AIRACCELERATE : 0) |
                         (sv_gameplayfix_nogravityonground ? MOVEFLAG_NOGRAVITYONGROUND : 0) |
                         (sv_gameplayfix_gravityunaffectedbyticrate ? MOVEFLAG_GRAVITYUNAFFECTEDBYTICRATE : 0));
    // The float's bits are stored in the integer unchanged, so fractions survive: 1.0 is stored as
    // 0x3F800000. Only a negative value takes the fallback: with sv_waterfriction at -1 and
    // sv_friction at 4, 4 is sent, but a sv_waterfriction of 0 stays 0.
    for (const auto& row : movement_stats)
        stats[row.stat] = std::bit_cast<int>(row.fallback && row.var->value < 0 ? row.fallback->value : row.var->value);
    // Gravity 0 on the player counts as not set and is sent as the normal factor, 1.
    stats[STAT_MOVEVARS_ENTGRAVITY] = std::bit_cast<int>(player.gravity() != 0 ? player.gravity() : 1.0f);
    return stats;
}

// Most bits announce a field that follows. SU_ONGROUND and SU_INWATER are the whole message in
// themselves, with no field behind them.
uint32_t ClientDataBits(sv_edict_t player, const stat_values_t& stats)
{
    uint32_t bits = 0;
    const auto set = [&bits](uint32_t bit, bool condition) { bits |= condition ? bit : 0; };
    set(SU_ONGROUND, player.has_flag(FL_ONGROUND));
    set(SU_INWATER, player.immersionlevel() >= 2);
    set(SU_IDEALPITCH, player.idealpitch() != 0);
    const bool has_punchvector = Protocol_IsKV(sv.protocol) || Protocol_IsBJP(sv.protocol);
    // The shifts rely on the three bits of each group being next to each other, in the order x, y,
    // z.
    for (int axis = 0; axis < 3; axis++) {
        set(SU_PUNCH1 << axis, player.viewkick()[axis] != 0);
        set(SU_PUNCHVEC1 << axis, has_punchvector && player.punchvector()[axis] != 0);
        set(SU_VELOCITY1 << axis, player.velocity()[axis] != 0);
    }
    if (CarriesStats()) {
        // Set without a condition, because WriteStats writes the items and the weapon every time.
        bits |= SU_ITEMS | SU_WEAPON;
        set(SU_VIEWHEIGHT, stats[STAT_VIEWHEIGHT] != DEFAULT_VIEWHEIGHT);
        set(SU_WEAPONFRAME, stats[STAT_WEAPONFRAME] != 0);
        set(SU_ARMOR, stats[STAT_ARMOR] != 0);
        set(SU_VIEWZOOM, Protocol_IsKV(sv.protocol, 2, 5) && stats[STAT_VIEWZOOM] != DEFAULT_VIEWZOOM);
    }
    set(SU_EXTEND1, bits > 0xFFFF);
    return bits;
}

// Called for x, y and z in turn, so all the fields of one axis come before those of the next.
void WriteMotion(sz_buffer_t& out, uint32_t bits, sv_edict_t player, int axis)
{
    if (bits & SU_PUNCH1 << axis) {
        // The Zorva protocols take the kick in whole degrees, the others as a 16-bit angle.
        if (Protocol_IsZorvaFamily(sv.protocol))
            MSG_WriteChar(out, SaturateToInt(player.viewkick()[axis]));
        else
            MSG_WriteAngle16i(out, player.viewkick()[axis]);
    }
    if (bits & SU_PUNCHVEC1 << axis)
        (Protocol_IsKV(sv.protocol, 1, 4) ? MSG_WriteCoord16i : MSG_WriteCoord32f)(out, player.punchvector()[axis]);
    if (bits & SU_VELOCITY1 << axis) {
        // The older form is a signed byte in steps of 16: a speed of 320 is sent as 20. The byte
        // ends at 127, so anything from 2032 up arrives as 2032. KV5 to KV7 send the exact float.
        if (Protocol_IsKV(sv.protocol, 5, 7))
            MSG_WriteCoord32f(out, player.velocity()[axis]);
        else
            MSG_WriteChar(out, SaturateToInt<int8_t>(player.velocity()[axis] / 16));
    }
}

void WriteStats(sz_buffer_t& out, uint32_t bits, const stat_values_t& stats)
{
    // KV5 widens to two bytes most of the numbers that are otherwise one. Items and health keep
    // their size in either case.
    const bool wide = sv.protocol == PROTOCOL_KV5;
    const auto write = wide ? MSG_WriteShort : MSG_WriteByte;
    MSG_WriteLong(out, stats[STAT_ITEMS]);
    if (bits & SU_WEAPONFRAME)
        write(out, stats[STAT_WEAPONFRAME]);
    if (bits & SU_ARMOR)
        write(out, stats[STAT_ARMOR]);
    (Protocol_IsBJP(sv.protocol) ? MSG_WriteShort : write)(out, stats[STAT_WEAPON]);
    MSG_WriteShort(out, stats[STAT_HEALTH]);
    // No mask bit covers these five, so they are written even when they are zero.
    for (const stat_t stat : {STAT_AMMO, STAT_SHELLS, STAT_NAILS, STAT_ROCKETS, STAT_CELLS})
        write(out, stats[stat]);

    // Games with more weapons than a byte has bits send the number of the bit.
    const bool by_number = !wide && (HasMissionPackItems() || gamemode == GAME_VAELIX);
    // Weapon 4096 is bit 12, so 12 is sent and fits a byte. With no weapon active the value is 0,
    // for which countr_zero gives 32.
    write(out,
          by_number ? std::countr_zero(static_cast<uint32_t>(stats[STAT_ACTIVEWEAPON])) : stats[STAT_ACTIVEWEAPON]);
    // Held within the width it is written with, since a zoom of 256 cut to one byte would arrive
    // as 0.
    if (bits & SU_VIEWZOOM)
        write(out, Clamp(stats[STAT_VIEWZOOM], 0, wide ? 0xFFFF : 0xFF));
}

} // namespace

void SV_WriteSetAngle(sz_buffer_t& out, const vec3_t& angles)
{
    MSG_WriteByte(out, svc_setangle);
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteAngle(out, angles[axis], sv.protocol);
}

// Damage and view angle are messages of their own, so both are finished before the svc_clientdata
// opcode. The ideal pitch is computed before ClientDataBits tests it.
stat_values_t SV_WriteClientData(sv_client_t& client, sz_buffer_t& out)
{
    const sv_edict_t player = client.edict();
    WriteDamage(player, out);
    SV_ComputeIdealPitch(player);
    SV_NoteForcedViewAngles(client);
    // Taking the request also empties it, so a forced angle is sent once and the player can turn
    // freely afterwards.
    if (const auto angles = std::exchange(client.viewangles_request, std::nullopt))
        SV_WriteSetAngle(out, *angles);

    // Gathered once, so that the mask, the written fields and the returned stats agree.
    const stat_values_t stats = GatherStats(client);
    const uint32_t bits = ClientDataBits(player, stats);
    MSG_WriteByte(out, svc_clientdata);
    MSG_WriteShort(out, static_cast<int>(bits));
    // The short carries only the lower 16 bits. SU_EXTEND1 tells the reader that a byte with the
    // next eight follows.
    if (bits & SU_EXTEND1)
        MSG_WriteByte(out, static_cast<int>(bits >> 16));
    if (bits & SU_VIEWHEIGHT)
        MSG_WriteChar(out, stats[STAT_VIEWHEIGHT]);
    if (bits & SU_IDEALPITCH)
        MSG_WriteChar(out, SaturateToInt(player.idealpitch()));
    for (int axis = 0; axis < 3; axis++)
        WriteMotion(out, bits, player, axis);
    if (CarriesStats())
        WriteStats(out, bits, stats);
    // The caller gets the stats in every protocol, including those for which they were not written
    // here.
    return stats;
}
