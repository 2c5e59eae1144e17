// The sound output: its format, the ring buffer that the device plays from, the speaker layout and the clock.
#pragma once

#include "audio/hooks.h"
#include "core/cvar.h"
#include "platform/audio_device.h"

#include <algorithm>
#include <array>
#include <atomic>

// Painted sound on its way to the device. Start and end are frame counters that only grow, running round 2^32; frame n
// is at n modulo capacity. The main thread moves the end, the device's callback the start, both under the device lock.
struct snd_ringbuffer_t {
    snd_format_t format;
    uint8_t* ring = nullptr;
    uint32_t capacity = 0; // frames
    uint32_t start = 0, end = 0;
    bool owns_ring = false;

    // How many of `count` frames from `frame` on lie one after another in the ring. A run ends at the ring's end, and
    // where the counter runs round: the capacity need not divide 2^32, so frame 0 is at 0 whatever came before it.
    uint32_t run(uint32_t frame, uint32_t count) const
    {
        const uint32_t to_ring_end = capacity - frame % capacity, to_round = 0u - frame;
        const uint32_t run = std::min(count, to_ring_end);
        return to_round != 0 ? std::min(run, to_round) : run;
    }
};

// Null while there is no output.
extern snd_ringbuffer_t* snd_renderbuffer;
// Whether the output is simulated (-simsound): no device and no thread of its own, time from the host clock.
extern bool snd_simulated;
// The device's callback runs the mixer itself.
extern std::atomic<bool> snd_mix_in_callback;
// What the mixer reads of the main thread's state, set at each paint: the volume cvar, and whether a timed demo
// runs or sound is off (either mixes silence).
extern std::atomic<float> snd_mix_volume;
extern std::atomic<bool> snd_mix_silent;
// Whether the device's callback reports the frames that the main thread had not painted: developer_insane, in a
// focused window. Also set at each paint, since the callback may read neither the cvar nor the window.
extern std::atomic<bool> snd_report_missing;
// S_BlockSound's nesting.
extern std::atomic<int> snd_block_depth;
// The first S_Update after an output start has placed the channels.
extern bool snd_spatialized;
// Painted frames not yet played, at the last paint.
extern int snd_latency_ms;

extern cvar_t snd_precache, snd_streaming, snd_soundradius, snd_swapstereo, snd_channellayout, snd_mixahead;
extern cvar_t snd_noextraupdate, snd_show, snd_speed, snd_width, snd_channels;

// A ring of `frames` (half a second for 0) in `memory`, or in the sound pool when that is null.
snd_ringbuffer_t* Snd_CreateRingBuffer(const snd_format_t& format, uint32_t frames, uint8_t* memory);
void Snd_FreeRingBuffer(snd_ringbuffer_t*& buffer);
// The byte that is silence in this format.
inline uint8_t Snd_SilenceByte(const snd_format_t& format)
{
    return format.width == 1 ? 0x80 : 0;
}

struct speaker_t {
    int channel_index = 0; // in the table's order, for the video capture
    float yaw = 0;         // degrees
    float direction_scale = 0, direction_bias = 0, ambient_volume = 0;
};
struct speakerlayout_t {
    const char* name = "";
    unsigned channels = 0;
    std::array<speaker_t, MAX_SPEAKERS> speakers{};
};
extern speakerlayout_t snd_active_layout;

// Chooses and orders the layout for the output's channel count. `flipped` is v_flipped. Takes the device lock itself:
// call it without.
void S_SetChannelLayout(bool flipped);
// Whether the settings that the layout was built from have changed.
bool S_ChannelLayoutIsStale(bool flipped);
// The next layout is chosen as if the output had just started.
void S_ForgetChannelLayout();

// v_flipped as the last S_Update saw it, for the layout of the next output start.
void S_RememberViewFlip(bool flipped);
void S_SoundInfo_f();
void S_Restart_f();

// Advances the clock and paints what the device will need next.
void S_PaintAndSubmit();

// The device back end.
bool SndSys_Init(const snd_format_t& wanted, snd_format_t& suggested);
void SndSys_Shutdown();
uint32_t SndSys_GetSoundTime();
bool SndSys_DeviceIsExact();
// What the device's callback plays into a block: the frames painted into the ring first, then, while the callback
// mixes, the mixer's next frames. On the device's thread, with the device lock held.
void SndSys_Callback(std::span<uint8_t> block);
