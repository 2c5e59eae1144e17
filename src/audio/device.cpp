// The device back end: the platform's audio device, fed from the ring or by the mixer itself.
#include "audio/channels.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "core/console.h"
#include "core/memory.h"

#include <cstring>

namespace {

bool snd_device_exact;                      // opened with exactly the wanted format
std::atomic<uint32_t> snd_device_frames{0}; // played since the device opened

// Copies what has been painted, wrapping round the ring's end. Returns the frames copied.
uint32_t CopyFromRing(snd_ringbuffer_t& ring, std::span<uint8_t> block)
{
    const size_t frame_size = ring.format.frame_size();
    const uint32_t count = std::min(ring.end - ring.start, static_cast<uint32_t>(block.size() / frame_size));
    for (uint32_t copied = 0; copied < count;) {
        const uint32_t run = ring.run(ring.start, count - copied);
        std::memcpy(block.data() + size_t(copied) * frame_size,
                    ring.ring + size_t(ring.start % ring.capacity) * frame_size, size_t(run) * frame_size);
        copied += run;
        ring.start += run;
    }
    return count;
}

} // namespace

void SndSys_Callback(std::span<uint8_t> block)
{
    snd_ringbuffer_t* ring = snd_renderbuffer;
    if (!ring)
        return;
    const size_t frame_size = ring->format.frame_size();
    const uint32_t frames = static_cast<uint32_t>(block.size() / frame_size);
    // The channels have already moved past what the main thread painted, so that plays first, also once the mixing is
    // back here; the rest of the block stays silent unless it is mixed.
    const uint32_t copied = CopyFromRing(*ring, block);
    if (snd_mix_in_callback) {
        S_MixToBuffer(block.data() + size_t(copied) * frame_size, frames - copied, mix_caller_t::device_callback);
        if (snd_block_depth > 0)
            std::memset(block.data(), Snd_SilenceByte(ring->format), block.size());
    } else if (copied < frames && snd_report_missing)
        Con_DevPrintf("SDL sound: %u sample frames missing\n", frames - copied);
    snd_device_frames += frames;
}

bool SndSys_Init(const snd_format_t& wanted, snd_format_t& suggested)
{
    snd_device_exact = false;
    Con_DevPrint("SndSys_Init: using the SDL module\n");
    {
        const lock_guard_t output(snd_output_mutex);
        const audio_open_result_t result = AudioDevice_Open(wanted, SndSys_Callback);
        if (!result.opened) {
            if (result.suggested)
                suggested = *result.suggested;
            return false;
        }
        const audio_device_lock_t lock;
        snd_renderbuffer = Snd_CreateRingBuffer(wanted, 0, nullptr);
        snd_device_frames = 0;
    }
    snd_device_exact = true;
    if (snd_channellayout.integer == 0)
        Cvar_Correct(snd_channellayout, "1");
    AudioDevice_Start();
    return true;
}

void SndSys_Shutdown()
{
    // Once the device is closed its lock guards nothing, and the ring goes after it.
    const lock_guard_t output(snd_output_mutex);
    AudioDevice_Close();
    Snd_FreeRingBuffer(snd_renderbuffer);
    snd_device_exact = false;
}

uint32_t SndSys_GetSoundTime()
{
    return snd_device_frames;
}

bool SndSys_DeviceIsExact()
{
    return snd_device_exact;
}
