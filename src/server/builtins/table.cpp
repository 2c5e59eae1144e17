/*
 * Builds the list through which the server program's numbered builtin calls reach C++ functions.
 * OWN_ROWS pairs each number with its function, and is merged at compile time with two shared sets
 * of rows. One function may stand under several numbers: 20 and 75 both lead to
 * VM_SV_precache_model, 19 and 76 to VM_SV_precache_sound. Programs call by number, so renumbering
 * a row changes what an existing program reaches.
 */
#include "server/builtins/table.h"

#include "server/builtins/builtins.h"
#include "server/builtins/network.h"
#include "server/builtins/server_state.h"
#include "server/physics/chase.h"
#include "server/shared/builtin_rows.h"
#include "server/shared/builtins.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/common_rows.h"
#include "vm/builtins/shared.h"

namespace {

// Besides the rows that every machine numbers alike.
constexpr prvm_builtin_row_t OWN_ROWS[] = {
    {1, VM_makevectors},
    {2, VM_setorigin},
    {3, VM_setmodel},
    {4, VM_setsize},
    {8, VM_SV_sound},
    {14, VM_spawn},
    {16, VM_SV_traceline},
    {17, VM_SV_checkclient},
    {19, VM_SV_precache_sound},
    {20, VM_SV_precache_model},
    {21, VM_SV_stuffcmd},
    {22, VM_SV_findradius},
    {23, VM_bprint},
    {24, VM_SV_sprint},
    {32, VM_SV_walkmove},
    {34, VM_SV_droptofloor},
    {35, VM_SV_lightstyle},
    {40, VM_SV_checkbottom},
    {41, VM_SV_pointcontents},
    {44, VM_SV_aim},
    {48, VM_SV_particle},
    {52, VM_SV_WriteByte},
    {53, VM_SV_WriteChar},
    {54, VM_SV_WriteShort},
    {55, VM_SV_WriteLong},
    {56, VM_SV_WriteCoord},
    {57, VM_SV_WriteAngle},
    {58, VM_SV_WriteString},
    {59, VM_SV_WriteEntity},
    {64, VM_SV_tracetoss},
    {67, SV_MoveToGoal},
    {69, VM_SV_makestatic},
    {70, VM_changelevel},
    {73, VM_SV_centerprint},
    {74, VM_SV_ambientsound},
    {75, VM_SV_precache_model},
    {76, VM_SV_precache_sound},
    {78, VM_SV_setspawnparms},
    {90, VM_SV_tracebox},
    {92, VM_SV_getlight},
    {225, VM_strpad},
    {232, VM_SV_AddStat},
    {240, VM_SV_checkpvs},
    {333, VM_SV_setmodelindex},
    {334, VM_SV_modelnameforindex},
    {335, VM_SV_particleeffectnum},
    {336, VM_SV_trailparticles},
    {337, VM_SV_pointparticles},
    {354, VM_SV_serverkey},
    {400, VM_SV_copyentity},
    {401, VM_SV_setcolor},
    {404, VM_SV_effect},
    {405, VM_SV_te<TE_BLOOD>},
    {406, VM_SV_te<TE_BLOODSHOWER>},
    {407, VM_SV_te<TE_EXPLOSIONRGB>},
    {408, VM_SV_te<TE_PARTICLECUBE>},
    {409, VM_SV_te<TE_PARTICLERAIN>},
    {410, VM_SV_te<TE_PARTICLESNOW>},
    {411, VM_SV_te<TE_SPARK>},
    {412, VM_SV_te<TE_GUNSHOTQUAD>},
    {413, VM_SV_te<TE_SPIKEQUAD>},
    {414, VM_SV_te<TE_SUPERSPIKEQUAD>},
    {415, VM_SV_te<TE_EXPLOSIONQUAD>},
    {416, VM_SV_te<TE_SMALLFLASH>},
    {417, VM_SV_te<TE_CUSTOMFLASH>},
    {418, VM_SV_te<TE_GUNSHOT>},
    {419, VM_SV_te<TE_SPIKE>},
    {420, VM_SV_te<TE_SUPERSPIKE>},
    {421, VM_SV_te<TE_EXPLOSION>},
    {422, VM_SV_te<TE_TAREXPLOSION>},
    {423, VM_SV_te<TE_WIZSPIKE>},
    {424, VM_SV_te<TE_KNIGHTSPIKE>},
    {425, VM_SV_te<TE_LAVASPLASH>},
    {426, VM_SV_te<TE_TELEPORT>},
    {427, VM_SV_te<TE_EXPLOSION2>},
    {428, VM_SV_te<TE_LIGHTNING1>},
    {429, VM_SV_te<TE_LIGHTNING2>},
    {430, VM_SV_te<TE_LIGHTNING3>},
    {431, VM_SV_te<TE_BEAM>},
    {433, VM_SV_te<TE_PLASMABURN>},
    {440, VM_SV_clientcommand},
    {443, VM_SV_setattachment},
    {451, VM_SV_gettagindex},
    {452, VM_SV_gettaginfo},
    {453, VM_SV_dropclient},
    {454, VM_SV_spawnclient},
    {455, VM_SV_clienttype},
    {456, VM_SV_WriteUnterminatedString},
    {457, VM_SV_te<TE_FLAMEJET>},
    {483, VM_SV_pointsound},
    {501, VM_SV_WritePicture},
    {531, VM_SV_pause},
    {624, VM_SV_getextpacket},
};

// Being constexpr, the table is complete before any code runs, and nothing has to register these
// builtins at start-up. The numbers in OWN_ROWS go up to 624, within the 631 given here. The
// VM_SV_te rows are instances of one template, so the row itself fixes the TE_ constant: 405 and
// 418 differ in nothing else.
constexpr auto TABLE = PRVM_BuiltinTable<631>(OWN_ROWS, VM_GAME_BUILTIN_ROWS, VM_COMMON_BUILTIN_ROWS);

} // namespace

// A const at namespace scope is private to its source file unless declared extern first, as
// table.h does, so that include must stay. The span copies nothing: it views TABLE, which has
// static storage.
const std::span<const prvm_builtin_t> vm_sv_builtins = TABLE;
