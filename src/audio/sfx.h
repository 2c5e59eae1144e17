// Known sounds, their decoded data and the operations through which the mixer reads them.
#pragma once

#include "audio/sound.h"
#include "core/text/string.h"
#include "fs/search.h"
#include "platform/audio_device.h"

#include <atomic>
#include <optional>

struct mem_pool_t;
extern mem_pool_t* snd_mempool; // "sound": every sound's data, and the output ring

inline constexpr uint32_t SFXFLAG_FILE_MISSING = 1; // loading failed; not tried again until the next precache
inline constexpr uint32_t SFXFLAG_LEVEL = 2;        // in the current level's precache list
inline constexpr uint32_t SFXFLAG_STREAMED = 4;     // decoded while it plays
inline constexpr uint32_t SFXFLAG_LOCKED = 8;       // never purged: menu and local sounds

// Decoded samples: width 1 is signed 8-bit, width 2 signed 16-bit in the machine's byte order; 1 or 2 channels,
// interleaved, right behind this 16-byte header in the same block.
struct alignas(16) snd_buffer_t {
    snd_format_t format;
    uint32_t frames = 0; // held
    uint32_t capacity = 0;

    uint8_t* samples() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* samples() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(snd_buffer_t) == 16);

// What each loader offers. `sound_state` is the sound's fetcher_state, `stream_state` a channel's.
struct snd_fetcher_t {
    // At least `count` frames from `start` on; `start` then holds the frame number of the buffer's first frame. Runs
    // inside the mixer, on whichever thread mixes.
    const snd_buffer_t* (*get_buffer)(void* sound_state, void** stream_state, uint32_t& start, uint32_t count);
    void (*stop_channel)(void* stream_state) = nullptr;
    void (*free_sound)(void* sound_state) = nullptr;
    snd_format_t (*get_format)(const sfx_t& sfx) = nullptr;
    // On the main thread before a channel plays, so that the mixer never has to allocate. False when it cannot play.
    bool (*start_channel)(void* sound_state, void** stream_state) = nullptr;
};

struct sfx_t {
    fixed_string_t<128> name;
    sfx_t* next = nullptr;
    uint32_t memory_size = 0; // the record and what its loader holds
    // Channels playing it, plus one while it has SFXFLAG_LEVEL. The mixer drops a channel's when its sound ends, on the
    // device's thread, while the main thread counts a level's sounds.
    std::atomic<int> references = 0;
    uint32_t flags = 0;
    // Both in output frames; loop_start equals length without a loop. A module's fetch sets both when its song ends,
    // inside the mixer: read them elsewhere under the device lock.
    uint32_t loop_start = 0;
    uint32_t length = 0;
    const snd_fetcher_t* fetcher_ops = nullptr; // null while it has no data
    void* fetcher_state = nullptr;
    float gain = 1;      // ReplayGain factor
    float gain_peak = 0; // 0: no ReplayGain
    // Another spelling of a loaded sound's name that gives the same file of a pack, whose names are in any case: the
    // name finds that sound, which this record holds a reference on, and has no data of its own.
    sfx_t* same_as = nullptr;
};

// A level names at most MAX_SOUNDS; the rest are the engine's own and those the programs ask for by name. A program
// of the server's that made up names without end would take ever more memory, and each lookup ever longer.
inline constexpr int MAX_KNOWN_SOUNDS = 16384;

extern sfx_t* known_sfx;
extern sfx_t snd_volume_change_sfx;

// With `force`, also sounds in use or locked.
void S_FreeSfx(sfx_t* sfx, bool force);
void S_FreeAllSounds();
// Flags it as used by the current level, and counts that as a reference.
void S_MarkLevelSound(sfx_t* sfx);

// True when the sound has data afterwards.
bool S_LoadSound(sfx_t* sfx, bool complain);
// The file that loading the sound of this name would read; nothing when there is none.
std::optional<fs_stored_file_t> S_SoundStoredFile(std::string_view name);

// The volume 0..1 after the sound's ReplayGain, limited so that its peak stays at full scale.
float S_ApplyGain(const sfx_t* sfx, float loudness);
