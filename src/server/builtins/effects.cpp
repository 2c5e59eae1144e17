/*
 * Turns a program's calls for particles, effects, light styles and sounds into messages for the
 * clients. Arguments are checked first, then the cost of offering the message to each slot is
 * charged, and only then is it written or handed to the server's senders. Messages composed here
 * go to sv.broadcast and are flushed at once, apart from light styles, which go to each
 * connection, and ambient sounds, which go into the sign-on data.
 */
#include "server/shared/effects.h"

#include "core/console.h"
#include "server/builtins/builtins.h"
#include "server/precache.h"
#include "server/send/broadcast.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

namespace {

// Volumes are whole numbers up to this maximum, while programs give them as fractions from 0 to 1.
constexpr int MAX_VOLUME = 255, MAX_CHANNEL = 7;
constexpr float NORMAL_ATTENUATION = 1, MAX_ATTENUATION = 4;

// A statement for each slot of the server that a message is offered to, as bprint counts them: on a server of 255 slots
// a loop of effects took half a microsecond a call, and went on for five seconds within the limit of jumps.
void ChargeEverySlot()
{
    VM_ChargeStatements(sv_static.clients.size());
}

// Drops effects that have too little to show, such as blood with a count of 0. Types that are not
// listed are sent whatever their values.
bool IsWorthSending(const temp_effect_t& effect)
{
    switch (effect.type) {
    case TE_BLOOD:
    case TE_SPARK:
    case TE_BLOODSHOWER:
    case TE_PARTICLECUBE:
    case TE_PARTICLERAIN:
    case TE_PARTICLESNOW: return effect.count >= 1;
    // Both limits are inclusive: radius 8 with a lifetime of 1/256 is sent, radius 7 is not.
    case TE_CUSTOMFLASH: return effect.radius >= 8 && effect.lifetime >= 1.0f / 256;
    default: return true;
    }
}

int VolumeArg(int index)
{
    // Saturates because converting a float beyond the range of int is undefined. The result may
    // still be out of range: 1 gives 255, but 2 gives 510, which is left to the caller to refuse
    // or clamp.
    return SaturateToInt(VM_ArgFloat(index) * MAX_VOLUME);
}

// Returns false after a warning under the caller's name. The attenuation test is written as a
// negation so that a NaN, which fails every comparison, is refused too.
bool CheckLoudness(int volume, float attenuation, const char* caller)
{
    if (volume < 0 || volume > MAX_VOLUME)
        VM_Warning("%s: volume must be in range 0-1\n", caller);
    else if (!(attenuation >= 0 && attenuation <= MAX_ATTENUATION))
        VM_Warning("%s: attenuation must be in range 0-4\n", caller);
    else
        return true;
    return false;
}

// An effect number goes as an unsigned short: a larger one would arrive as another effect's number, and a negative one
// names none.
bool IsSendableEffect(int effect)
{
    return effect >= 0 && effect <= UINT16_MAX;
}

} // namespace

void VM_SV_TempEffect(temp_entity_t type)
{
    // An effect that is dropped here is not charged for the slots.
    if (const temp_effect_t effect = VM_TempEffectFromArgs(type); IsWorthSending(effect)) {
        ChargeEverySlot();
        Protocol_WriteTempEffect(sv.broadcast, effect, sv.protocol);
        SV_FlushBroadcastMessages();
    }
}

void VM_SV_particle()
{
    VM_ExpectArgs(4);
    ChargeEverySlot();
    SV_SendParticles(VM_ArgVector(0), VM_ArgVector(1), VM_ArgInt(2), VM_ArgInt(3));
}

void VM_SV_pointparticles()
{
    VM_ExpectArgs(4, 8);
    // The count is limited to what an unsigned short holds, so 70000 goes out as 65535 instead of
    // wrapping round to 4464.
    const int effect = VM_ArgInt(0), count = SaturateToInt<uint16_t>(VM_ArgFloat(3));
    const vec3_t velocity = VM_ArgVector(2);
    if (!IsSendableEffect(effect))
        return;

    ChargeEverySlot();
    // One effect without velocity has a shorter message of its own, which leaves out both velocity
    // and count. The opcode is all that tells a reader which fields follow, so the two conditions
    // here must stay in step.
    const bool is_plain = count == 1 && IsZero(velocity);
    MSG_WriteByte(sv.broadcast, is_plain ? svc_pointparticles1 : svc_pointparticles);
    MSG_WriteShort(sv.broadcast, effect);
    MSG_WriteVector(sv.broadcast, VM_ArgVector(1), sv.protocol);
    if (!is_plain) {
        MSG_WriteVector(sv.broadcast, velocity, sv.protocol);
        MSG_WriteShort(sv.broadcast, count);
    }
    SV_FlushBroadcastMessages();
}

