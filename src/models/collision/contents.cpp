/*
 * Translates contents between the engine's supercontents and the numbers of the two map families.
 * Z1BSP contents are single numbers, so one can become several bits, and the way back has to
 * choose one number for a whole set. Z3BSP contents are bits, and both directions read the same
 * table, with opacity handled apart from it.
 */
#include "models/collision/contents.h"

#include <cstdint>

namespace {

constexpr uint32_t Z3CONTENTS_TRANSLUCENT = 0x20000000;

// Unsigned, because 0x80000000 does not fit an int. Sky has no row, so it is lost on the way to
// Z3BSP.
constexpr struct {
    int supercontents;
    uint32_t native;
} Z3_CONTENTS[] = {
    {SUPERCONTENTS_SOLID, 0x1},           {SUPERCONTENTS_WATER, 0x20},
    {SUPERCONTENTS_SLIME, 0x10},          {SUPERCONTENTS_LAVA, 0x8},
    {SUPERCONTENTS_BODY, 0x2000000},      {SUPERCONTENTS_CORPSE, 0x4000000},
    {SUPERCONTENTS_NODROP, 0x80000000},   {SUPERCONTENTS_PLAYERCLIP, 0x10000},
    {SUPERCONTENTS_MONSTERCLIP, 0x20000}, {SUPERCONTENTS_DONOTENTER, 0x200000},
    {SUPERCONTENTS_BOTCLIP, 0x400000},
};

} // namespace

int Mod_Z1BSP_SuperContentsFromNativeContents(int contents)
{
    switch (contents) {
    case CONTENTS_SOLID: return SUPERCONTENTS_SOLID | SUPERCONTENTS_OPAQUE;
    case CONTENTS_WATER: return SUPERCONTENTS_WATER;
    case CONTENTS_SLIME: return SUPERCONTENTS_SLIME;
    case CONTENTS_LAVA: return SUPERCONTENTS_LAVA | SUPERCONTENTS_NODROP;
    case CONTENTS_SKY: return SUPERCONTENTS_SKY | SUPERCONTENTS_NODROP | SUPERCONTENTS_OPAQUE;
    default: return 0;
    }
}

// The first match wins, so the order ranks the contents: slime with water (0x6) gives
// CONTENTS_SLIME. Bits that no test names, such as a player clip alone, give CONTENTS_EMPTY.
int Mod_Z1BSP_NativeContentsFromSuperContents(int supercontents)
{
    if (supercontents & (SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY))
        return CONTENTS_SOLID;
    if (supercontents & SUPERCONTENTS_SKY)
        return CONTENTS_SKY;
    if (supercontents & SUPERCONTENTS_LAVA)
        return CONTENTS_LAVA;
    if (supercontents & SUPERCONTENTS_SLIME)
        return CONTENTS_SLIME;
    if (supercontents & SUPERCONTENTS_WATER)
        return CONTENTS_WATER;
    return CONTENTS_EMPTY;
}

int Mod_Z3BSP_SuperContentsFromNativeContents(int contents)
{
    const auto native = static_cast<uint32_t>(contents);
    // The native bit marks the opposite of the engine's, so contents of 0 come out opaque, and
    // 0x20000020 as plain water.
    int supercontents = native & Z3CONTENTS_TRANSLUCENT ? 0 : SUPERCONTENTS_OPAQUE;
    for (const auto& bit : Z3_CONTENTS)
        if (native & bit.native)
            supercontents |= bit.supercontents;
    return supercontents;
}

int Mod_Z3BSP_NativeContentsFromSuperContents(int supercontents)
{
    uint32_t native = supercontents & SUPERCONTENTS_OPAQUE ? 0 : Z3CONTENTS_TRANSLUCENT;
    for (const auto& bit : Z3_CONTENTS)
        if (supercontents & bit.supercontents)
            native |= bit.native;
    return static_cast<int>(native);
}
