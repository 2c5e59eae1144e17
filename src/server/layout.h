// The fixed layout of the server program: the fields and globals that every program has at the same words, and the
// numbers that engine and program agree on. Code reaches them through sv_edict_t and sv_globals (server/edict.h).
#pragma once

// clang-format off
#define SV_FIXED_FIELDS(X) \
    X(float, modelindex, 0) X(vec3_t, absolutemins, 1) X(vec3_t, absolutemaxs, 4) X(float, localtime, 7) \
    X(float, movetype, 8) X(float, solid, 9) X(vec3_t, origin, 10) X(vec3_t, oldorigin, 13) X(vec3_t, velocity, 16) \
    X(vec3_t, angles, 19) X(vec3_t, avelocity, 22) X(vec3_t, viewkick, 25) X(prvm_string_t, classname, 28) \
    X(prvm_string_t, modelname, 29) X(float, frame, 30) X(float, skinnumber, 31) X(float, effectbits, 32) \
    X(vec3_t, mins, 33) X(vec3_t, maxs, 36) X(vec3_t, boxsize, 39) X(prvm_func_t, touch, 42) \
    X(prvm_func_t, think, 44) X(prvm_func_t, blocked, 45) X(float, nextthink, 46) X(prvm_entity_t, groundentity, 47) \
    X(float, hitpoints, 48) X(float, fragcount, 49) X(float, activeweapon, 50) X(prvm_string_t, weaponmodelname, 51) \
    X(float, weaponframenumber, 52) X(float, ammocount, 53) X(float, shellcount, 54) X(float, nailcount, 55) \
    X(float, rocketcount, 56) X(float, cellcount, 57) X(float, itembits, 58) X(float, damagemode, 59) \
    X(prvm_entity_t, chain, 60) X(vec3_t, eyeoffset, 62) X(float, attackbutton, 65) X(float, jumpbutton, 67) \
    X(float, impulse, 68) X(float, forceviewangles, 69) X(vec3_t, lookangles, 70) X(float, idealpitch, 73) \
    X(prvm_string_t, playername, 74) X(prvm_entity_t, enemy, 75) X(float, entityflags, 76) \
    X(float, colormapnumber, 77) X(float, teamnumber, 78) X(float, teleportendtime, 80) X(float, armorpoints, 82) \
    X(float, immersionlevel, 83) X(float, liquidcontents, 84) X(float, ideal_yaw, 85) X(float, yaw_speed, 86) \
    X(prvm_entity_t, aiment, 87) X(prvm_entity_t, goaltarget, 88) X(float, spawnbits, 89) X(float, dmg_take, 92) \
    X(float, dmg_save, 93) X(prvm_entity_t, dmg_source, 94) X(prvm_entity_t, owner, 95) X(vec3_t, movedir, 96) \
    X(prvm_string_t, message, 99) X(float, sounds, 100)

// An entry gives type, name and first word, and sv_globals_t makes it an accessor to that word,
// with no lookup by name. A vec3_t takes three words, so v_forward at 59 fills 59 to 61 and v_up
// starts at 62. Skipped numbers, such as 30 and 37, are words without an accessor; renumbering to
// close a gap would make the name reach another global.
#define SV_FIXED_GLOBALS(X) \
    X(prvm_entity_t, self, 28) X(prvm_entity_t, other, 29) X(float, time, 31) X(float, ticklength, 32) \
    X(float, retouchcount, 33) X(prvm_string_t, mapname, 34) X(float, deathmatch, 35) X(float, coop, 36) \
    X(float, persistentflags, 38) X(float, totalsecrets, 39) X(float, totalmonsters, 40) X(float, spawnparm1, 43) \
    X(vec3_t, v_forward, 59) X(vec3_t, v_up, 62) X(vec3_t, v_right, 65) X(float, trace_allsolid, 68) \
    X(float, trace_startsolid, 69) X(float, trace_fraction, 70) X(vec3_t, trace_endpos, 71) \
    X(vec3_t, trace_plane_normal, 74) X(float, trace_plane_dist, 77) X(prvm_entity_t, trace_ent, 78) \
    X(float, trace_inopen, 79) X(float, trace_inwater, 80) X(prvm_entity_t, msgtarget, 81) \
    X(prvm_func_t, StartFrame, 83) X(prvm_func_t, PlayerPreThink, 84) X(prvm_func_t, PlayerPostThink, 85) \
    X(prvm_func_t, ClientConnect, 87) X(prvm_func_t, PutClientInServer, 88) X(prvm_func_t, SetNewParms, 90) \
    X(prvm_func_t, SetChangeParms, 91)

