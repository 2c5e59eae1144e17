/*
 * Encodes sounds, particles and effects and passes them to the clients. A sender first checks that
 * the largest form of its message fits, then writes it to sv.broadcast and flushes at once, which
 * copies it to the unreliable queue of every connected, spawned client with room for it. The
 * reliable broadcast takes another path: it gathers in sv.reliablebroadcast until its own flush
 * appends it to the connections' reliable messages.
 */
#include "server/send/broadcast.h"

#include "core/console.h"
#include "net/protocol/opcodes.h"
#include "server/precache.h"
#include "server/send/datagram.h"
#include "server/server.h"

namespace {

// Per client; a client whose queue is this long misses further messages until it is emptied.
constexpr size_t MAX_QUEUED_MESSAGES = 4096;
// The short form packs entity and channel into 16 bits. Three go to the channel, which leaves 13
// for the entity: 2^13 - 1 = 8191.
constexpr int MAX_SHORT_SOUND_ENTITY = 8191;

// The room that each message is given, in its largest form: every optional field, and coordinates of four bytes.
constexpr int MAX_POINT_SIZE = 3 * 4;
// Opcode, field mask, volume and attenuation; entity and channel in three bytes; the sample's number in two; origin.
constexpr int MAX_SOUND_SIZE = 4 + 3 + 2 + MAX_POINT_SIZE;
// Opcode, origin, a byte for each axis of the direction, count and colour.
constexpr int PARTICLES_SIZE = 1 + MAX_POINT_SIZE + 3 + 2;
// Opcode, origin, model and first frame in one or two bytes each, frame count and rate.
constexpr int EffectSize(bool large)
{
    // 1 + 12 + 2 + 2 = 17 bytes in the small form, 19 in the large one.
    return 1 + MAX_POINT_SIZE + 2 * (large ? 2 : 1) + 2;
}

// Asked before the first byte is written, so that a message is either left out or written whole.
bool HasRoom(int message_size)
{
    return sv.broadcast.cursize + message_size <= SV_SMALLEST_DATAGRAM;
}

// `sample` is only a view, so the caller's string must outlive the call.
struct sound_t {
    int entity;
    int channel;
    std::string_view sample;
    int volume;
    float attenuation;
    vec3_t origin;
};

// What differs from the defaults goes; the entity and the sample's number in as few bytes as they and the protocol
// allow.
void WriteSound(sz_buffer_t& out, const sound_t& sound, int index)
{
    // The mask tells the reader which optional fields follow and how wide the numbers are. The
    // writes below must test the same bits, in the order in which the reader takes the fields.
    const int mask = (sound.volume != DEFAULT_SOUND_PACKET_VOLUME ? SND_VOLUME : 0) |
                     (sound.attenuation != DEFAULT_SOUND_PACKET_ATTENUATION ? SND_ATTENUATION : 0) |
                     (sound.entity > MAX_SHORT_SOUND_ENTITY ? SND_LARGEENTITY : 0) | (index > 255 ? SND_LARGESOUND : 0);
    MSG_WriteByte(out, svc_sound);
    MSG_WriteByte(out, mask);
    if (mask & SND_VOLUME)
        MSG_WriteByte(out, sound.volume);
    if (mask & SND_ATTENUATION)
        MSG_WriteByte(out, SV_AttenuationByte(sound.attenuation));
    if (mask & SND_LARGEENTITY) {
        MSG_WriteShort(out, sound.entity);
        MSG_WriteByte(out, sound.channel);
    } else {
        // Entity 100 on channel 2 becomes 100 * 8 + 2 = 802. A channel above 7 would spill into
        // the entity's bits, which is why SendSound refuses it.
        MSG_WriteShort(out, sound.entity << 3 | sound.channel);
    }
    // These two protocols take a two-byte number even when SND_LARGESOUND is not set.
    if (mask & SND_LARGESOUND || sv.protocol == PROTOCOL_MORVENABJP2 || sv.protocol == PROTOCOL_MORVENABJP3)
        MSG_WriteShort(out, index);
    else
        MSG_WriteByte(out, index);
    MSG_WriteVector(out, sound.origin, sv.protocol);
}

// `function` is the caller's name for the console message. A value out of range drops the sound
// before anything is written.
void SendSound(const char* function, const sound_t& sound)
{
    if (sound.volume < 0 || sound.volume > 255)
        return Con_Printf("%s: volume = %i\n", function, sound.volume);
    if (sound.attenuation < 0 || sound.attenuation > 4)
        return Con_Printf("%s: attenuation = %f\n", function, sound.attenuation);
    if (sound.channel < 0 || sound.channel > 7)
        return Con_Printf("%s: channel = %i\n", function, sound.channel);
    // Room is checked first, so a sound that cannot be sent does not add its sample to the
    // precache. Index 0 stands for no sound.
    const int index = HasRoom(MAX_SOUND_SIZE) ? SV_SoundIndex(sound.sample, precache_t::add_and_warn) : 0;
    if (!index)
        return;
    WriteSound(sv.broadcast, sound, index);
    SV_FlushBroadcastMessages();
}

} // namespace