void VM_SV_trailparticles()
{
    VM_ExpectArgs(4);
    const int entity = VM_ArgEdict(0).number, effect = VM_ArgInt(1);
    if (!IsSendableEffect(effect))
        return;

    ChargeEverySlot();
    // The fields carry no tags, so their order is the format: entity, effect, then the two
    // vectors.
    MSG_WriteByte(sv.broadcast, svc_trailparticles);
    MSG_WriteShort(sv.broadcast, entity);
    MSG_WriteShort(sv.broadcast, effect);
    MSG_WriteVector(sv.broadcast, VM_ArgVector(2), sv.protocol);
    MSG_WriteVector(sv.broadcast, VM_ArgVector(3), sv.protocol);
    SV_FlushBroadcastMessages();
}

void VM_SV_particleeffectnum()
{
    VM_ExpectArgs(1);
    const int effect = SV_EffectNameIndex(VM_ArgString(0));
    // Index 0 means that no effect has this name, which the program sees as -1.
    VM_ReturnFloat(effect != 0 ? effect : -1);
}

void VM_SV_effect()
{
    VM_ExpectArgs(5);
    const zstring_t model = VM_ArgString(1);
    const int frame_count = VM_ArgInt(3), frame_rate = VM_ArgInt(4);
    if (model.empty())
        return VM_Warning("effect: no model specified\n");
    // An index of 0 stands for failure here, so it must not reach SV_SendEffect.
    const int modelindex = SV_ModelIndex(model, precache_t::add_and_warn);
    if (modelindex == 0)
        return VM_Warning("effect: model not precached\n");
    if (frame_count < 1)
        return VM_Warning("effect: framecount < 1\n");
    if (frame_rate < 1)
        return VM_Warning("effect: framerate < 1\n");
    ChargeEverySlot();
    SV_SendEffect(VM_ArgVector(0), modelindex, VM_ArgInt(2), frame_count, frame_rate);
}

void VM_SV_lightstyle()
{
    VM_ExpectArgs(2);
    const int style = VM_ArgInt(0);
    // Unlike the bad arguments of other effects, a style out of range stops the program.
    if (!IsValidIndex(style, sv.lightstyles))
        PRVM_Error("PF_lightstyle: style: %i >= 64", style);
    // Stored before the test of the load state, so that a style set while the map loads is there
    // for clients who sign on later.
    sv.lightstyles[style] = VM_ArgString(1);

    // Whoever signs on is sent all the styles.
    if (sv.loadstate != load_state_t::running)
        return;
    ChargeEverySlot();
    for (sv_client_t& client : sv_static.clients) {
        // A slot in use may have no connection, as a bot's has none, and so no message to write
        // to.
        if (!client.active || !client.connection)
            continue;
        MSG_WriteByte(client.connection->message, svc_lightstyle);
        MSG_WriteByte(client.connection->message, style);
        MSG_WriteString(client.connection->message, sv.lightstyles[style].view());
    }
}

void VM_SV_sound()
{
    VM_ExpectArgs(4, 5);
    const sv_edict_t ent = VM_ArgEdict(0);
    const int channel = VM_ArgInt(1), volume = VolumeArg(3);
    // The fifth argument may be left out, which gives normal attenuation and a developer message.
    const float attenuation = VM_ArgCount() == 5 ? VM_ArgFloat(4) : NORMAL_ATTENUATION;
    if (VM_ArgCount() == 4)
        Con_DevPrint("VM_SV_sound: given only 4 parameters, expected 5, assuming attenuation = ATTN_NORMAL\n");

    if (!CheckLoudness(volume, attenuation, "SV_StartSound"))
        return;
    if (channel < 0 || channel > MAX_CHANNEL)
        return VM_Warning("SV_StartSound: channel must be in range 0-7\n");
    ChargeEverySlot();
    SV_StartSound(ent, channel, VM_ArgString(2), volume, attenuation);
}

void VM_SV_pointsound()
{
    VM_ExpectArgs(4);
    // Out of range values are refused here with a warning, not clamped.
    if (!CheckLoudness(VolumeArg(2), VM_ArgFloat(3), "SV_StartPointSound"))
        return;
    ChargeEverySlot();
    SV_StartPointSound(VM_ArgVector(0), VM_ArgString(1), VolumeArg(2), VM_ArgFloat(3));
}

void VM_SV_ambientsound()
{
    VM_ExpectArgs(4);
    const int sound = SV_SoundIndex(VM_ArgString(1), precache_t::add_and_warn);
    // Returns before the first byte, so a missing sound leaves no partial message in the sign-on
    // data.
    if (sound == 0)
        return;

    // Sound 255 still fits the byte of the small message, 256 needs the large one. One protocol
    // has a short even in the small message, so the width depends on both.
    const bool large = sound > UINT8_MAX;
    MSG_WriteByte(sv.signon, large ? svc_spawnstaticsound2 : svc_spawnstaticsound);
    MSG_WriteVector(sv.signon, VM_ArgVector(0), sv.protocol);
    (large || sv.protocol == PROTOCOL_MORVENABJP2 ? MSG_WriteShort : MSG_WriteByte)(sv.signon, sound);
    // Here the volume is clamped, not refused: 2 becomes 255 and -1 becomes 0.
    MSG_WriteByte(sv.signon, Clamp(VolumeArg(2), 0, MAX_VOLUME));
    MSG_WriteByte(sv.signon, SV_AttenuationByte(VM_ArgFloat(3)));
}
