// How an entity looks: its effect bits, render flags and light flags, and the numbers of the built-in particle effects.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t EF_BRIGHTFIELD = 0x1;
inline constexpr uint32_t EF_MUZZLEFLASH = 0x2; // lasts one tick
inline constexpr uint32_t EF_BRIGHTLIGHT = 0x4;
inline constexpr uint32_t EF_DIMLIGHT = 0x8;
inline constexpr uint32_t EF_NODRAW = 0x10;
inline constexpr uint32_t EF_ADDITIVE = 0x20;
inline constexpr uint32_t EF_BLUE = 0x40;
inline constexpr uint32_t EF_RED = 0x80;
inline constexpr uint32_t EF_NOGUNBOB = 0x100;
inline constexpr uint32_t EF_FULLBRIGHT = 0x200;
inline constexpr uint32_t EF_FLAME = 0x400;
inline constexpr uint32_t EF_STARDUST = 0x800;
inline constexpr uint32_t EF_NOSHADOW = 0x1000;
inline constexpr uint32_t EF_NODEPTHTEST = 0x2000;
inline constexpr uint32_t EF_SELECTABLE = 0x4000;
inline constexpr uint32_t EF_DOUBLESIDED = 0x8000;
inline constexpr uint32_t EF_NOSELFSHADOW = 0x10000;
inline constexpr uint32_t EF_RESTARTANIM_BIT = 0x100000; // a change of the bit is the event
inline constexpr uint32_t EF_TELEPORT_BIT = 0x200000;    // likewise
inline constexpr uint32_t EF_LOWPRECISION = 0x400000;

// A model's own flags, shifted into the top byte. They apply unless the entity has a bit of EF_MODELFLAGS_MASK.
inline constexpr int EF_MODELFLAGS_SHIFT = 24;
inline constexpr uint32_t EF_MODELFLAGS_MASK = 0xFF800000;
inline constexpr uint32_t EF_NOMODELFLAGS = 0x800000;
inline constexpr uint32_t EF_TRAIL_ROCKET = 0x1000000;
inline constexpr uint32_t EF_TRAIL_GRENADE = 0x2000000;
inline constexpr uint32_t EF_TRAIL_BLOOD = 0x4000000;
inline constexpr uint32_t EF_ROTATE = 0x8000000;
inline constexpr uint32_t EF_TRAIL_WIZSPIKE = 0x10000000;
inline constexpr uint32_t EF_TRAIL_SLIGHTBLOOD = 0x20000000;
inline constexpr uint32_t EF_TRAIL_KNIGHTSPIKE = 0x40000000;
inline constexpr uint32_t EF_TRAIL_VORESPIKE = 0x80000000;

// In entity_state_t::internal_effects: a ZW player carries a team's flag.
inline constexpr uint32_t INTEF_FLAG1ZW = 0x1;
inline constexpr uint32_t INTEF_FLAG2ZW = 0x2;

// The low byte of the render flags travels in entity_state_t::flags.
inline constexpr uint32_t RENDER_STEP = 0x1; // moves in steps, which the client smooths
inline constexpr uint32_t RENDER_GLOWTRAIL = 0x2;
inline constexpr uint32_t RENDER_VIEWMODEL = 0x4;
inline constexpr uint32_t RENDER_EXTERIORMODEL = 0x8; // hidden in the first-person view
inline constexpr uint32_t RENDER_LOWPRECISION = 0x10;
inline constexpr uint32_t RENDER_COLORMAPPED = 0x20; // colormap holds two colours, not a player's number
// The rest is the client's own.
inline constexpr uint32_t RENDER_SHADOW = 0x10000;
inline constexpr uint32_t RENDER_LIGHT = 0x20000;
inline constexpr uint32_t RENDER_NOSELFSHADOW = 0x40000;
inline constexpr uint32_t RENDER_DYNAMICMODELLIGHT = 0x80000;
inline constexpr uint32_t RENDER_NODEPTHTEST = 0x100000;
inline constexpr uint32_t RENDER_ADDITIVE = 0x200000;
inline constexpr uint32_t RENDER_DOUBLESIDED = 0x400000;

// In entity_state_t::lightpflags.
inline constexpr uint32_t PFLAGS_NOSHADOW = 0x1;
inline constexpr uint32_t PFLAGS_CORONA = 0x2;
inline constexpr uint32_t PFLAGS_FULLDYNAMIC = 0x80;

// Effect scripts number their own names from EFFECT_TOTAL on.
enum builtin_effect_t : int {
    EFFECT_NONE,
    EFFECT_TE_GUNSHOT,
    EFFECT_TE_GUNSHOTQUAD,
    EFFECT_TE_SPIKE,
    EFFECT_TE_SPIKEQUAD,
    EFFECT_TE_SUPERSPIKE,
    EFFECT_TE_SUPERSPIKEQUAD,
    EFFECT_TE_WIZSPIKE,
    EFFECT_TE_KNIGHTSPIKE,
    EFFECT_TE_EXPLOSION,
    EFFECT_TE_EXPLOSIONQUAD,
    EFFECT_TE_TAREXPLOSION,
    EFFECT_TE_TELEPORT,
    EFFECT_TE_LAVASPLASH,
    EFFECT_TE_SMALLFLASH,
    EFFECT_TE_FLAMEJET,
    EFFECT_EF_FLAME,
    EFFECT_TE_BLOOD,
    EFFECT_TE_SPARK,
    EFFECT_TE_PLASMABURN,
    EFFECT_TE_TEI_G3,
    EFFECT_TE_TEI_SMOKE,
    EFFECT_TE_TEI_BIGEXPLOSION,
    EFFECT_TE_TEI_PLASMAHIT,
    EFFECT_EF_STARDUST,
    EFFECT_TR_ROCKET,
    EFFECT_TR_GRENADE,
    EFFECT_TR_BLOOD,
    EFFECT_TR_WIZSPIKE,
    EFFECT_TR_SLIGHTBLOOD,
    EFFECT_TR_KNIGHTSPIKE,
    EFFECT_TR_VORESPIKE,
    EFFECT_TR_MORVENASMOKE,
    EFFECT_TR_VAELIXPLASMA,
    EFFECT_TR_GLOWTRAIL,
    EFFECT_SVC_PARTICLE,
    EFFECT_TOTAL,
};

// clang-format off
inline constexpr std::array<const char*, EFFECT_TOTAL> builtin_effect_names = {
    "", "TE_GUNSHOT", "TE_GUNSHOTQUAD", "TE_SPIKE", "TE_SPIKEQUAD", "TE_SUPERSPIKE", "TE_SUPERSPIKEQUAD",
    "TE_WIZSPIKE", "TE_KNIGHTSPIKE", "TE_EXPLOSION", "TE_EXPLOSIONQUAD", "TE_TAREXPLOSION", "TE_TELEPORT",
    "TE_LAVASPLASH", "TE_SMALLFLASH", "TE_FLAMEJET", "EF_FLAME", "TE_BLOOD", "TE_SPARK", "TE_PLASMABURN", "TE_TEI_G3",
    "TE_TEI_SMOKE", "TE_TEI_BIGEXPLOSION", "TE_TEI_PLASMAHIT", "EF_STARDUST", "TR_ROCKET", "TR_GRENADE", "TR_BLOOD",
    "TR_WIZSPIKE", "TR_SLIGHTBLOOD", "TR_KNIGHTSPIKE", "TR_VORESPIKE", "TR_MORVENASMOKE", "TR_VAELIXPLASMA",
    "TR_GLOWTRAIL", "SVC_PARTICLE",
};
// clang-format on