void SV_FlushBroadcastMessages()
{
    if (sv.broadcast.empty())
        return;
    // After an overflow only the tail of a message is left.
    const bool whole = !std::exchange(sv.broadcast.overflowed, false);
    const bytes_t message = sv.broadcast.bytes();
    for (sv_client_t& client : sv_static.clients) {
        unreliable_queue_t& queue = client.unreliable;
        // Checked for each client on its own: one with a full queue loses this message while the
        // others still get it.
        const bool fits =
            queue.bytes.size() + message.size() <= NET_MAXMESSAGE && queue.messages.size() < MAX_QUEUED_MESSAGES;
        if (whole && fits && client.spawned && client.connection) {
            queue.bytes.insert(queue.bytes.end(), message.begin(), message.end());
            // Stores where the message ends, so it begins where the one before ended: messages of
            // 17 and 21 bytes in an empty queue are noted as 17 and 38.
            queue.messages.push_back({static_cast<int>(queue.bytes.size()), host_realtime});
        }
    }
    SZ_Clear(sv.broadcast);
}

void SV_FlushReliableBroadcast()
{
    for (sv_client_t& client : sv_static.clients) {
        if (SV_HearsReliableBroadcast(client))
            SZ_Write(client.connection->message, sv.reliablebroadcast.bytes());
    }
    SZ_Clear(sv.reliablebroadcast);
}

bool SV_HearsReliableBroadcast(const sv_client_t& client)
{
    // Bots have no connection and hear nothing. SV_FlushReliableBroadcast relies on this test
    // before it follows the connection pointer.
    return client.connection && (client.spawned || client.spawn_received);
}

void SV_StartSound(sv_edict_t ent, int channel, std::string_view sample, int volume, float attenuation)
{
    SendSound("SV_StartSound", {ent.number(), channel, sample, volume, attenuation, ent.center()});
}

void SV_StartPointSound(const vec3_t& origin, std::string_view sample, int volume, float attenuation)
{
    // No entity makes this sound, so it goes out as entity 0 on channel 0, at the given origin.
    SendSound("SV_StartPointSound", {0, 0, sample, volume, attenuation, origin});
}

void SV_SendParticles(const vec3_t& origin, const vec3_t& direction, int color, int count)
{
    if (!HasRoom(PARTICLES_SIZE))
        return;
    MSG_WriteByte(sv.broadcast, svc_particle);
    MSG_WriteVector(sv.broadcast, origin, sv.protocol);
    // Sent in sixteenths: 0.5 becomes 8. Anything past the range of a signed byte is held at its
    // end, so 10 gives 127 and not a negative number.
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteChar(sv.broadcast, SaturateToInt<int8_t>(direction[axis] * 16));
    MSG_WriteByte(sv.broadcast, count);
    MSG_WriteByte(sv.broadcast, color);
    SV_FlushBroadcastMessages();
}

void SV_SendEffect(const vec3_t& origin, int modelindex, int start_frame, int frame_count, int frame_rate)
{
    // One flag for both numbers: if either needs two bytes, both are written with two, and the
    // opcode tells the reader which form it is. Model 300 with first frame 0 takes the large form.
    const bool large = modelindex > 255 || start_frame > 255;
    if (!HasRoom(EffectSize(large)))
        return;
    const auto write_number = large ? MSG_WriteShort : MSG_WriteByte;
    MSG_WriteByte(sv.broadcast, large ? svc_effect2 : svc_effect);
    MSG_WriteVector(sv.broadcast, origin, sv.protocol);
    write_number(sv.broadcast, modelindex);
    write_number(sv.broadcast, start_frame);
    MSG_WriteByte(sv.broadcast, frame_count);
    MSG_WriteByte(sv.broadcast, frame_rate);
    SV_FlushBroadcastMessages();
}

int SV_AttenuationByte(float attenuation)
{
    // A product above 255 stays at 255 instead of wrapping round to a small value.
    return SaturateToInt<uint8_t>(attenuation * SOUND_ATTENUATION_SCALE);
}
