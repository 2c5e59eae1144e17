/*
 * Plays sound through one SDL device, whose callback clears each buffer to silence and passes it
 * to the fill function given at opening. Opening leaves the device paused, so the fill function is
 * first called after AudioDevice_Start. The lock objects hold the callback off while other threads
 * touch what it reads.
 */
#include "platform/audio_device.h"

#include "core/console.h"
#include "core/numeric.h"
#include "core/thread.h"

#include <SDL.h>

namespace {

constexpr unsigned CALLBACKS_PER_SECOND = 25;

SDL_AudioDeviceID device; // 0 while closed
audio_fill_t fill_buffer;
uint8_t silence;

void SDLCALL OnBufferNeeded(void*, uint8_t* buffer, int size)
{
    SDL_memset(buffer, silence, size);
    fill_buffer({buffer, size_t(size)});
}

SDL_AudioSpec DescribeFormat(const snd_format_t& format)
{
    SDL_AudioSpec wanted = {};
    wanted.freq = format.speed;
    wanted.format = format.width == 1 ? AUDIO_U8 : AUDIO_S16SYS;
    wanted.channels = format.channels;
    // Rounds the division up, then takes the next power of two: 44100 Hz gives 1764 frames and so
    // 2048, about 46 ms.
    wanted.samples = Math_CeilPowerOf2((format.speed + CALLBACKS_PER_SECOND - 1) / CALLBACKS_PER_SECOND);
    wanted.callback = OnBufferNeeded;
    return wanted;
}

void PrintFormat(const char* title, const SDL_AudioSpec& format)
{
    Con_Printf("%s:\n\tChannels  : %i\n\tFormat    : 0x%X\n\tFrequency : %i\n\tSamples   : %i\n", title,
               format.channels, format.format, format.freq, format.samples);
}

} // namespace

audio_open_result_t AudioDevice_Open(const snd_format_t& format, audio_fill_t fill)
{
    // Closing first also waits for the old callback, so fill_buffer and silence are not replaced
    // while it uses them.
    AudioDevice_Close();
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) < 0) {
        Con_Print("Initializing the SDL Audio subsystem failed!\n");
        return {};
    }

    // Whatever samples the hardware takes, SDL converts ours to them.
    const SDL_AudioSpec wanted = DescribeFormat(format);
    SDL_AudioSpec obtained;
    PrintFormat("Wanted audio Specification", wanted);
    device = SDL_OpenAudioDevice(nullptr, false, &wanted, &obtained,
                                 SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!device) {
        Con_Printf("Failed to open the audio device! (%s)\n", SDL_GetError());
        return {};
    }
    PrintFormat("Obtained audio specification", obtained);

    // SDL was allowed to change only the rate and the channel count, so the width is still the one
    // asked for.
    const snd_format_t offered{unsigned(obtained.freq), format.width, obtained.channels};
    if (offered != format) {
        AudioDevice_Close();
        return {.suggested = offered};
    }
    // Set while the device is paused, before a callback can need them.
    fill_buffer = fill;
    silence = obtained.silence;
    return {.opened = true};
}

void AudioDevice_Start()
{
    SDL_PauseAudioDevice(device, false);
}

// The number stays until the callback has ended, since that may take the lock.
void AudioDevice_Close()
{
    if (device)
        SDL_CloseAudioDevice(device);
    device = 0;
}

// Remembers the device it locked, so that the same one is unlocked whatever the global holds by
// then.
audio_device_lock_t::audio_device_lock_t() : locked_device(device)
{
    if (locked_device) {
        SDL_LockAudioDevice(locked_device);
        held_locks.add(this, release);
    }
}

audio_device_lock_t::~audio_device_lock_t()
{
    if (locked_device) {
        // Taken off the list before unlocking, the reverse of the constructor, so that a listed
        // lock is one really held.
        held_locks.remove(this);
        SDL_UnlockAudioDevice(locked_device);
    }
}

void audio_device_lock_t::release(void* lock)
{
    SDL_UnlockAudioDevice(static_cast<audio_device_lock_t*>(lock)->locked_device);
}
