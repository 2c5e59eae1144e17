// What an entity is in, and telling the program when that changes.
#include "server/physics/movetypes.h"
#include "server/physics/world.h"
#include "server/send/broadcast.h"
#include "server/server.h"

namespace {

// In liquidcontents, before the first check.
constexpr int CONTENTS_UNKNOWN = 0;

// True when the program was told.
bool SV_CheckContentsTransition(sv_edict_t ent, float contents)
{
    // The field still holds the old contents during the call; both callers store the new ones
    // afterwards.
    if (ent.liquidcontents() == contents || !ent.contentstransition())
        return false;
    SV_CallAs(ent, ent.contentstransition(), "contentstransition: NULL function", ent.liquidcontents(), contents);
    return true;
}

float NativeContents(int supercontents)
{
    return static_cast<float>(Mod_Z1BSP_NativeContentsFromSuperContents(supercontents));
}

bool Splashes(float contents)
{
    return contents == CONTENTS_WATER || contents == CONTENTS_SLIME;
}

} // namespace

bool SV_UpdateWaterState(sv_edict_t ent)
{
    // A copy, so that all three heights are measured from the same origin even if
    // contentstransition moves the entity.
    const vec3_t origin = ent.origin();
    const auto contents_at = [&](float height) { return SV_ContentsAtPoint(origin + vec3_t{0, 0, height}); };
    const auto is_wet = [](int contents) { return (contents & SUPERCONTENTS_LIQUIDSMASK) != 0; };

    // One unit above the bottom of the box, to test the space over the floor and not the floor
    // itself.
    const int at_feet = contents_at(ent.mins().z + 1);
    if (ent.liquidcontents() != CONTENTS_UNKNOWN)
        SV_CheckContentsTransition(ent, NativeContents(at_feet));

    const bool feet = is_wet(at_feet);
    // Each height counts only if the one below is wet, so the sum is a depth from 0 to 3. Wet feet
    // and waist with dry eyes give 2, and the result is true, which turns gravity off in
    // SV_GroundMove.
    const bool waist = feet && is_wet(contents_at(ent.box().center().z));
    const bool eyes = waist && is_wet(contents_at(ent.eyeoffset().z));
    ent.liquidcontents() = feet ? NativeContents(at_feet) : CONTENTS_EMPTY;
    ent.immersionlevel() = static_cast<float>(feet + waist + eyes);
    return waist;
}

void SV_WaterTransition(sv_edict_t ent)
{
    const float contents = NativeContents(SV_ContentsAtPoint(ent.origin()));
    // The first check only records where the entity is: one that spawns in water neither splashes
    // nor calls the program.
    if (ent.liquidcontents() == CONTENTS_UNKNOWN) {
        ent.liquidcontents() = contents;
        ent.immersionlevel() = 1; // even in the air
        return;
    }

    // A program that was told makes its own sound or none. Otherwise crossing the surface splashes
    // both ways, while going from water to slime does not.
    if (!SV_CheckContentsTransition(ent, contents) && Splashes(contents) != Splashes(ent.liquidcontents()) &&
        !sv_sound_watersplash.string.empty())
        SV_StartSound(ent, 0, sv_sound_watersplash.string, 255, 1);

    // Native contents are negative and the liquids lie below empty and solid, so this takes in
    // water, slime and lava.
    const bool immersed = contents <= CONTENTS_WATER;
    ent.liquidcontents() = immersed ? contents : CONTENTS_EMPTY;
    ent.immersionlevel() = immersed;
}
