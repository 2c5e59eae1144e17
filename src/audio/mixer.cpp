#include "audio/mixer.h"

#include "audio/channels.h"
#include "audio/output.h"
#include "core/console.h"
#include "core/numeric.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t PAINT_FRAMES = 2048;
constexpr int64_t MAX_VOLUME = 65536;

// A run of frames for each speaker, so that a channel is painted onto one speaker along a plain array, in a loop the
// compiler can widen to several frames at a time.
using paint_run_t = std::array<int32_t, PAINT_FRAMES>;
std::array<paint_run_t, MAX_SPEAKERS> snd_paint_buffer;
capture_frame_t capture_buffer[PAINT_FRAMES];

using volumes_t = std::array<int64_t, MAX_SPEAKERS>;

template <unsigned Width>
int32_t Read(const uint8_t* samples, size_t index)
{
    if constexpr (Width == 1)
        return static_cast<int8_t>(samples[index]);
    int16_t value;
    std::memcpy(&value, samples + index * 2, 2);
    return value;
}

// One speaker from every `Stride`th sample from `first` on. A sample of 16 bits times a volume of at most 65536 fits
// 32 bits, so the loop needs no wider products.
template <unsigned Width, unsigned Stride, typename Volume>
void PaintSpeaker(int32_t* out, const uint8_t* samples, size_t first, uint32_t count, Volume volume)
{
    constexpr int shift = Width == 1 ? 8 : 16;
    for (uint32_t f = 0; f < count; f++)
        out[f] += (Read<Width>(samples, first + size_t(f) * Stride) * volume) >> shift;
}

// The same product either way. Below 32768 the volume is held in 16 bits like the sample, and products of two 16-bit
// numbers are cheaper to make, several at a time, than those of a 32-bit one.
template <unsigned Width, unsigned Stride>
void PaintSpeaker(int32_t* out, const uint8_t* samples, size_t first, uint32_t count, int64_t volume)
{
    if (volume <= INT16_MAX)
        PaintSpeaker<Width, Stride>(out, samples, first, count, static_cast<int16_t>(volume));
    else
        PaintSpeaker<Width, Stride>(out, samples, first, count, static_cast<int32_t>(volume));
}

// The centre pair of a stereo source hears both sides at half volume. A 16-bit pair added, at full volume, overflows
// 32 bits, so these sums are made in 64.
template <unsigned Width>
void PaintCentre(int32_t* out, const uint8_t* samples, size_t first, uint32_t count, int64_t volume)
{
    constexpr int shift = (Width == 1 ? 8 : 16) + 1;
    for (uint32_t f = 0; f < count; f++) {
        const size_t index = first + size_t(f) * 2;
        const int64_t both = Read<Width>(samples, index) + Read<Width>(samples, index + 1);
        out[f] += static_cast<int32_t>((both * volume) >> shift);
    }
}

enum class stereo_side_t { left, right, both };

// Places in the speaker table's order of the two speakers that stand for neither side.
constexpr int CENTRE_PLACE = 4, LOW_FREQUENCY_PLACE = 5;

// The side of a stereo source that the speaker at position k hears. It goes by the speaker's place in the layout
// table, which the standard order and swapped wiring move along with it: the centre and the low frequencies hear
// both sides wherever they stand, and the speaker wired in place of the left one hears the right side. A single
// speaker hears both, or it would lose the right one.
stereo_side_t StereoSide(unsigned k)
{
    const int place = snd_active_layout.speakers[k].channel_index;
    if (snd_active_layout.channels == 1 || place == CENTRE_PLACE || place == LOW_FREQUENCY_PLACE)
        return stereo_side_t::both;
    return place % 2 ? stereo_side_t::right : stereo_side_t::left;
}

