// Sound buffers at the output rate: the data of cached sounds and the decoded stretch of a streamed one.
#pragma once

#include "audio/sfx.h"

#include <span>

// Sounds longer than this are refused; it keeps every frame count in 32 bits.
inline constexpr uint64_t MAX_SOUND_FRAMES = 1u << 28;
// Sounds decoded whole at a lower rate (Hz) are refused: below any real recording's, and it keeps what a cached sound
// takes at the output rate within a hundred times its samples.
inline constexpr unsigned MIN_SOUND_RATE = 1000;

// The frames converted to `target_speed`; null, with a message when the sound is too long or its rate too low, when
// they cannot be.
snd_buffer_t* Snd_CreateSndBuffer(std::span<const uint8_t> samples, uint32_t frames, const snd_format_t& format,
                                  unsigned target_speed);
// Converts 8-bit samples to signed and resamples to the buffer's speed. False, with a message, when the format does
// not match, the buffer lacks room or the rate is too high to resample.
bool AppendToSndBuffer(snd_buffer_t& buffer, std::span<const uint8_t> samples, uint32_t frames,
                       const snd_format_t& format);
void Snd_FreeSndBuffer(snd_buffer_t* buffer);

// Whether sounds of this rate and channel count can be resampled; a message when not.
bool Snd_CanResample(const snd_format_t& format);
// Input frames from frame `first` of a sound on.
struct snd_input_t {
    std::span<const uint8_t> samples;
    uint64_t first = 0;
    uint64_t frames = 0;
};
// Output frames `first` .. `first + count - 1` of the sound converted to `speed` Hz, whose output frame 0 lies on its
// input frame 0. A frame between two input frames interpolates them; one on or past the last frame given repeats it.
void Snd_ResampleFrames(uint8_t* output, uint64_t first, uint32_t count, const snd_input_t& input,
                        const snd_format_t& format, unsigned speed);

// How many frames `frames` at `from` Hz make at `to` Hz, truncated.
inline uint64_t Snd_ConvertedFrames(uint64_t frames, unsigned from, unsigned to)
{
    return from ? static_cast<uint64_t>(static_cast<double>(frames) * to / from) : 0;
}

// The fetcher of sounds decoded whole at load; their fetcher_state is their snd_buffer_t.
extern const snd_fetcher_t cached_fetcher;
// Makes `buffer` the sound's data.
void Snd_AttachCachedBuffer(sfx_t& sfx, snd_buffer_t* buffer);
