/*
 * Converts sound frames to the output rate and keeps them in one heap block, a snd_buffer_t header
 * with its samples behind it. Creating a buffer works out the converted length, allocates that
 * capacity and appends the input, which is copied when the rates agree and linearly interpolated
 * when they differ. Input of 8 bits is unsigned while the stored samples are signed, so both paths
 * shift it by 128. Once attached to a sound, the buffer belongs to it: the functions in
 * cached_fetcher find it through fetcher_state, and one of them frees it.
 */
#include "audio/buffer.h"

#include "core/console.h"
#include "core/memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int FRACTION_BITS = 14;
// A position of 1.25 input frames is held as 20480: 1 above the point and 4096 of 16384 below it.
constexpr int64_t FRACTION_ONE = 1 << FRACTION_BITS;
// Input rate times channels above which resampling is refused.
constexpr uint64_t MAX_RESAMPLED_RATE = 262144;

bool IsPlayableFormat(const snd_format_t& format)
{
    return format.speed > 0 && (format.width == 1 || format.width == 2) &&
           (format.channels == 1 || format.channels == 2);
}

// Gives the sample in the input's own range, 0 to 255 for 8 bits and signed for 16. The index
// counts samples, not frames or bytes, and the caller must keep it within the span.
int Sample(std::span<const uint8_t> input, size_t index, unsigned width)
{
    if (width == 1)
        return input[index];
    int16_t value;
    // The bytes need not lie on a 2-byte boundary, which reading through an int16_t pointer would
    // require.
    std::memcpy(&value, input.data() + index * 2, 2);
    return value;
}

void Store(uint8_t* output, size_t index, unsigned width, int value)
{
    if (width == 1) {
        // The shift to signed comes after interpolation: 0 becomes -128, 128 becomes 0 and 255
        // becomes 127.
        output[index] = static_cast<uint8_t>(value - 128);
        return;
    }
    const int16_t sample = static_cast<int16_t>(value);
    std::memcpy(output + index * 2, &sample, 2);
}

void CopySameRate(uint8_t* output, std::span<const uint8_t> input, size_t samples, unsigned width)
{
    if (width == 2) {
        // A sound of no frames may have no data at all: copy_n, unlike memcpy, is given a null pointer safely.
        std::copy_n(input.data(), samples * 2, output);
        return;
    }
    for (size_t i = 0; i < samples; i++)
        output[i] = static_cast<uint8_t>(input[i] - 128); // unsigned to signed
}

// Where output frame n lies in the input, in input frames with FRACTION_BITS below the point:
// (n * input rate << FRACTION_BITS) / output rate, rounded down. Each frame's place is that exact quotient of its own
// number, so that no rounding of a step adds up; it is kept as a quotient and a remainder, stepped a frame at a time
// without a division. Past what 64 bits hold, the product wraps as it always did, and each frame is divided afresh.
class resample_clock_t {
public:
    // The output rate must not be zero. An input rate of zero is allowed: exact_frames then skips
    // its division, and the position stays 0.
    resample_clock_t(uint64_t frame, uint64_t from, uint64_t to)
        : frame(frame), from(from), to(to), exact_frames(from ? EXACT_PRODUCT / from : UINT64_MAX),
          step((from << FRACTION_BITS) / to), step_rest((from << FRACTION_BITS) % to),
          quotient((frame * from << FRACTION_BITS) / to), rest((frame * from << FRACTION_BITS) % to)
    {
    }

    uint64_t position() const { return quotient; }

    void advance()
    {
        frame++;
        // From here on the quotient alone is kept up. The remainder goes stale, but it is not read
        // again, because the frame number only grows.
        if (frame >= exact_frames) {
            quotient = (frame * from << FRACTION_BITS) / to;
            return;
        }
        quotient += step;
        rest += step_rest;
        // Both remainders are below the output rate, so one subtraction is enough. From 22050 to
        // 48000 Hz, step is 7526 and step_rest 19200; at frame 3 rest reaches 57600, drops to 9600
        // and carries one, which gives 22579, the floor of 22579.2.
        if (rest >= to) {
            rest -= to;
            quotient++;
        }
    }

private:
    // A frame number times the input rate below this keeps the shifted product within 64 bits.
    static constexpr uint64_t EXACT_PRODUCT = uint64_t(1) << (64 - FRACTION_BITS);

