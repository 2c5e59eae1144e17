/*
 * Starts, adjusts and stops sounds on a fixed array of channels. The dynamic channels are reused
 * as new sounds need them; the static ones follow and are handed out in order by raising
 * total_channels until everything is cleared. A start loads the sound first, then takes the output
 * lock, picks and empties a channel, fills it in and returns a handle. Later calls resolve that
 * handle under the same lock, and a handle whose sound has ended or been replaced finds nothing.
 * The play commands at the end go through the same path.
 */
#include "audio/channels.h"

#include "audio/music.h"
#include "audio/output.h"
#include "audio/spatial.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/math/random.h"
#include "core/numeric.h"
#include "core/thread.h"

#include <climits>
#include <cstring>

std::array<snd_channel_t, MAX_CHANNELS> channels;
int total_channels = FIRST_STATIC_CHANNEL;

// Guards the channel array and total_channels. S_PlaySfxOnChannel takes it again while its callers
// here hold it, so the mutex has to allow nesting within a thread.
constinit mutex_t snd_output_mutex;

sound_lock_t::sound_lock_t() : output(snd_output_mutex) {}

namespace {

// Raised for each sound that starts. If channel 5 played serial 41 and was then given to serial
// 42, a handle {5, 41} no longer matches.
unsigned last_serial;

bool HasOutput()
{
    return snd_renderbuffer != nullptr;
}

// Searches the dynamic channels alone and returns the first match, or -1. An entity_channel of -1
// matches whichever channel the entity is using.
int FindEntityChannel(int entity, int entity_channel)
{
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        const snd_channel_t& channel = channels[i];
        if (channel.sound && channel.entity == entity &&
            (entity_channel == -1 || channel.entity_channel == entity_channel))
            return i;
    }
    return -1;
}

// The channel must have a sound. A sound whose loop_start equals its length has no loop point and
// plays once.
bool Loops(const snd_channel_t& channel)
{
    return (channel.flags & CHANFLAG_FORCE_LOOP) || channel.sound->loop_start < channel.sound->length;
}

// A free channel, else the one closest to its end among those that may be replaced.
int LeastNeededChannel(int entity)
{
    const int view_entity = audio_hooks.client_state().view_entity;
    int best = -1;
    int64_t best_left = INT_MAX;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        const snd_channel_t& channel = channels[i];
        if (!channel.sound)
            return i;
        // A sound of the view entity gives way only to another of its own, and a looping sound to
        // none, since it has no end to be close to. If every channel is protected the result is -1
        // and the new sound is not started.
        if ((channel.entity == view_entity && entity != view_entity) || Loops(channel))
            continue;
        // Two sounds of 1000 and 5000 frames at positions 900 and 4950 have 100 and 50 frames
        // left, so the second is replaced. A negative position, a sound still waiting, counts as
        // more than its full length.
        const int64_t left = int64_t(channel.sound->length) - channel.position;
        if (left < best_left) {
            best_left = left;
            best = i;
        }
    }
    return best;
}

// Runs under the device lock.
int S_ChooseChannel(int entity, int entity_channel)
{
    // A nonzero entity channel holds one sound at a time, so a new one takes the place of the old.
    // Channel 0 skips this search, which lets an entity overlap several sounds.
    int index = entity_channel != 0 ? FindEntityChannel(entity, entity_channel) : -1;
    if (index < 0)
        index = LeastNeededChannel(entity);
    // The channel is handed back empty, as S_PlaySfxOnChannel expects.
    if (index >= 0)
        S_StopChannel(index, false);
    return index;
}

// Copies of one sound started in the same frame are spread over a tenth of a second.
int StartFrame(const sfx_t* sfx, int chosen, float start_seconds)
{
    const int rate = S_GetSoundRate();
    const int start = SaturateToInt(start_seconds * static_cast<float>(rate));
    // An explicit offset is used as it is; the spreading applies only to sounds asked to start at
    // once.
    if (start != 0)
        return start;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        // The start is negative, which delays the sound. At 48000 Hz a random value of 1073741824
        // gives about half of -4800, so the copy begins 2400 frames late. Without this, copies in
        // step would add up to one louder sound.
        if (i != chosen && channels[i].sound == sfx && channels[i].position == 0)
            return static_cast<int>((Random_Int() + 0.5) / 2147483648.0 * (-0.1 * rate));
    }
    return 0;
}

