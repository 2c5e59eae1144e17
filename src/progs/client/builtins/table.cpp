/*
 * Maps the numbers that client-side programs put in their builtin calls to the C++ functions that
 * carry them out. The rows written here are joined with three shared lists into one constant
 * table, and vm_cl_builtins is the view of it that other code sees. A number is part of the
 * interface with programs already compiled, so moving a row changes what an existing program
 * calls. One function may stand under several numbers: VM_CL_precache_model has both 20 and 75,
 * VM_precache_sound 19 and 76, and VM_keynumtostring 340 and 520.
 */
#include "progs/client/builtins/table.h"

#include "progs/client/builtins/builtins.h"
#include "progs/client/polygons.h"
#include "progs/shared/builtin_rows.h"
#include "progs/shared/draw_builtins.h"
#include "progs/shared/game_builtins.h"
#include "progs/shared/media.h"
#include "server/builtins/network.h"
#include "server/builtins/server_state.h"
#include "server/shared/builtin_rows.h"
#include "server/shared/builtins.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/common_rows.h"
#include "vm/builtins/shared.h"

namespace {

// Takes any arguments, and does nothing.
void VM_CL_donothing() {}

// Besides the rows that every machine numbers alike.
constexpr prvm_builtin_row_t OWN_ROWS[] = {
    {1, VM_CL_makevectors},
    {2, VM_CL_setorigin},
    {3, VM_CL_setmodel},
    {4, VM_CL_setsize},
    {8, VM_CL_sound},
    {14, VM_CL_spawn},
    {16, VM_CL_traceline},
    {19, VM_precache_sound},
    {20, VM_CL_precache_model},
    {22, VM_CL_findradius},
    {32, VM_CL_walkmove},
    {34, VM_CL_droptofloor},
    {35, VM_CL_lightstyle},
    {40, VM_CL_checkbottom},
    {41, VM_CL_pointcontents},
    {48, VM_CL_particle},
    {64, VM_CL_tracetoss},
    {69, VM_CL_makestatic},
    {74, VM_CL_ambientsound},
    {75, VM_CL_precache_model},
    {76, VM_precache_sound},
    {90, VM_CL_tracebox},
    {92, VM_CL_getlight},
    {240, VM_CL_checkpvs},
    {300, VM_CL_R_ClearScene},
    {301, VM_CL_R_AddEntities},
    {302, VM_CL_R_AddEntity},
    {303, VM_CL_R_SetView},
    {304, VM_CL_R_RenderScene},
    {305, VM_CL_R_AddDynamicLight},
    {306, VM_CL_R_PolygonBegin},
    {307, VM_CL_R_PolygonVertex},
    {308, VM_CL_R_PolygonEnd},
    {310, VM_CL_unproject},
    {311, VM_CL_project},
    {315, VM_drawline},
    {316, VM_iscachedpic},
    {317, VM_precache_pic},
    {318, VM_getimagesize},
    {319, VM_freepic},
    {320, VM_drawcharacter},
    {321, VM_drawstring},
    {322, VM_drawpic},
    {323, VM_drawfill},
    {324, VM_drawsetcliparea},
    {325, VM_drawresetcliparea},
    {326, VM_drawcolorcodedstring},
    {327, VM_textwidth},
    {328, VM_drawsubpic},
    {329, VM_drawrotpic},
    {330, VM_CL_getstatf},
    {331, VM_CL_getstati},
    {332, VM_CL_getstats},
    {333, VM_CL_setmodelindex},
    {334, VM_CL_modelnameforindex},
    {335, VM_CL_particleeffectnum},
    {336, VM_CL_trailparticles},
    {337, VM_CL_pointparticles},
    {338, VM_centerprint},
    {340, VM_keynumtostring},
    {341, VM_keystringtonum},
    {342, VM_CL_getkeybind},
    {343, VM_CL_setcursormode},
    {344, VM_CL_getmousepos},
    {345, VM_CL_getinputstate},
    {346, VM_CL_setsensitivityscale},
    {347, VM_CL_donothing},
    {348, VM_CL_getplayerkey},
    {349, VM_CL_isdemo},
    {351, VM_CL_setlistener},
    {352, VM_CL_registercmd},
    {354, VM_CL_serverkey},
    {360, VM_CL_ReadByte},
    {361, VM_CL_ReadChar},
    {362, VM_CL_ReadShort},
    {363, VM_CL_ReadLong},
    {364, VM_CL_ReadCoord},
    {365, VM_CL_ReadAngle},
    {366, VM_CL_ReadString},
    {367, VM_CL_ReadFloat},
    {400, VM_CL_copyentity},
    {404, VM_CL_effect},
    {405, VM_CL_te_blood},
    {406, VM_CL_te_bloodshower},
    {407, VM_CL_te_explosionrgb},
    {408, VM_CL_te_particlecube},
    {409, VM_CL_te_particlerain},
    {410, VM_CL_te_particlesnow},
    {411, VM_CL_te_spark},
    {412, VM_CL_te_gunshotquad},
    {413, VM_CL_te_spikequad},
    {414, VM_CL_te_superspikequad},
    {415, VM_CL_te_explosionquad},
    {416, VM_CL_te_smallflash},
    {417, VM_CL_te_customflash},
    {418, VM_CL_te_gunshot},
    {419, VM_CL_te_spike},
    {420, VM_CL_te_superspike},
    {421, VM_CL_te_explosion},
    {422, VM_CL_te_tarexplosion},
    {423, VM_CL_te_wizspike},
    {424, VM_CL_te_knightspike},
    {425, VM_CL_te_lavasplash},
    {426, VM_CL_te_teleport},
    {427, VM_CL_te_explosion2},
    {428, VM_CL_te_lightning1},
    {429, VM_CL_te_lightning2},
    {430, VM_CL_te_lightning3},
    {431, VM_CL_te_beam},
    {433, VM_CL_te_plasmaburn},
    {443, VM_CL_setattachment},
    {451, VM_CL_gettagindex},
    {452, VM_CL_gettaginfo},
    {457, VM_CL_te_flamejet},
    {483, VM_CL_pointsound},
    {501, VM_CL_ReadPicture},
    {520, VM_keynumtostring},
    {521, VM_findkeysforcommand},
    {522, VM_CL_InitParticleSpawner},
    {523, VM_CL_ResetParticle},
    {524, VM_CL_ParticleTheme},
    {525, VM_CL_ParticleThemeSave},
    {526, VM_CL_ParticleThemeFree},
    {527, VM_CL_SpawnParticle},
    {528, VM_CL_SpawnParticle2},
};

// Being constexpr, the table is worked out by the compiler and takes no set-up at run time. A
// builtin that has no row in OWN_ROWS may still get its number from a shared list, so look through
// all four lists before giving out a new one: a gap above, such as 309 or 350, does not show that
// the number is free.
constexpr auto TABLE =
    PRVM_BuiltinTable<634>(OWN_ROWS, VM_CLIENT_MENU_BUILTIN_ROWS, VM_GAME_BUILTIN_ROWS, VM_COMMON_BUILTIN_ROWS);

} // namespace

// A span owns nothing: it points into TABLE, whose static storage lasts as long as the process.
// The elements are const but the span is a plain variable, so it can be pointed at another table,
// which must then live as long as programs can call through it. Indexing a span is not
// bounds-checked by the language, so a number has to be compared with its size first.
std::span<const prvm_builtin_t> vm_cl_builtins = TABLE;