    uint64_t frame;
    const uint64_t from, to, exact_frames, step, step_rest;
    uint64_t quotient, rest;
};

// One loop for each sample width and channel count that sounds have (0: the format's own), so that neither is looked at
// again for every sample.
template <unsigned WIDTH, unsigned CHANNELS>
void ResampleFrames(uint8_t* output, uint64_t first, uint32_t count, const snd_input_t& input,
                    const snd_format_t& format, unsigned speed)
{
    const unsigned width = WIDTH ? WIDTH : format.width;
    const unsigned channels = CHANNELS ? CHANNELS : format.channels;
    resample_clock_t clock(first, format.speed, speed);
    for (uint32_t i = 0; i < count; i++, clock.advance()) {
        const uint64_t position = clock.position();
        const uint64_t frame = position >> FRACTION_BITS;
        // A position ahead of the given stretch reads from the stretch's first frame, since the
        // unsigned difference would wrap.
        uint64_t j = frame > input.first ? frame - input.first : 0;
        const int64_t fraction = static_cast<int64_t>(position & (FRACTION_ONE - 1));
        const bool interpolate = j + 1 < input.frames;
        // Reading the last frame's successor would run past the input. The input must hold at
        // least one frame, or frames - 1 wraps.
        if (!interpolate && j >= input.frames)
            j = input.frames - 1;
        for (unsigned c = 0; c < channels; c++) {
            const int a = Sample(input.samples, j * channels + c, width);
            int value = a;
            if (interpolate) {
                const int b = Sample(input.samples, (j + 1) * channels + c, width);
                // With a = 100, b = 200 and a fraction of 4096, this adds 409600 >> 14 = 25 and
                // gives 125. The result stays between a and b, so it fits the sample width.
                value = a + static_cast<int>(((b - a) * fraction) >> FRACTION_BITS);
            }
            Store(output, size_t(i) * channels + c, width, value);
        }
    }
}

} // namespace

bool Snd_CanResample(const snd_format_t& format)
{
    // The product is taken in 64 bits so that it cannot wrap. Mono passes up to 262144 Hz, stereo
    // up to 131072 Hz.
    if (uint64_t(format.speed) * format.channels <= MAX_RESAMPLED_RATE)
        return true;
    Con_Printf("ResampleSfx: sound quality too high for resampling (%uHz, %u channel(s))\n", format.speed,
               unsigned(format.channels));
    return false;
}

void Snd_ResampleFrames(uint8_t* output, uint64_t first, uint32_t count, const snd_input_t& input,
                        const snd_format_t& format, unsigned speed)
{
    const unsigned width = format.width, channels = format.channels;
    if (width == 2 && channels == 2)
        ResampleFrames<2, 2>(output, first, count, input, format, speed);
    else if (width == 2 && channels == 1)
        ResampleFrames<2, 1>(output, first, count, input, format, speed);
    else if (width == 1 && channels == 2)
        ResampleFrames<1, 2>(output, first, count, input, format, speed);
    else if (width == 1 && channels == 1)
        ResampleFrames<1, 1>(output, first, count, input, format, speed);
    else
        ResampleFrames<0, 0>(output, first, count, input, format, speed);
}