// Attenuation 0 is heard everywhere, whatever the radius, even one of 0.
float DistanceFade(float attenuation, float radius)
{
    return attenuation == 0 ? 0 : attenuation / radius;
}

// Changes a playing sound without restarting it. The caller holds the lock. Entity channel 0 is
// refused because several sounds may share it, so it does not single one out.
sound_handle_t ChangeVolume(int entity, int entity_channel, float loudness, float attenuation)
{
    if (entity_channel == 0)
        return {};
    const int index = FindEntityChannel(entity, entity_channel);
    if (index < 0)
        return {};
    snd_channel_t& channel = channels[index];
    channel.base_volume = SaturateToInt(S_ApplyGain(channel.sound, loudness) * 255);
    channel.distance_fade = DistanceFade(attenuation, snd_soundradius.value);
    // Comes after both the volume and the fade are set, so that it works from the new values.
    S_SpatializeChannel(channel, false);
    return S_ChannelHandle(index);
}

} // namespace

sound_handle_t S_ChannelHandle(int index)
{
    return {index, channels[index].serial};
}

snd_channel_t* S_HandleChannel(sound_handle_t handle)
{
    // Checked against total_channels rather than the array size, so static channels not yet handed
    // out are rejected too.
    if (handle.channel < 0 || handle.channel >= total_channels)
        return nullptr;
    snd_channel_t& channel = channels[handle.channel];
    return channel.sound && channel.serial == handle.serial ? &channel : nullptr;
}

// Fills in a channel and starts the sound on it; the index must lie within the array. On failure
// the channel stays free and the reference count is unchanged.
bool S_PlaySfxOnChannel(sfx_t* sfx, int index, unsigned flags, const vec3_t& origin, float loudness, float attenuation,
                        bool is_static, int entity, int entity_channel, int start_frame)
{
    if (!sfx) {
        Con_Print("S_PlaySfxOnChannel called with NULL??\n");
        return false;
    }
    const sound_lock_t lock;
    snd_channel_t& channel = channels[index];
    if (channel.sound) {
        Con_Printf("S_PlaySfxOnChannel(%s): channel %i already in use??  Clearing.\n", sfx->name.c_str(), index);
        S_StopChannel(index, false);
    }
    channel = snd_channel_t{};
    channel.origin = origin;
    channel.flags = flags;
    channel.position = start_frame;
    channel.entity = entity;
    channel.entity_channel = entity_channel;
    if (is_static) {
        // Static sounds fade over 64 times the radius: with attenuation 1 and a radius of 1000,
        // the fade is 1/64000 instead of 1/1000.
        channel.distance_fade = DistanceFade(attenuation, snd_soundradius.value * 64);
        if (sfx->loop_start >= sfx->length && audio_hooks.client_state().expects_looped_statics)
            Con_DevPrintf("Zorva compatibility warning: Static sound \"%s\" is not looped\n", sfx->name.c_str());
    } else
        channel.distance_fade = DistanceFade(attenuation, snd_soundradius.value);
    channel.base_volume = SaturateToInt(S_ApplyGain(sfx, loudness) * 255);
    S_SpatializeChannel(channel, is_static);
    const snd_fetcher_t* ops = sfx->fetcher_ops;
    // The stream is opened before the serial, the reference and the sound are set, so a refusal
    // here needs nothing undone.
    if (ops && ops->start_channel && !ops->start_channel(sfx->fetcher_state, &channel.stream_state))
        return false;
    channel.serial = ++last_serial;
    sfx->references++;
    channel.sound = sfx; // last: this makes the channel busy
    return true;
}

// Pass false for lock when the caller already holds it. A channel without a sound, or an index out
// of range, is left alone.
void S_StopChannel(int index, bool lock)
{
    if (index < 0 || index >= total_channels)
        return;
    std::optional<sound_lock_t> held;
    if (lock)
        held.emplace();
    snd_channel_t& channel = channels[index];
    sfx_t* sfx = channel.sound;
    if (!sfx)
        return;
    // The fetcher closes its stream before the pointer to it is cleared.
    if (sfx->fetcher_ops && sfx->fetcher_ops->stop_channel && channel.stream_state)
        sfx->fetcher_ops->stop_channel(channel.stream_state);
    sfx->references--;
    channel.stream_state = nullptr;
    channel.sound = nullptr;
}

