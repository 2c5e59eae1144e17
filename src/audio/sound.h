// Sound as the rest of the engine sees it. Everything here is for the main thread, and is harmless without sound.
#pragma once

#include "core/cvar.h"
#include "core/math/matrix4x4.h"

struct model_t;
struct sfx_t; // a known sound, loaded or not

extern cvar_t volume, bgmvolume, nosound, snd_initialized, snd_mutewhenidle;

// Once, and not on a dedicated server.
void S_Init();
void S_Terminate();
// Open and close the output, along with the window.
void S_Startup();
void S_Shutdown();

// Of the output; 0 without one.
int S_GetSoundRate();
int S_GetSoundChannels();
// Whether a sound started now is heard from now on. An output that has just started holds what is started silent
// until the first S_Update has placed the channels, at the end of that client frame, however long it takes to draw.
// True without an output, where nothing waits.
bool S_SoundStartsAtOnce();

// What sound needs to know of the client. It asks through audio_hooks.client_state whenever it starts or places sounds.
struct sound_client_t {
    bool connected = false;
    bool expects_looped_statics = false; // the protocol is ZORVA or ZW
    bool sounds_follow_entities = false; // cl_gameplayfix_soundsmovewithentities
    int view_entity = 0;
    int max_players = 0;
    const model_t* world_model = nullptr;
    double time = 0, old_time = 0;

    bool timedemo = false;
    double server_time = 0; // of the latest message; a timed demo's sound follows it
};

struct sound_stats_t {
    int audible = 0; // channels
    int holding = 0;
    int latency_ms = 0;
};

// Once a frame, after the screen. `flipped` is v_flipped.
sound_stats_t S_Update(const matrix4x4_t& listener, bool flipped);
// Keeps the output fed during a long frame.
void S_ExtraUpdate();
// They nest. The output is silent in between.
void S_BlockSound();
void S_UnblockSound();

// The empty name gives a sound that, when started, changes the volume of what an entity channel plays.
sfx_t* S_FindName(zstring_t name);
// Gives the record even when loading fails; null without sound or a usable name.
sfx_t* S_PrecacheSound(zstring_t name, bool complain, bool level_sound);
bool S_IsSoundPrecached(const sfx_t* sfx);
// Before a level's sounds are precached, and once sign-on is complete. The second frees every other unused sfx_t.
void S_ClearUsage();
void S_PurgeUnused();
// Tries again the water and wind of a level that began without their files, which may have come since.
void S_RetryAmbientSounds();
// Only the unused records of sounds whose file was not found: they hold nothing that a later precache would miss.
void S_PurgeUnusedMissing();
// Frees every sfx_t, unless the client is connected.
void S_UnloadAllSounds_f();

// The entity of a sound: -1 for none, 0 for the world; those of the client-side program count from here.
inline constexpr int SOUND_PROGRAM_ENTITIES = 32768;

// One start of a sound. It goes stale when that sound ends, and the functions that take it then do nothing.
struct sound_handle_t {
    int channel = -1;
    unsigned serial = 0;

    // Whether the start succeeded.
    explicit operator bool() const { return channel >= 0; }
};

// Entity channel 0 never replaces another sound; -1 replaces any of the entity's. Volumes are 0..1.
sound_handle_t S_StartSoundAtPosition(int entity, int entity_channel, sfx_t* sfx, const vec3_t& origin, float loudness,
                                      float attenuation, float start_seconds);
inline sound_handle_t S_StartSound(int entity, int entity_channel, sfx_t* sfx, const vec3_t& origin, float loudness,
                                   float attenuation)
{
    return S_StartSoundAtPosition(entity, entity_channel, sfx, origin, loudness, attenuation, 0);
}
// Loops until S_StopAllSounds. The attenuation is in 64ths, as the server sends it.
void S_StaticSound(sfx_t* sfx, const vec3_t& origin, float loudness, float attenuation);
// For menus and the console. False when the sound cannot be had; true when sound is off.
bool S_LocalSound(zstring_t name);

void S_StopChannel(sound_handle_t handle);
// Whether that start still plays.
bool S_IsChannelPlaying(sound_handle_t handle);
void S_StopSound(int entity, int entity_channel);
// And the music.
void S_StopAllSounds();
void S_PauseGameSounds(bool pause);

inline constexpr unsigned CHANFLAG_FORCE_LOOP = 1;
inline constexpr unsigned CHANFLAG_LOCAL = 2; // plays on while the game is paused
inline constexpr unsigned CHANFLAG_PAUSED = 4;
inline constexpr unsigned CHANFLAG_FULL_VOLUME = 8; // whatever the volume cvars say

bool S_SetChannelFlag(sound_handle_t handle, unsigned flags, bool set);
void S_SetChannelVolume(sound_handle_t handle, float loudness);
// In seconds; -1 once it has ended.
float S_GetChannelPosition(sound_handle_t handle);
