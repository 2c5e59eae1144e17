// The sound card: one device that pulls sample frames from a callback on a thread of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

struct snd_format_t {
    unsigned speed = 0;    // Hz
    uint16_t width = 0;    // bytes a sample: 1 is unsigned, 2 is signed in the machine's byte order
    uint16_t channels = 0; // interleaved

    constexpr unsigned frame_size() const { return unsigned(width) * channels; }
    friend constexpr bool operator==(const snd_format_t&, const snd_format_t&) = default;
};

// Runs on the audio thread with the device lock held. The buffer is a whole number of frames (about 40 ms), aligned
// for its samples, and arrives filled with silence.
using audio_fill_t = void (*)(std::span<uint8_t> buffer);

struct audio_open_result_t {
    bool opened = false;
    std::optional<snd_format_t> suggested; // after a failure: the rate and channel count that the device would take
};

// Opens the device, paused, in exactly this format or not at all.
audio_open_result_t AudioDevice_Open(const snd_format_t& format, audio_fill_t fill);
// The callback runs from now on.
void AudioDevice_Start();
// Waits for a running callback, so the lock must not be held. Harmless when the device is closed.
void AudioDevice_Close();

// Keeps the callback from running. Recursive, and harmless when the device is closed. Counted among the locks that a
// thread which ends the program lets go of (Thread_ReleaseHeldLocks), since the close waits for the callback.
class audio_device_lock_t {
public:
    audio_device_lock_t();
    ~audio_device_lock_t();
    audio_device_lock_t(const audio_device_lock_t&) = delete;
    audio_device_lock_t& operator=(const audio_device_lock_t&) = delete;

private:
    static void release(void* lock);

    uint32_t locked_device;
};