void S_StopChannel(sound_handle_t handle)
{
    // Held across the check and the stop, so that the channel cannot pass to another sound in
    // between.
    const sound_lock_t lock;
    if (S_HandleChannel(handle))
        S_StopChannel(handle.channel, false);
}

bool S_IsChannelPlaying(sound_handle_t handle)
{
    const sound_lock_t lock;
    return S_HandleChannel(handle) != nullptr;
}

// Forgets the channels without closing streams or lowering reference counts, and takes no lock.
// S_StopAllSounds therefore stops each channel first and holds the lock.
void S_ClearChannels()
{
    total_channels = FIRST_STATIC_CHANNEL;
    channels.fill({});
}

sound_handle_t S_StartSoundAtPosition(int entity, int entity_channel, sfx_t* sfx, const vec3_t& origin, float loudness,
                                      float attenuation, float start_seconds)
{
    if (!HasOutput() || !sfx || nosound)
        return {};
    // This sound is a marker: it is never played, but asks for a new volume on the sound already
    // there.
    if (sfx == &snd_volume_change_sfx) {
        const sound_lock_t lock;
        return ChangeVolume(entity, entity_channel, loudness, attenuation);
    }
    // Loading comes before the lock is taken, so the output is not held up meanwhile.
    if (!S_LoadSound(sfx, true))
        return {};
    const sound_lock_t lock;
    const int index = S_ChooseChannel(entity, entity_channel);
    if (index < 0)
        return {};
    const int start = StartFrame(sfx, index, start_seconds);
    if (!S_PlaySfxOnChannel(sfx, index, 0, origin, loudness, attenuation, false, entity, entity_channel, start))
        return {};
    return S_ChannelHandle(index);
}

void S_StaticSound(sfx_t* sfx, const vec3_t& origin, float loudness, float attenuation)
{
    if (!HasOutput() || !sfx || nosound)
        return;
    if (!S_LoadSound(sfx, true)) {
        Con_Printf("S_StaticSound: \"%s\" hasn't been precached\n", sfx->name.c_str());
        return;
    }
    const sound_lock_t lock;
    // Static channels are not reused one by one, so once the array is full, further static sounds
    // are dropped until S_ClearChannels.
    if (total_channels == MAX_CHANNELS) {
        Con_Print("S_StaticSound: total_channels == MAX_CHANNELS\n");
        return;
    }
    // One that cannot play leaves its channel to the next.
    if (S_PlaySfxOnChannel(sfx, total_channels, CHANFLAG_FORCE_LOOP, origin, loudness, attenuation, true, 0, 0, 0))
        total_channels++;
}

bool S_LocalSound(zstring_t name)
{
    // Without sound the call still counts as a success, so callers see no error.
    if (!snd_initialized || nosound)
        return true;
    sfx_t* sfx = name.empty() ? nullptr : S_FindName(name);
    if (!sfx) {
        Con_Printf("S_LocalSound: can't precache %s\n", name.c_str());
        return false;
    }
    sfx->flags &= ~SFXFLAG_FILE_MISSING;
    if (snd_precache)
        S_LoadSound(sfx, true);
    sfx->flags |= SFXFLAG_LOCKED;
    // Attenuation 0 leaves no distance fade, so the origin given here does not make the sound
    // quieter.
    const sound_handle_t handle = S_StartSound(audio_hooks.client_state().view_entity, 0, sfx, vec3_t{}, 1, 0);
    return handle && S_SetChannelFlag(handle, CHANFLAG_LOCAL, true);
}

void S_StopSound(int entity, int entity_channel)
{
    const sound_lock_t lock;
    // Stops the first exact match and no more. Unlike in FindEntityChannel, -1 is not a wildcard
    // here.
    for (int i = FIRST_DYNAMIC_CHANNEL; i < FIRST_STATIC_CHANNEL; i++) {
        if (channels[i].sound && channels[i].entity == entity && channels[i].entity_channel == entity_channel) {
            S_StopChannel(i, false);
            return;
        }
    }
}