// Adds `count` frames of a source at `first` to the paint buffer from frame `to` on. A speaker whose volume is 0
// would gain nothing, so it is left alone.
template <unsigned Width>
void PaintSource(const uint8_t* samples, unsigned source_channels, uint32_t first, uint32_t count, const volumes_t& v,
                 uint32_t to)
{
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        if (v[k] == 0)
            continue;
        int32_t* out = snd_paint_buffer[k].data() + to;
        if (source_channels == 1)
            PaintSpeaker<Width, 1>(out, samples, first, count, v[k]);
        else if (const stereo_side_t side = StereoSide(k); side == stereo_side_t::both)
            PaintCentre<Width>(out, samples, size_t(first) * 2, count, v[k]);
        else
            PaintSpeaker<Width, 2>(out, samples, size_t(first) * 2 + (side == stereo_side_t::right), count, v[k]);
    }
}

void PaintSource(const snd_buffer_t& buffer, uint32_t first, uint32_t count, const volumes_t& v, uint32_t to)
{
    const unsigned source_channels = buffer.format.channels;
    if (source_channels != 1 && source_channels != 2)
        return;
    if (buffer.format.width == 1)
        PaintSource<1>(buffer.samples(), source_channels, first, count, v, to);
    else if (buffer.format.width == 2)
        PaintSource<2>(buffer.samples(), source_channels, first, count, v, to);
}

bool ChannelVolumes(const snd_channel_t& channel, volumes_t& v)
{
    // Held within what any speaker volume can use, so that the products below stay within 64 bits.
    const int64_t master = (channel.flags & CHANFLAG_FULL_VOLUME)
                               ? 256
                               : Clamp(SaturateToInt<int64_t>(snd_mix_volume.load() * 256), -MAX_VOLUME, MAX_VOLUME);
    bool any = false;
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        v[k] = std::clamp<int64_t>(channel.speaker_volume[k] * master, 0, MAX_VOLUME);
        any |= v[k] != 0;
    }
    return any;
}

// One stretch of the channel's sound, without a loop point inside. Returns the frames it stands for: fewer than
// `count` when the fetch found the sound's end inside the stretch (a module learns its length only when its song
// ends), so that what follows the end comes from the loop instead of the silence past it.
uint32_t PaintStretch(snd_channel_t& channel, uint32_t count, uint32_t to)
{
    volumes_t v;
    if (!ChannelVolumes(channel, v))
        return count;
    sfx_t& sfx = *channel.sound;
    const uint32_t position = static_cast<uint32_t>(channel.position);
    uint32_t start = position;
    const snd_buffer_t* buffer = sfx.fetcher_ops->get_buffer(sfx.fetcher_state, &channel.stream_state, start, count);
    if (!buffer) {
        Con_DevPrintf("SND_PaintChannel: ERROR: can't get sound buffer from sfx \"%s\"\n", sfx.name.c_str());
        return count;
    }
    count = std::min(count, sfx.length > position ? sfx.length - position : 0);
    const uint32_t first = position - start;
    if (first <= buffer->frames)
        PaintSource(*buffer, first, std::min(count, buffer->frames - first), v, to);
    return count;
}

// Returns false when the channel has ended and was stopped.
bool MixChannel(int index, uint32_t frames)
{
    snd_channel_t& channel = channels[index];
    sfx_t& sfx = *channel.sound;
    uint32_t done = 0;
    if (channel.position < 0) {
        const uint32_t delay = std::min(static_cast<uint32_t>(-int64_t(channel.position)), frames);
        channel.position += static_cast<int>(delay);
        done = delay;
    }
    while (done < frames) {
        const int64_t left = int64_t(sfx.length) - channel.position;
        const uint32_t count = left >= 0 ? static_cast<uint32_t>(std::min<int64_t>(left, frames - done)) : 0;
        if (count) {
            const uint32_t painted = PaintStretch(channel, count, done);
            channel.position += static_cast<int>(painted);
            done += painted;
        }
        if (uint32_t(channel.position) >= sfx.length) {
            if (sfx.loop_start < sfx.length)
                channel.position = static_cast<int>(sfx.loop_start);
            else if ((channel.flags & CHANFLAG_FORCE_LOOP) && sfx.length > 0)
                channel.position = 0;
            else {
                S_StopChannel(index, false);
                return false;
            }
        }
    }
    return true;
}

