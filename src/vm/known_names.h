// The fields, globals and functions that the engine knows by name. The loader binds those that a program has; the
// others test false.
#pragma once

#include "vm/values.h"

// clang-format off
#define PRVM_KNOWN_FIELDS(X) \
    X(float, alpha) X(float, ammo_cells1) X(float, ammo_lava_nails) X(float, ammo_multi_rockets) \
    X(float, ammo_nails1) X(float, ammo_plasma) X(float, ammo_rockets1) X(float, ammo_shells1) \
    X(float, bouncefactor) X(float, bouncestop) X(float, button10) X(float, button11) X(float, button12) \
    X(float, button13) X(float, button14) X(float, button15) X(float, button16) X(float, button3) X(float, button4) \
    X(float, button5) X(float, button6) X(float, button7) X(float, button8) X(float, button9) X(float, buttonchat) \
    X(float, buttonuse) X(float, clientcolors) X(float, cursor_active) X(float, dimension_hit) \
    X(float, dimension_solid) X(float, disableclientprediction) X(float, effects) X(float, fatness) \
    X(float, forceshader) X(float, frame) X(float, frame1time) X(float, frame2) X(float, frame2time) \
    X(float, frame3) X(float, frame3time) X(float, frame4) X(float, frame4time) X(float, fullbright) \
    X(float, glow_color) X(float, glow_size) X(float, glow_trail) X(float, gravity) X(float, hull) \
    X(float, ideal_yaw) X(float, idealpitch) X(float, items2) X(float, jointtype) X(float, kvhitcontentsmask) \
    X(float, lerpfrac) X(float, lerpfrac3) X(float, lerpfrac4) X(float, light_lev) X(float, mass) \
    X(float, modelflags) X(float, modelindex) X(float, movetype) X(float, nextthink) X(float, pflags) X(float, ping) \
    X(float, ping_movementloss) X(float, ping_packetloss) X(float, pitch_speed) X(float, pmodel) X(float, renderamt) \
    X(float, renderflags) X(float, rendermode) X(float, scale) X(float, SendFlags) X(float, shadertime) \
    X(float, skeletonindex) X(float, solid) X(float, style) X(float, tag_index) X(float, Version) X(float, viewzoom) \
    X(float, yaw_speed) X(vec3_t, angles) X(vec3_t, avelocity) X(vec3_t, color) X(vec3_t, colormod) \
    X(vec3_t, cursor_screen) X(vec3_t, cursor_trace_endpos) X(vec3_t, cursor_trace_start) X(vec3_t, glowmod) \
    X(vec3_t, maxs) X(vec3_t, mins) X(vec3_t, movedir) X(vec3_t, movement) X(vec3_t, origin) X(vec3_t, punchvector) \
    X(vec3_t, velocity) X(prvm_entity_t, aiment) X(prvm_entity_t, chain) X(prvm_entity_t, clientcamera) \
    X(prvm_entity_t, cursor_trace_ent) X(prvm_entity_t, drawonlytoclient) X(prvm_entity_t, enemy) \
    X(prvm_entity_t, exteriormodeltoclient) X(prvm_entity_t, groundentity) X(prvm_entity_t, nodrawtoclient) \
    X(prvm_entity_t, tag_entity) X(prvm_entity_t, viewmodelforclient) X(prvm_string_t, classname) \
    X(prvm_string_t, clientstatus) X(prvm_string_t, message) X(prvm_string_t, netaddress) \
    X(prvm_string_t, playermodel) X(prvm_string_t, playerskin) X(prvm_func_t, camera_transform) \
    X(prvm_func_t, contentstransition) X(prvm_func_t, customizeentityforclient) \
    X(prvm_func_t, movetypesteplandevent) X(prvm_func_t, SendEntity) X(prvm_func_t, think)