// Found by name, and added to a program that lacks them: so they are always there too.
#define SV_NAMED_FIELDS(X) \
    X(prvm_entity_t, cursor_trace_ent) X(prvm_entity_t, drawonlytoclient) X(prvm_entity_t, exteriormodeltoclient) \
    X(prvm_entity_t, nodrawtoclient) X(prvm_entity_t, tag_entity) X(prvm_entity_t, viewmodelforclient) \
    X(float, SendFlags) X(float, Version) X(float, alpha) X(float, ammo_cells1) X(float, ammo_lava_nails) \
    X(float, ammo_multi_rockets) X(float, ammo_nails1) X(float, ammo_plasma) X(float, ammo_rockets1) \
    X(float, ammo_shells1) X(float, button3) X(float, button4) X(float, button5) X(float, button6) X(float, button7) \
    X(float, button8) X(float, button9) X(float, button10) X(float, button11) X(float, button12) X(float, button13) \
    X(float, button14) X(float, button15) X(float, button16) X(float, buttonchat) X(float, buttonuse) \
    X(float, clientcolors) X(float, cursor_active) X(float, disableclientprediction) X(float, fullbright) \
    X(float, glow_color) X(float, glow_size) X(float, glow_trail) X(float, gravity) X(float, items2) \
    X(float, light_lev) X(float, modelflags) X(float, pflags) X(float, ping) X(float, pitch_speed) X(float, pmodel) \
    X(float, renderamt) X(float, rendermode) X(float, scale) X(float, style) X(float, tag_index) X(float, viewzoom) \
    X(prvm_func_t, SendEntity) X(prvm_func_t, contentstransition) X(prvm_func_t, customizeentityforclient) \
    X(prvm_func_t, movetypesteplandevent) X(prvm_string_t, netaddress) X(prvm_string_t, playermodel) \
    X(prvm_string_t, playerskin) X(vec3_t, color) X(vec3_t, colormod) X(vec3_t, cursor_screen) \
    X(vec3_t, cursor_trace_endpos) X(vec3_t, cursor_trace_start) X(vec3_t, glowmod) X(vec3_t, movement) \
    X(vec3_t, punchvector)
// clang-format on

inline constexpr int SV_FIXED_FIELD_WORDS = 101;
// One past the last word named above, SetChangeParms at 91. A global added at a higher word has to
// raise this too.
inline constexpr int SV_FIXED_GLOBAL_WORDS = 92;
// sv_globals_t::spawnparms makes a span of this many floats from spawnparm1 on, so they must lie
// together: words 43 to 58, right up to v_forward at 59. SV_SaveSpawnParms copies as many into the
// spawnparms of each active client, which need room for them.
inline constexpr int NUM_SPAWN_PARMS = 16;

// movetype. These and the next are compared with floats, which an enumerator may not be.
inline constexpr int MOVETYPE_NONE = 0;
// Movetypes are single values to compare for equality, not bits: taken as a mask, 3 would also be
// found in 7 and 11.
inline constexpr int MOVETYPE_WALK = 3;
inline constexpr int MOVETYPE_STEP = 4;
inline constexpr int MOVETYPE_FLY = 5;
inline constexpr int MOVETYPE_TOSS = 6;
// SetUpWorldEntity gives this to the world, together with SOLID_BSP.
inline constexpr int MOVETYPE_PUSH = 7;
inline constexpr int MOVETYPE_NOCLIP = 8;
inline constexpr int MOVETYPE_FLYMISSILE = 9;
inline constexpr int MOVETYPE_BOUNCE = 10;
inline constexpr int MOVETYPE_BOUNCEMISSILE = 11;
inline constexpr int MOVETYPE_FOLLOW = 12;
inline constexpr int MOVETYPE_FAKEPUSH = 13;
// Stands apart from the run that ends at 13, so the movetypes are no unbroken range to loop over
// or to size a table by.
inline constexpr int MOVETYPE_PHYSICS = 32;

// solid
inline constexpr int SOLID_NOT = 0;
inline constexpr int SOLID_TRIGGER = 1;
inline constexpr int SOLID_BBOX = 2;
inline constexpr int SOLID_SLIDEBOX = 3;
// The world has this, and resting_on_brush in server_edict_private_t is about entities that came
// to rest on one that has it.
inline constexpr int SOLID_BSP = 4;
inline constexpr int SOLID_CORPSE = 5;

// entityflags
inline constexpr int FL_FLY = 1;
// The flags are powers of two that share one float. has_flag(FL_FLY | FL_SWIM) tests the mask 3
// and is true for either; asking for both takes two calls.
inline constexpr int FL_SWIM = 2;
// The bits 4, 8 and 16 have no name here. set_flag and clear_flag leave the bits they are not
// given as they were, so those survive if a program uses them.
inline constexpr int FL_MONSTER = 32;
inline constexpr int FL_GODMODE = 64;
inline constexpr int FL_NOTARGET = 128;
inline constexpr int FL_ITEM = 256;
// Setting this on an entity that has just FL_MONSTER turns 32 into 544, and clearing it gives 32
// back.
inline constexpr int FL_ONGROUND = 512;
inline constexpr int FL_PARTIALGROUND = 1024;
// A float holds every whole number up to 16777216 (2 to the 24th) exactly, and all the flags here
// add up to 4067. A flag at that limit or above could cost the lowest bits when entityflags is
// stored.
inline constexpr int FL_WATERJUMP = 2048;

// damagemode
inline constexpr int DAMAGE_AIM = 2;
