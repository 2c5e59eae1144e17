// The fixed array of mixing channels. Whoever touches a channel holds the device lock (sound_lock_t), since the
// device's thread may be mixing them.
#pragma once

#include "audio/hooks.h"
#include "audio/sfx.h"
#include "core/math/vector.h"
#include "core/thread.h"
#include "platform/audio_device.h"

#include <array>
#include <optional>

inline constexpr int NUM_AMBIENT_CHANNELS = 4;
inline constexpr int MAX_DYNAMIC_CHANNELS = 512;
inline constexpr int MAX_CHANNELS = 1028;
inline constexpr int FIRST_DYNAMIC_CHANNEL = NUM_AMBIENT_CHANNELS;
inline constexpr int FIRST_STATIC_CHANNEL = NUM_AMBIENT_CHANNELS + MAX_DYNAMIC_CHANNELS;

struct snd_channel_t {
    std::array<int16_t, MAX_SPEAKERS> speaker_volume{}; // normally 0..255
    int base_volume = 0;                                // 0..255, after the sound's gain
    sfx_t* sound = nullptr;                             // null: the channel is free
    unsigned flags = 0;                                 // CHANFLAG_*
    int position = 0;                                   // next frame to mix; negative: frames of delay
    int entity = 0;         // -1 none, 0 the world, SOUND_PROGRAM_ENTITIES and up the client program's
    int entity_channel = 0; // 0: chosen automatically
    vec3_t origin{};
    float distance_fade = 0;      // attenuation over the sound's radius; 0 is heard everywhere alike
    void* stream_state = nullptr; // the loader's, for streamed sounds
    unsigned serial = 0;          // of the start, for sound_handle_t
};

extern std::array<snd_channel_t, MAX_CHANNELS> channels;
extern int total_channels; // in use by index: the ambients, the dynamics and the statics handed out

// The server thread reads the channels too (a script's clock asks where the music is), also while the main thread
// closes one device and opens the next, when there is no device lock to take. So the output has a lock of its own,
// taken first, which the main thread also holds while it opens or closes the device and makes or frees its ring; the
// device's callback never takes it. Then the device lock while there is a device; simulated output has none.
// Recursive.
extern mutex_t snd_output_mutex;

struct [[nodiscard]] sound_lock_t {
    sound_lock_t();

    lock_guard_t output;
    audio_device_lock_t device;
};

// Sets up a chosen channel; false when its sound cannot play.
bool S_PlaySfxOnChannel(sfx_t* sfx, int index, unsigned flags, const vec3_t& origin, float loudness, float attenuation,
                        bool is_static, int entity, int entity_channel, int start_frame);
// `lock`: take the device lock around it; the mixer stops channels without.
void S_StopChannel(int index, bool lock);
void S_ClearChannels();
// The handle of what plays on a channel now.
sound_handle_t S_ChannelHandle(int index);
// The channel of a start that still plays, or null.
snd_channel_t* S_HandleChannel(sound_handle_t handle);

void S_AddSfxReference(sfx_t* sfx);
void S_DropSfxReference(sfx_t* sfx);

// The console commands of channels and sounds.
void S_Play_f();
void S_Play2_f();
void S_PlayVol_f();
void S_SoundList_f();
void S_StopAllSounds_f();
