// The builtins with which the client-side program plays sounds and places the listener.
#include "audio/sound.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/layout.h"
#include "progs/client/program.h"
#include "vm/builtins/builtin.h"

namespace {

// This limit and the next also stand as plain text in the warnings below, as 0-4 and 0-7, so a new
// value needs its message changed too.
constexpr float MAX_ATTENUATION = 4;
constexpr int MAX_PROGRAM_CHANNEL = 7;

// Static sounds take their attenuation in 64ths.
constexpr float STATIC_ATTENUATION_SCALE = 64;

// Written so that a level that is no number is outside its range too.
bool CheckLevels(const char* builtin, float volume, float attenuation)
{
    // Every comparison with NaN is false, so the negated test rejects it, where volume < 0 ||
    // volume > 1 would let it through.
    if (!(volume >= 0 && volume <= 1)) {
        VM_Warning("%s: volume must be in range 0-1\n", builtin);
        return false;
    }
    if (!(attenuation >= 0 && attenuation <= MAX_ATTENUATION)) {
        VM_Warning("%s: attenuation must be in range 0-4\n", builtin);
        return false;
    }
    return true;
}

} // namespace

void VM_CL_sound()
{
    VM_ExpectArgs(5);
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const int channel = VM_ArgInt(1);
    const float volume = VM_ArgFloat(3), attenuation = VM_ArgFloat(4);
    if (!CheckLevels("VM_CL_sound", volume, attenuation))
        return;
    if (channel < 0 || channel > MAX_PROGRAM_CHANNEL)
        return VM_Warning("VM_CL_sound: channel must be in range 0-7\n");
    // TakeRenderEntity applies the same shift to entity_number, so entity 5 is
    // CL_PROGRAM_ENTITY_BASE + 5 both when heard and when drawn.
    const int entity = ent.number + CL_PROGRAM_ENTITY_BASE;
    // The origin field serves only when no sound origin is found for the entity.
    const vec3_t origin = CL_VM_GetEntitySoundOrigin(entity).value_or(ent[cl_field.origin]);
    S_StartSound(entity, channel, S_FindName(VM_ArgString(2)), origin, volume, attenuation);
}

void VM_CL_pointsound()
{
    VM_ExpectArgs(4);
    const float volume = VM_ArgFloat(2), attenuation = VM_ArgFloat(3);
    if (CheckLevels("VM_CL_pointsound", volume, attenuation))
        S_StartSound(CL_PROGRAM_ENTITY_BASE, 0, S_FindName(VM_ArgString(1)), VM_ArgVector(0), volume, attenuation);
}

void VM_CL_ambientsound()
{
    VM_ExpectArgs(4);
    // An attenuation of 0.5 from the program goes on as 32.
    S_StaticSound(S_FindName(VM_ArgString(0)), VM_ArgVector(1), VM_ArgFloat(2),
                  VM_ArgFloat(3) * STATIC_ATTENUATION_SCALE);
}

void VM_CL_setlistener()
{
    VM_ExpectArgs(4);
    // The program gives the position first, while the matrix takes it last, after the three axes.
    cl_program.listener = Matrix4x4_FromVectors(VM_ArgVector(1), VM_ArgVector(2), VM_ArgVector(3), VM_ArgVector(0));
}
