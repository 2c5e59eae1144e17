// Sound buffers at the output rate: the data of cached sounds and the decoded stretch of a streamed one.
#pragma once

#include "audio/sfx.h"

#include <span>

// Sounds longer than this are refused; it keeps every frame count in 32 bits.
inline constexpr uint64_t MAX_SOUND_FRAMES = 1u << 28;

// The frames converted to `target_speed`; null when they cannot be.
snd_buffer_t* Snd_CreateSndBuffer(std::span<const uint8_t> samples, uint32_t frames, const snd_format_t& format,
                                  unsigned target_speed);
// Converts 8-bit samples to signed and resamples to the buffer's speed. False, with a message, when the format does
// not match, the buffer lacks room or the rate is too high to resample.
bool AppendToSndBuffer(snd_buffer_t& buffer, std::span<const uint8_t> samples, uint32_t frames,
                       const snd_format_t& format);
void Snd_FreeSndBuffer(snd_buffer_t* buffer);

// How many frames `frames` at `from` Hz make at `to` Hz, truncated.
inline uint64_t Snd_ConvertedFrames(uint64_t frames, unsigned from, unsigned to)
{
    return from ? static_cast<uint64_t>(static_cast<double>(frames) * to / from) : 0;
}

// The fetcher of sounds decoded whole at load; their fetcher_state is their snd_buffer_t.
extern const snd_fetcher_t cached_fetcher;
// Makes `buffer` the sound's data.
void Snd_AttachCachedBuffer(sfx_t& sfx, snd_buffer_t* buffer);