// An entry's name serves twice: as a member of the struct below and, through #name, as the text
// that the loader looks up, so renaming an entry changes what is sought in the program. The type
// sets how many words must fit before the end of the globals: with 100 globals, a vec3_t at offset
// 97 binds, while one at 98 gets -1 and stays unbound. A name that a program lacks is no error
// here; those that a machine can't do without belong in its required_globals.
#define PRVM_KNOWN_GLOBALS(X) \
    X(float, coop) X(float, deathmatch) X(float, dmg_save) X(float, dmg_take) X(float, drawfont) \
    X(float, gettaginfo_parent) X(float, intermission) X(float, require_spawnfunc_prefix) X(float, sb_showscores) \
    X(float, serverdeltatime) X(float, serverprevtime) X(float, servertime) X(float, time) X(float, trace_allsolid) \
    X(float, trace_fraction) X(float, trace_inopen) X(float, trace_inwater) X(float, trace_kvhitcontents) \
    X(float, trace_kvhitz3surfaceflags) X(float, trace_kvstartcontents) X(float, trace_networkentity) \
    X(float, trace_plane_dist) X(float, trace_startsolid) X(float, transparent_offset) X(vec3_t, dmg_origin) \
    X(vec3_t, drawfontscale) X(vec3_t, gettaginfo_forward) X(vec3_t, gettaginfo_offset) X(vec3_t, gettaginfo_right) \
    X(vec3_t, gettaginfo_up) X(vec3_t, trace_endpos) X(vec3_t, trace_plane_normal) X(vec3_t, v_forward) \
    X(vec3_t, v_right) X(vec3_t, v_up) X(vec3_t, view_angles) X(prvm_entity_t, self) X(prvm_entity_t, trace_ent) \
    X(prvm_string_t, gettaginfo_name) X(prvm_string_t, SV_InitCmd) X(prvm_string_t, trace_kvhittexturename) \
    X(prvm_string_t, worldstatus)

// The entries carry no type, because a function binds to its number alone: the binding doesn't
// compare its parameters with what the engine will pass. X therefore takes one argument here and
// two in the lists above.
#define PRVM_KNOWN_FUNCTIONS(X) \
    X(CSZC_ConsoleCommand) X(CSZC_Ent_Remove) X(CSZC_Ent_Spawn) X(CSZC_Ent_Update) X(CSZC_Event) X(CSZC_Event_Sound) \
    X(CSZC_Init) X(CSZC_InputEvent) X(CSZC_Parse_CenterPrint) X(CSZC_Parse_Print) X(CSZC_Parse_StuffCmd) \
    X(CSZC_Parse_TempEntity) X(CSZC_Shutdown) X(CSZC_UpdateView) X(Gecko_Query) X(EndFrame) X(RestoreGame) \
    X(SV_ChangeTeam) X(SV_ParseClientCommand) X(SV_PlayerPhysics) X(SV_OnEntityPreSpawnFunction) \
    X(SV_OnEntityNoSpawnFunction) X(SV_OnEntityPostSpawnFunction) X(GameCommand) X(SV_Shutdown) X(URI_Get_Callback) \
    X(SV_PausedTic) X(m_draw) X(m_init) X(m_keydown) X(m_keyup) X(m_shutdown) X(m_toggle) X(ClientKill) \
    X(ClientDisconnect)
// clang-format on

struct prvm_known_fields_t {
// A member holds an offset in words within an entity, not a value. Entities lie end to end,
// entityfields words apart, so one offset serves them all: with 100 words per entity, offset 7 of
// entity 3 is word 307. Offsets belong to one program and mean nothing in another.
#define X(type, name) prvm_field_t<type> name;
    // The loader assigns by member name, so the order of the entries doesn't matter to it.
    PRVM_KNOWN_FIELDS(X)
#undef X
};

// These offsets count from the start of the machine's globals, so no entity is needed to reach a
// value. SetState reads self and time only after checking supports_state; a new reader likewise
// has to know that its global was bound.
struct prvm_known_globals_t {
#define X(type, name) prvm_global_t<type> name;
    PRVM_KNOWN_GLOBALS(X)
#undef X
};

// Number 0 means no function: a CALL of it ends in an error, and EntryFunction reports it with the
// message given to PRVM_ExecuteProgram. An optional function must therefore be tested before it is
// run.
struct prvm_known_functions_t {
// The braces keep a member null until the loader has looked up its name.
#define X(name) prvm_func_t name{};
    PRVM_KNOWN_FUNCTIONS(X)
#undef X
};