// Also while the output is closed: the channels keep their sounds until it opens again, and a level left meanwhile
// would come back with it, its torches and water heard in the next level or in the menu.
void S_StopAllSounds()
{
    if (!snd_initialized)
        return;
    CDAudio_Stop();
    const sound_lock_t lock;
    // Must run before S_ClearChannels, which lowers total_channels and would leave the static
    // sounds' streams and references behind.
    for (int i = 0; i < total_channels; i++)
        S_StopChannel(i, false);
    S_ClearChannels();
    if (!HasOutput())
        return;
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    // Sound already mixed into the ring would otherwise still be heard.
    std::memset(ring.ring, Snd_SilenceByte(ring.format), size_t(ring.capacity) * ring.format.frame_size());
}

void S_StopAllSounds_f()
{
    S_StopAllSounds();
}

void S_PauseGameSounds(bool pause)
{
    const sound_lock_t lock;
    for (int i = 0; i < total_channels; i++) {
        snd_channel_t& channel = channels[i];
        // Sounds marked local, such as those of the menu and the play commands, keep their state.
        if (!channel.sound || (channel.flags & CHANFLAG_LOCAL))
            continue;
        if (pause)
            channel.flags |= CHANFLAG_PAUSED;
        else
            channel.flags &= ~CHANFLAG_PAUSED;
    }
}

bool S_SetChannelFlag(sound_handle_t handle, unsigned flags, bool set)
{
    // Takes exactly one of these four flags; a combination is refused, as is any other flag.
    if (flags != CHANFLAG_FORCE_LOOP && flags != CHANFLAG_LOCAL && flags != CHANFLAG_PAUSED &&
        flags != CHANFLAG_FULL_VOLUME)
        return false;
    const sound_lock_t lock;
    snd_channel_t* channel = S_HandleChannel(handle);
    if (!channel)
        return false;
    if (set)
        channel->flags |= flags;
    else
        channel->flags &= ~flags;
    return true;
}

void S_SetChannelVolume(sound_handle_t handle, float loudness)
{
    const sound_lock_t lock;
    if (snd_channel_t* channel = S_HandleChannel(handle))
        channel->base_volume = SaturateToInt(S_ApplyGain(channel->sound, loudness) * 255);
}

float S_GetChannelPosition(sound_handle_t handle)
{
    const sound_lock_t lock;
    const snd_channel_t* channel = S_HandleChannel(handle);
    // -1 means there is no position to report. The tests also keep the modulo and the division
    // below from dividing by zero.
    if (!channel || channel->sound->length == 0 || S_GetSoundRate() == 0)
        return -1;
    if (channel->position < 0)
        return 0; // still waiting to begin
    // Brings a looping sound back within its length: at 48000 Hz, position 120000 in a sound of
    // 48000 frames becomes 24000, or 0.5 seconds.
    const uint32_t position = static_cast<uint32_t>(channel->position) % channel->sound->length;
    return static_cast<float>(position) / static_cast<float>(S_GetSoundRate());
}

namespace {

// The names and options of play, play2 and playvol; a negative volume is read from the next argument.
void S_PlayCommon(float loudness, float attenuation)
{
    for (int i = 1; i < Cmd_Argc(); i++) {
        fixed_string_t<128> name(Cmd_Argv(i));
        if (!Contains(name.view(), "."))
            name += ".wav";
        float volume = loudness;
        // Consumes the volume before any of the skips below, so names and volumes stay paired:
        // "playvol a 0.5 b 1" plays a.wav at 0.5 and b.wav at 1.
        if (loudness < 0)
            volume = COM_ToFloat(Cmd_Argv(++i));
        if (!snd_initialized || name.view().empty())
            continue;
        sfx_t* sfx = S_FindName(name.view());
        if (!sfx)
            continue;
        sfx->flags &= ~SFXFLAG_FILE_MISSING;
        S_MarkLevelSound(sfx);
        if (!nosound && snd_precache)
            S_LoadSound(sfx, true);
        // With entity channel 0 the sounds named in one command do not cut each other off.
        const sound_handle_t handle = S_StartSound(-1, 0, sfx, snd_listener_origin, volume, attenuation);
        if (handle)
            S_SetChannelFlag(handle, CHANFLAG_LOCAL, true);
    }
}

} // namespace

void S_Play_f()
{
    S_PlayCommon(1, 1);
}

// Differs from S_Play_f in its attenuation of 0, which turns off the distance fade.
void S_Play2_f()
{
    S_PlayCommon(1, 0);
}

void S_PlayVol_f()
{
    S_PlayCommon(-1, 0);
}
