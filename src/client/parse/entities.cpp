/*
 * Decodes baselines, static entities and sounds from server messages into the shared client state
 * `cl`, and decides how an entity glides or jumps to each new state. The readers take the fields
 * in wire order, with widths set by the form and the protocol, and check the values once the
 * fields are read. Static entities and sounds can name data that is not loaded yet, so later calls
 * with the loaded index complete them. CL_UpdateEntityLerpState compares the current and previous
 * state and picks a full reset, a frame blend or a move onward from the last target.
 */
#include "client/parse/entities.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/world/update.h"
#include "core/console.h"
#include "core/error.h"
#include "core/math/random.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "progs/client/program.h"
#include "server/cvars.h"
#include <algorithm>

namespace {

constexpr float MAX_LERP_INTERVAL = 0.1f;  // seconds
constexpr float TELEPORT_DISTANCE2 = 1e6f; // a move of more than 1,000 units is a jump
constexpr float STEP_CHANGE2 = 0.01f;
constexpr int ZW_SOUND_ENTITY_MASK = 1023;
constexpr int SOUND_ENTITY_MASK = 8191;

// Static animations start at some time between -10 and -1, so that they do not run in step.
double RandomStaticStartTime()
{
    return -10 + 9 * (Random_Int() + 0.5) / 2147483648.0;
}

// The model number comes before the frame number. The BJP protocols widen only the model number:
// in the small form their frame is still one byte, so the two widths are chosen separately.
void ReadModelAndFrame(msg_reader_t& in, entity_state_t& state, entity_form_t form)
{
    const bool large = form == entity_form_t::large;
    state.modelindex = static_cast<uint16_t>(large || Protocol_IsBJP(cl_static.protocol) ? MSG_ReadUnsignedShort(in)
                                                                                         : MSG_ReadByte(in));
    state.frame = static_cast<uint16_t>(large ? MSG_ReadUnsignedShort(in) : MSG_ReadByte(in));
}

entity_state_t ReadBaselineBody(msg_reader_t& in, entity_form_t form)
{
    entity_state_t state = entitystate_defaults;
    state.active = ACTIVE_NETWORK;
    ReadModelAndFrame(in, state, form);
    state.colormap = static_cast<uint8_t>(MSG_ReadByte(in));
    state.skin = static_cast<uint8_t>(MSG_ReadByte(in));
    // Origin and angle alternate on the wire, one pair for each axis, so they cannot be read as
    // two whole vectors.
    for (int axis = 0; axis < 3; axis++) {
        state.origin[axis] = MSG_ReadCoord(in, cl_static.protocol);
        state.angles[axis] = MSG_ReadAngle(in, cl_static.protocol);
    }
    return state;
}

void PlaceStaticEntity(client_entity_t& entity)
{
    const entity_state_t& state = entity.current_state;
    render_entity_t& render = entity.render;
    // The model may not be loaded at this point; CL_GiveStaticEntitiesTheirModel sets it again
    // when it is.
    render.model = CL_GetModelByIndex(state.modelindex);
    render.framegroupblend[0].frame = state.frame;
    render.framegroupblend[0].lerp = 1;
    render.framegroupblend[0].start = RandomStaticStartTime();
    render.alpha = 1;
    render.skin_number = state.skin;
    render.effects = state.effects;
    render.matrix = Matrix4x4_CreateFromOriginAnglesScale(state.origin, state.angles, 1);
    render.allow_decals = true;
    CL_UpdateRenderEntity(render);
}

struct start_sound_t {
    int entity = 0, channel = 0, sound = 0;
    int volume = DEFAULT_SOUND_PACKET_VOLUME;
    float attenuation = DEFAULT_SOUND_PACKET_ATTENUATION;
    vec3_t origin{};
};

start_sound_t ReadZWStartSound(msg_reader_t& in)
{
    start_sound_t sound;
    // One short packs channel, entity and flags: the low 3 bits are the channel and the next 10
    // the entity. For example, 338 is 42 * 8 + 2, so entity 42 on channel 2. A negative short does
    // no harm, as the masks drop the extended sign bits.
    const int code = MSG_ReadShort(in);
    sound.channel = code & 7;
    sound.entity = (code >> 3) & ZW_SOUND_ENTITY_MASK;
    if (code & ZW_SND_VOLUME)
        sound.volume = MSG_ReadByte(in);
    if (code & ZW_SND_ATTENUATION)
        sound.attenuation = MSG_ReadByte(in) / static_cast<float>(SOUND_ATTENUATION_SCALE);
    sound.sound = MSG_ReadByte(in);
    sound.origin = MSG_ReadVector(in, cl_static.protocol);
    return sound;
}

start_sound_t ReadStartSound(msg_reader_t& in, bool large_sound)
{
    // Volume and attenuation keep their defaults when the mask does not announce them, for then
    // their bytes are not in the message at all.
    start_sound_t sound;
    const int mask = MSG_ReadByte(in);
    if (mask & SND_VOLUME)
        sound.volume = MSG_ReadByte(in);
    if (mask & SND_ATTENUATION)
        sound.attenuation = MSG_ReadByte(in) / static_cast<float>(SOUND_ATTENUATION_SCALE);
    if (mask & SND_LARGEENTITY) {
        sound.entity = MSG_ReadUnsignedShort(in);
        sound.channel = MSG_ReadByte(in);
    } else {
        // Here 13 bits are left for the entity, so 8191 is the highest number; larger ones need
        // the separate fields of the branch above.
        const int code = MSG_ReadUnsignedShort(in);
        sound.entity = (code >> 3) & SOUND_ENTITY_MASK;
        sound.channel = code & 7;
    }
    const bool wide = large_sound || (mask & SND_LARGESOUND) || cl_static.protocol == PROTOCOL_MORVENABJP2 ||
                      cl_static.protocol == PROTOCOL_MORVENABJP3;
    sound.sound = wide ? MSG_ReadUnsignedShort(in) : MSG_ReadByte(in);
    sound.origin = MSG_ReadVector(in, cl_static.protocol);
    return sound;
}

// Makes the old and new places equal with an interval of 0, so there is no path to glide along.
// The entity stands at its current state at once.
void ResetMotion(client_entity_t& entity)
{
    const entity_state_t& cur = entity.current_state;
    entity.lerp_interval = 0;
    entity.lerp_start_time = cl.mtime[1];
    entity.oldorigin = entity.new_origin = cur.origin;
    entity.old_angles = entity.new_angles = cur.angles;
    entity.trail_enabled = false;
}

// Both blend slots get the same frame and start time, and slot 0 has the full weight, so nothing
// of the earlier animation shows through.
void RestartAnimation(client_entity_t& entity, bool restart_shader)
{
    framegroupblends_t& blend = entity.render.framegroupblend;
    blend[0].frame = blend[1].frame = entity.current_state.frame;
    blend[0].lerp = 1;
    blend[1].lerp = 0;
    blend[0].start = blend[1].start = cl.time;
    if (restart_shader)
        entity.render.shader_time = cl.time;
}

void ContinueAnimation(client_entity_t& entity)
{
    framegroupblends_t& blend = entity.render.framegroupblend;
    // The running frame must be saved to slot 1 before slot 0 is overwritten. The copy brings its
    // old weight along, so slot 1 is then set to 1: the fade begins wholly on the old frame.
    blend[1] = blend[0];
    blend[0].frame = entity.current_state.frame;
    blend[0].lerp = 0;
    blend[0].start = cl.time;
    blend[1].lerp = 1;
}

void MoveOn(client_entity_t& entity, float interval, double start_time)
{
    entity.lerp_interval = interval;
    entity.lerp_start_time = start_time;
    // The last target becomes the starting point, so successive moves join without a gap. This
    // copy must come before new_origin and new_angles are overwritten.
    entity.oldorigin = entity.new_origin;
    entity.old_angles = entity.new_angles;
    entity.new_origin = entity.current_state.origin;
    entity.new_angles = entity.current_state.angles;
}

// The server signals an event by flipping the bit. Its value means nothing by itself; only a
// difference between two states does.
bool Toggled(const entity_state_t& a, const entity_state_t& b, uint32_t bit)
{
    return (a.effects ^ b.effects) & bit;
}

void UpdateMotion(client_entity_t& entity)
{
    const entity_state_t &cur = entity.current_state, &prev = entity.previous_state;
    // Measured from the last target, not from the previous state, since the step branch below can
    // leave that target behind the entity's real place.
    const vec3_t moved = cur.origin - entity.new_origin;
    const bool angles_reset = cl.fixangle[0] && !cl.fixangle[1];
    if (LengthSquared(moved) > TELEPORT_DISTANCE2 || angles_reset || cur.tagentity != prev.tagentity ||
        cur.tagindex != prev.tagindex) {
        ResetMotion(entity);
    } else if (cur.flags & RENDER_STEP) {
        // Changes too small to count leave the target alone and so add up. Two moves of 0.06 units
        // show this: the first gives 0.0036 and is ignored, the second is 0.12 from the same
        // target, gives 0.0144 and starts a step.
        const vec3_t turned = cur.angles - entity.new_angles;
        // A change that is not a number counts as a step, or a place or turn that was no number would stay.
        if (!(LengthSquared(moved) + LengthSquared(turned) <= STEP_CHANGE2)) {
            // The glide lasts as long as the time since the last step began, within limits: 0.05
            // seconds after it gives 0.05, while an entity that stood still for 2 seconds gets
            // 0.1.
            const float since = static_cast<float>(cl.mtime[1] - entity.lerp_start_time);
            MoveOn(entity, std::clamp(since, 0.0f, MAX_LERP_INTERVAL), cl.mtime[1]);
        }
    } else {
        // A local game without the fixed frame rate gets an interval of 0, so entities take their
        // new place directly. Otherwise states from times 10.00 and 10.05 give a glide of 0.05
        // seconds that starts at 10.00.
        const bool runs_locally = cl.is_local_game && !sv_fixedframeratesingleplayer.integer;
        const float interval = static_cast<float>(cur.time - prev.time);
        MoveOn(entity, runs_locally ? 0 : std::clamp(interval, 0.0f, MAX_LERP_INTERVAL), prev.time);
    }
}

} // namespace