void MixChannels(uint32_t frames)
{
    for (int i = 0; i < total_channels; i++) {
        snd_channel_t& channel = channels[i];
        if (!channel.sound || (channel.flags & CHANFLAG_PAUSED) || !channel.sound->fetcher_ops)
            continue;
        MixChannel(i, frames);
    }
}

void FeedCapture(uint32_t frames, mix_caller_t caller)
{
    if (caller == mix_caller_t::device_callback || snd_mix_in_callback || !audio_hooks.capture_state().active)
        return;
    for (uint32_t f = 0; f < frames; f++) {
        capture_buffer[f] = {};
        for (unsigned k = 0; k < snd_active_layout.channels && k < MAX_SPEAKERS; k++)
            capture_buffer[f][snd_active_layout.speakers[k].channel_index] = snd_paint_buffer[k][f];
    }
    audio_hooks.capture_block(std::span(capture_buffer, frames));
}

template <typename T>
T Limit(int32_t value, int32_t low, int32_t high)
{
    return static_cast<T>(std::clamp(value, low, high));
}

// Output sample `at` from a value on a 16-bit scale.
template <unsigned Width>
void Store(uint8_t* destination, size_t at, int32_t value)
{
    if constexpr (Width == 2) {
        const int16_t sample = Limit<int16_t>(value, -32768, 32767);
        std::memcpy(destination + at * 2, &sample, 2);
    } else
        destination[at] = Limit<uint8_t>((value >> 8) + 128, 0, 255);
}

// Mono output carries half of the first two speakers; otherwise output channel k is speaker k.
template <unsigned Width>
void Convert(uint8_t* destination, uint32_t frames, unsigned count)
{
    if (count == 1) {
        for (uint32_t f = 0; f < frames; f++)
            Store<Width>(destination, f, (snd_paint_buffer[0][f] + snd_paint_buffer[1][f]) >> 1);
        return;
    }
    for (unsigned k = 0; k < count; k++) {
        const int32_t* speaker = snd_paint_buffer[k].data();
        for (uint32_t f = 0; f < frames; f++)
            Store<Width>(destination, size_t(f) * count + k, speaker[f]);
    }
}

void Convert(uint8_t* destination, uint32_t frames, const snd_format_t& format)
{
    const unsigned count = format.channels;
    if (count != 1 && count != 2 && count != 4 && count != 6 && count != 8)
        return; // no layout for these
    if (format.width == 2)
        Convert<2>(destination, frames, count);
    else
        Convert<1>(destination, frames, count);
}

} // namespace

void S_CaptureSilence(uint32_t frames)
{
    if (snd_mix_in_callback || !audio_hooks.capture_state().active)
        return;
    std::fill(std::begin(capture_buffer), std::end(capture_buffer), capture_frame_t{});
    while (frames > 0) {
        const uint32_t n = std::min(frames, PAINT_FRAMES);
        audio_hooks.capture_block(std::span(capture_buffer, n));
        frames -= n;
    }
}

void S_MixToBuffer(uint8_t* destination, uint32_t frames, mix_caller_t caller)
{
    const snd_format_t format = snd_renderbuffer->format;
    while (frames > 0) {
        const uint32_t n = std::min(frames, PAINT_FRAMES);
        for (paint_run_t& run : snd_paint_buffer)
            std::fill_n(run.begin(), n, 0);
        MixChannels(n);
        FeedCapture(n, caller);
        Convert(destination, n, format);
        if (snd_mix_silent)
            std::memset(destination, Snd_SilenceByte(format), size_t(n) * format.frame_size());
        destination += size_t(n) * format.frame_size();
        frames -= n;
    }
}