snd_buffer_t* Snd_CreateSndBuffer(std::span<const uint8_t> samples, uint32_t frames, const snd_format_t& format,
                                  unsigned target_speed)
{
    // These are refused without a message, unlike the cases below.
    if (!IsPlayableFormat(format) || target_speed == 0)
        return nullptr;
    if (format.speed < MIN_SOUND_RATE) {
        Con_Printf("Snd_CreateSndBuffer: sample rate too low (%u Hz)\n", format.speed);
        return nullptr;
    }
    // The length is checked in 64 bits, before it is narrowed to 32 and used as an allocation
    // size.
    const uint64_t capacity = Snd_ConvertedFrames(frames, format.speed, target_speed);
    if (capacity > MAX_SOUND_FRAMES) {
        Con_Printf("Snd_CreateSndBuffer: sound too long (%llu sample frames)\n",
                   static_cast<unsigned long long>(capacity));
        return nullptr;
    }
    void* block = Mem_Alloc(snd_mempool, sizeof(snd_buffer_t) + capacity * format.frame_size());
    // The buffer starts with no frames, and its capacity comes from the same conversion that the
    // append repeats, so there is exactly enough room.
    auto* buffer = new (block) snd_buffer_t{{target_speed, format.width, format.channels}, 0, uint32_t(capacity)};
    if (!AppendToSndBuffer(*buffer, samples, frames, format)) {
        Mem_Free(block);
        return nullptr;
    }
    return buffer;
}

bool AppendToSndBuffer(snd_buffer_t& buffer, std::span<const uint8_t> samples, uint32_t frames,
                       const snd_format_t& format)
{
    if (format.width != buffer.format.width || format.channels != buffer.format.channels || !format.speed) {
        Con_Print("AppendToSndBuffer: incompatible sound formats!\n");
        return false;
    }
    const uint64_t out = Snd_ConvertedFrames(frames, format.speed, buffer.format.speed);
    // The frames held never exceed the capacity, so the difference cannot wrap.
    if (out > buffer.capacity - buffer.frames) {
        Con_Print("AppendToSndBuffer: sound buffer too short!\n");
        return false;
    }
    const size_t needed = size_t(frames) * format.frame_size();
    if (samples.size() < needed) {
        Con_Print("AppendToSndBuffer: fewer samples than frames!\n");
        return false;
    }
    // New frames go behind those already held. The count is raised last, so a refusal leaves the
    // buffer's contents as they were.
    uint8_t* output = buffer.samples() + size_t(buffer.frames) * buffer.format.frame_size();
    if (format.speed == buffer.format.speed)
        CopySameRate(output, samples, size_t(frames) * format.channels, format.width);
    else if (!Snd_CanResample(format))
        return false;
    else if (out > 0)
        Snd_ResampleFrames(output, 0, static_cast<uint32_t>(out), {samples, 0, frames}, format, buffer.format.speed);
    buffer.frames += static_cast<uint32_t>(out);
    return true;
}

void Snd_FreeSndBuffer(snd_buffer_t* buffer)
{
    if (buffer)
        Mem_Free(buffer);
}

namespace {

const snd_buffer_t* CachedGetBuffer(void* sound_state, void**, uint32_t& start, uint32_t)
{
    // The buffer holds the whole sound from frame 0, whatever stretch was asked for.
    start = 0;
    return static_cast<const snd_buffer_t*>(sound_state);
}

void CachedFree(void* sound_state)
{
    Snd_FreeSndBuffer(static_cast<snd_buffer_t*>(sound_state));
}

snd_format_t CachedFormat(const sfx_t& sfx)
{
    return static_cast<const snd_buffer_t*>(sfx.fetcher_state)->format;
}

} // namespace

const snd_fetcher_t cached_fetcher = {CachedGetBuffer, nullptr, CachedFree, CachedFormat};

// Takes over the buffer, which CachedFree later releases through fetcher_state. Data that the
// sound held before is not freed here.
void Snd_AttachCachedBuffer(sfx_t& sfx, snd_buffer_t* buffer)
{
    sfx.fetcher_state = buffer;
    sfx.fetcher_ops = &cached_fetcher;
    sfx.length = buffer->frames;
    // A loop start equal to the length means no loop, so a loop point has to be set after this
    // call.
    sfx.loop_start = sfx.length;
    sfx.memory_size += sizeof(snd_buffer_t) + buffer->capacity * buffer->format.frame_size();
    sfx.flags &= ~SFXFLAG_STREAMED;
}