void CL_ReadBaseline(msg_reader_t& in, client_entity_t& entity, entity_form_t form)
{
    entity.baseline_state = ReadBaselineBody(in, form);
    entity.current_state = entity.previous_state = entity.earlier_state = entity.baseline_state;
}

void CL_ReadStaticEntity(msg_reader_t& in, entity_form_t form)
{
    if (cl.num_static_entities >= static_cast<int>(cl.static_entities.size()))
        Host_Error("Too many static entities");
    // The slot is counted only once the entity proves to have a model. One without is read to its
    // end, to keep the message in step, and its slot is used again by the next static entity,
    // hence the clearing.
    client_entity_t& entity = cl.static_entities[cl.num_static_entities];
    entity = {};
    CL_ReadBaseline(in, entity, form);
    if (entity.current_state.modelindex == 0) {
        const vec3_t& origin = entity.current_state.origin;
        Con_DevPrintf("svc_parsestatic: static entity without model at %f %f %f\n", origin.x, origin.y, origin.z);
        return;
    }
    cl.num_static_entities++;
    PlaceStaticEntity(entity);
}

void CL_ReadStaticSound(msg_reader_t& in, entity_form_t form)
{
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    const bool wide = form == entity_form_t::large || cl_static.protocol == PROTOCOL_MORVENABJP2;
    const int number = wide ? MSG_ReadUnsignedShort(in) : MSG_ReadByte(in);
    const int volume = MSG_ReadByte(in);
    const int attenuation = MSG_ReadByte(in);
    // The table has no room for the larger numbers that the 16-bit form can carry.
    if (in.badread || number < 0 || number >= MAX_SOUNDS)
        return;
    // Volume becomes a fraction of 1, while attenuation is passed on as the raw byte, unlike in
    // the start sound packets, which divide it by SOUND_ATTENUATION_SCALE.
    const waiting_static_sound_t sound{number, origin, volume / 255.0f, static_cast<float>(attenuation)};
    sfx_t* sfx = cl.sound_precache[number];
    S_StaticSound(sfx, sound.origin, sound.volume, sound.attenuation);
    // A file still on its way, while the player is in the level already, would leave the level without this sound.
    if (sfx && !S_IsSoundPrecached(sfx) &&
        cl.waiting_static_sounds.size() < static_cast<size_t>(MAX_WAITING_STATIC_SOUNDS))
        cl.waiting_static_sounds.push_back(sound);
}

