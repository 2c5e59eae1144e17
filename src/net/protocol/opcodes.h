// The first byte of each element of a message, and the flag bits inside some of them.
#pragma once

#include <cstdint>

// Server to client, in every protocol but ZW.
enum svc_t : int {
    svc_bad = 0,
    svc_nop,
    svc_disconnect,
    svc_updatestat,
    svc_version,
    svc_setview,
    svc_sound,
    svc_time,
    svc_print,
    svc_stufftext,
    svc_setangle,
    svc_serverinfo,
    svc_lightstyle,
    svc_updatename,
    svc_updatefrags,
    svc_clientdata,
    svc_stopsound,
    svc_updatecolors,
    svc_particle,
    svc_damage,
    svc_spawnstatic,
    svc_spawnbinary, // obsolete
    svc_spawnbaseline,
    svc_temp_entity,
    svc_setpause,
    svc_signonnum,
    svc_centerprint,
    svc_killedmonster,
    svc_foundsecret,
    svc_spawnstaticsound,
    svc_intermission,
    svc_finale,
    svc_cdtrack,
    svc_sellscreen,
    svc_cutscene,
    svc_showlmp,
    svc_hidelmp,
    svc_skybox,

    svc_downloaddata = 50,
    svc_updatestatubyte,
    svc_effect,
    svc_effect2,
    svc_sound2,                // in KV1 to KV3
    svc_precache = svc_sound2, // in the others
    svc_spawnbaseline2,
    svc_spawnstatic2,
    svc_entities,
    svc_cszcentities,
    svc_spawnstaticsound2,
    svc_trailparticles,
    svc_pointparticles,
    svc_pointparticles1,
};

// An opcode with this bit is the first byte of a fast entity update.
inline constexpr int U_FASTBIT = 0x80;
// Added to the index of svc_precache when it names a sound.
inline constexpr int PRECACHE_SOUND_BIT = 0x8000;
// Added to an entity's number in entity frames and in svc_cszcentities.
inline constexpr int ENTITY_REMOVED_BIT = 0x8000;

enum zw_svc_t : int {
    zw_svc_bad = 0,
    zw_svc_nop,
    zw_svc_disconnect,
    zw_svc_updatestat,
    zw_svc_setview = 5,
    zw_svc_sound,
    zw_svc_print = 8,
    zw_svc_stufftext,
    zw_svc_setangle,
    zw_svc_serverdata,
    zw_svc_lightstyle,
    zw_svc_updatefrags = 14,
    zw_svc_stopsound = 16,
    zw_svc_damage = 19,
    zw_svc_spawnstatic,
    zw_svc_spawnbaseline = 22,
    zw_svc_temp_entity,
    zw_svc_setpause,
    zw_svc_centerprint = 26,
    zw_svc_killedmonster,
    zw_svc_foundsecret,
    zw_svc_spawnstaticsound,
    zw_svc_intermission,
    zw_svc_finale,
    zw_svc_cdtrack,
    zw_svc_sellscreen,
    zw_svc_smallkick,
    zw_svc_bigkick,
    zw_svc_updateping,
    zw_svc_updateentertime,
    zw_svc_updatestatlong,
    zw_svc_muzzleflash,
    zw_svc_updateuserinfo,
    zw_svc_download,
    zw_svc_playerinfo,
    zw_svc_nails,
    zw_svc_chokecount,
    zw_svc_modellist,
    zw_svc_soundlist,
    zw_svc_packetentities,
    zw_svc_deltapacketentities,
    zw_svc_maxspeed,
    zw_svc_entgravity,
    zw_svc_setinfo,
    zw_svc_serverinfo,
    zw_svc_updatepl,
};

// Client to server.
enum clc_t : int {
    clc_nop = 1,
    clc_disconnect,
    clc_move,
    clc_stringcmd, // in ZW too
    clc_ackframe = 50,
    clc_ackdownloaddata,
};

enum zw_clc_t : int {
    zw_clc_move = 3,
    zw_clc_delta = 5,
};

// The type byte of svc_temp_entity.
enum temp_entity_t : int {
    TE_SPIKE = 0,
    TE_SUPERSPIKE,
    TE_GUNSHOT,
    TE_EXPLOSION,
    TE_TAREXPLOSION,
    TE_LIGHTNING1,
    TE_LIGHTNING2,
    TE_WIZSPIKE,
    TE_KNIGHTSPIKE,
    TE_LIGHTNING3,
    TE_LAVASPLASH,
    TE_TELEPORT,
    TE_EXPLOSION2,
    TE_BEAM,
    TE_EXPLOSION3 = 16,
    TE_LIGHTNING4,
    TE_BLOOD = 50,
    TE_SPARK,
    TE_BLOODSHOWER,
    TE_EXPLOSIONRGB,
    TE_PARTICLECUBE,
    TE_PARTICLERAIN,
    TE_PARTICLESNOW,
    TE_GUNSHOTQUAD,
    TE_SPIKEQUAD,
    TE_SUPERSPIKEQUAD,
    TE_EXPLOSIONQUAD = 70,
    TE_SMALLFLASH = 72,
    TE_CUSTOMFLASH,
    TE_FLAMEJET,
    TE_PLASMABURN,
    TE_TEI_G3,
    TE_TEI_SMOKE,
    TE_TEI_BIGEXPLOSION,
    TE_TEI_PLASMAHIT,
};

// ZW shares the types up to TE_TELEPORT, and goes on with these.
inline constexpr int ZW_TE_BLOOD = 12;
inline constexpr int ZW_TE_LIGHTNINGBLOOD = 13;

// The bits of svc_clientdata. Those that end in 1 are shifted left by the axis.
inline constexpr uint32_t SU_VIEWHEIGHT = 0x1;
inline constexpr uint32_t SU_IDEALPITCH = 0x2;
inline constexpr uint32_t SU_PUNCH1 = 0x4;
inline constexpr uint32_t SU_VELOCITY1 = 0x20;
inline constexpr uint32_t SU_ITEMS = 0x200;
inline constexpr uint32_t SU_ONGROUND = 0x400;
inline constexpr uint32_t SU_INWATER = 0x800;
inline constexpr uint32_t SU_WEAPONFRAME = 0x1000;
inline constexpr uint32_t SU_ARMOR = 0x2000;
inline constexpr uint32_t SU_WEAPON = 0x4000;
inline constexpr uint32_t SU_EXTEND1 = 0x8000; // a third byte of bits follows
inline constexpr uint32_t SU_PUNCHVEC1 = 0x10000;
inline constexpr uint32_t SU_VIEWZOOM = 0x80000;
inline constexpr uint32_t SU_EXTEND2 = 0x800000; // and a fourth

inline constexpr int DEFAULT_VIEWHEIGHT = 22;
inline constexpr int DEFAULT_VIEWZOOM = 255;

// The mask of svc_sound.
inline constexpr int SND_VOLUME = 0x1;
inline constexpr int SND_ATTENUATION = 0x2;
inline constexpr int SND_LARGEENTITY = 0x8;
inline constexpr int SND_LARGESOUND = 0x10;
// In the channel word of zw_svc_sound.
inline constexpr int ZW_SND_ATTENUATION = 0x4000;
inline constexpr int ZW_SND_VOLUME = 0x8000;

inline constexpr int DEFAULT_SOUND_PACKET_VOLUME = 255;
inline constexpr float DEFAULT_SOUND_PACKET_ATTENUATION = 1;
// Attenuation travels multiplied by this.
inline constexpr int SOUND_ATTENUATION_SCALE = 64;