void CL_GiveStaticEntitiesTheirModel(int index)
{
    model_t* model = CL_GetModelByIndex(index);
    for (client_entity_t& entity : cl.static_entities.first(cl.num_static_entities)) {
        // Entities that already have this model are skipped, so a repeated call costs no further
        // render updates.
        if (entity.current_state.modelindex == index && entity.render.model != model) {
            entity.render.model = model;
            CL_UpdateRenderEntity(entity.render);
        }
    }
}

void CL_StartWaitingStaticSounds(int index)
{
    if (index < 0 || index >= MAX_SOUNDS || !S_IsSoundPrecached(cl.sound_precache[index]))
        return;
    auto& waiting = cl.waiting_static_sounds;
    for (const waiting_static_sound_t& sound : waiting) {
        if (sound.sound == index)
            S_StaticSound(cl.sound_precache[index], sound.origin, sound.volume, sound.attenuation);
    }
    // Removed only after the loop, which walks the same container. Once removed, a sound is not
    // started again by a later call with this index.
    std::erase_if(waiting, [index](const waiting_static_sound_t& sound) { return sound.sound == index; });
}

void CL_ParseStartSoundPacket(msg_reader_t& in, bool large_sound)
{
    const start_sound_t sound =
        cl_static.protocol == PROTOCOL_ZW ? ReadZWStartSound(in) : ReadStartSound(in, large_sound);
    if (in.badread || sound.sound < 0)
        return;
    if (sound.sound >= MAX_SOUNDS) {
        Con_Printf("CL_ParseStartSoundPacket: sound_num (%i) >= MAX_SOUNDS (%i)\n", sound.sound, MAX_SOUNDS);
        return;
    }
    if (sound.entity >= MAX_EDICTS) {
        Con_Printf("CL_ParseStartSoundPacket: ent = %i", sound.entity);
        return;
    }
    // Must follow the check against MAX_EDICTS, because the wide entity field can carry numbers up
    // to 65535.
    CL_ExpandEntities(sound.entity);
    const float volume = sound.volume / 255.0f;
    // The client program is asked first. When it reports the sound as handled, the engine does not
    // play it as well.
    if (!CL_VM_Event_Sound(sound.sound, sound.channel, sound.entity, sound.origin, volume, sound.attenuation))
        S_StartSound(sound.entity, sound.channel, cl.sound_precache[sound.sound], sound.origin, volume,
                     sound.attenuation);
}

void CL_UpdateEntityLerpState(client_entity_t& entity)
{
    const entity_state_t &cur = entity.current_state, &prev = entity.previous_state;
    // The order of the tests matters: an entity that has just appeared or changed its model has no
    // usable past, so its effect bits must not be compared with the old ones.
    if (!prev.active || prev.modelindex != cur.modelindex) {
        ResetMotion(entity);
        entity.muzzle_flash = 0;
        RestartAnimation(entity, true);
    } else if (Toggled(prev, cur, EF_TELEPORT_BIT)) {
        ResetMotion(entity);
        RestartAnimation(entity, false);
    } else if (Toggled(prev, cur, EF_RESTARTANIM_BIT)) {
        ContinueAnimation(entity);
    } else {
        UpdateMotion(entity);
    }
    // Comes after the branches, as the first of them clears the flash: an entity that appears
    // while firing still shows it.
    if (cur.effects & EF_MUZZLEFLASH)
        entity.muzzle_flash = 1;
}
