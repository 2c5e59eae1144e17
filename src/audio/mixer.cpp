#include "audio/mixer.h"

#include "audio/channels.h"
#include "audio/output.h"
#include "core/console.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t PAINT_FRAMES = 2048;
constexpr int64_t MAX_VOLUME = 65536;

using paint_frame_t = std::array<int32_t, MAX_SPEAKERS>;
paint_frame_t snd_paint_buffer[PAINT_FRAMES];
capture_frame_t capture_buffer[PAINT_FRAMES];

using volumes_t = std::array<int64_t, MAX_SPEAKERS>;

int32_t Read(const uint8_t* samples, size_t index, unsigned width)
{
    if (width == 1)
        return static_cast<int8_t>(samples[index]);
    int16_t value;
    std::memcpy(&value, samples + index * 2, 2);
    return value;
}

// A speaker pair whose two volumes are 0 is left alone.
bool PairAudible(const volumes_t& v, unsigned pair)
{
    return v[pair * 2] != 0 || v[pair * 2 + 1] != 0;
}

// The speakers up to the last audible pair; the volumes of the rest are 0, so they would gain nothing.
unsigned SpeakersInUse(const volumes_t& v)
{
    for (unsigned pair = MAX_SPEAKERS / 2; pair > 0; pair--)
        if (PairAudible(v, pair - 1))
            return pair * 2;
    return 0;
}

// A mono source: a 16-bit sample times a volume of at most 65536 fits 32 bits, so the loop needs no wider sums.
template <unsigned Width, unsigned Speakers>
void PaintMono(const uint8_t* samples, uint32_t first, uint32_t count, const volumes_t& v, uint32_t to)
{
    constexpr int shift = Width == 1 ? 8 : 16;
    int32_t volume[Speakers];
    for (unsigned k = 0; k < Speakers; k++)
        volume[k] = static_cast<int32_t>(v[k]);
    for (uint32_t f = 0; f < count; f++) {
        paint_frame_t& out = snd_paint_buffer[to + f];
        const int32_t s = Read(samples, first + f, Width);
        for (unsigned k = 0; k < Speakers; k++)
            out[k] += (s * volume[k]) >> shift;
    }
}

// A stereo source. Sums are made in 64 bits: a 16-bit pair added for the centre, at full volume, overflows 32.
template <unsigned Width>
void PaintStereo(const uint8_t* samples, uint32_t first, uint32_t count, const volumes_t& v, uint32_t to,
                 unsigned speakers)
{
    constexpr int shift = Width == 1 ? 8 : 16;
    for (uint32_t f = 0; f < count; f++) {
        paint_frame_t& out = snd_paint_buffer[to + f];
        const size_t index = size_t(first + f) * 2;
        const int64_t left = Read(samples, index, Width), right = Read(samples, index + 1, Width);
        const int64_t both = left + right;
        const int64_t sources[MAX_SPEAKERS] = {left, right, left, right, both, both, left, right};
        for (unsigned k = 0; k < speakers; k++)
            out[k] += static_cast<int32_t>((sources[k] * v[k]) >> (k / 2 == 2 ? shift + 1 : shift));
    }
}

template <unsigned Width>
void PaintMonoTo(unsigned speakers, const uint8_t* samples, uint32_t first, uint32_t count, const volumes_t& v,
                 uint32_t to)
{
    static_assert(MAX_SPEAKERS == 8);
    switch (speakers) {
    case 2: return PaintMono<Width, 2>(samples, first, count, v, to);
    case 4: return PaintMono<Width, 4>(samples, first, count, v, to);
    case 6: return PaintMono<Width, 6>(samples, first, count, v, to);
    case 8: return PaintMono<Width, 8>(samples, first, count, v, to);
    }
}

// Adds `count` frames of a source at `first` to the paint buffer from frame `to` on.
void PaintSource(const snd_buffer_t& buffer, uint32_t first, uint32_t count, const volumes_t& v, uint32_t to)
{
    const uint8_t* samples = buffer.samples();
    const unsigned width = buffer.format.width, source_channels = buffer.format.channels;
    const unsigned speakers = SpeakersInUse(v);
    if (width == 1 && source_channels == 1)
        PaintMonoTo<1>(speakers, samples, first, count, v, to);
    else if (width == 1 && source_channels == 2)
        PaintStereo<1>(samples, first, count, v, to, speakers);
    else if (width == 2 && source_channels == 1)
        PaintMonoTo<2>(speakers, samples, first, count, v, to);
    else if (width == 2 && source_channels == 2)
        PaintStereo<2>(samples, first, count, v, to, speakers);
}

bool ChannelVolumes(const snd_channel_t& channel, volumes_t& v)
{
    const int64_t master =
        (channel.flags & CHANFLAG_FULL_VOLUME) ? 256 : static_cast<int64_t>(snd_mix_volume.load() * 256);
    bool any = false;
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        v[k] = std::clamp<int64_t>(channel.speaker_volume[k] * master, 0, MAX_VOLUME);
        any |= v[k] != 0;
    }
    return any;
}

// One stretch of the channel's sound, without a loop point inside.
void PaintStretch(snd_channel_t& channel, uint32_t count, uint32_t to)
{
    volumes_t v;
    if (!ChannelVolumes(channel, v))
        return;
    sfx_t& sfx = *channel.sound;
    uint32_t start = static_cast<uint32_t>(channel.position);
    const snd_buffer_t* buffer = sfx.fetcher_ops->get_buffer(sfx.fetcher_state, &channel.stream_state, start, count);
    if (!buffer) {
        Con_DevPrintf("SND_PaintChannel: ERROR: can't get sound buffer from sfx \"%s\"\n", sfx.name.c_str());
        return;
    }
    const uint32_t first = static_cast<uint32_t>(channel.position) - start;
    if (first > buffer->frames)
        return;
    PaintSource(*buffer, first, std::min(count, buffer->frames - first), v, to);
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
            PaintStretch(channel, count, done);
            channel.position += static_cast<int>(count);
            done += count;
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

void FeedCapture(uint32_t frames)
{
    if (snd_mix_in_callback || !audio_hooks.capture_state().active)
        return;
    for (uint32_t f = 0; f < frames; f++) {
        capture_buffer[f] = {};
        for (unsigned k = 0; k < snd_active_layout.channels && k < MAX_SPEAKERS; k++)
            capture_buffer[f][snd_active_layout.speakers[k].channel_index] = snd_paint_buffer[f][k];
    }
    audio_hooks.capture_block(std::span(capture_buffer, frames));
}

template <typename T>
T Limit(int32_t value, int32_t low, int32_t high)
{
    return static_cast<T>(std::clamp(value, low, high));
}

void Convert(uint8_t* destination, uint32_t frames, const snd_format_t& format)
{
    const unsigned count = format.channels;
    if (count != 1 && count != 2 && count != 4 && count != 6 && count != 8)
        return; // no layout for these
    for (uint32_t f = 0; f < frames; f++) {
        const paint_frame_t& p = snd_paint_buffer[f];
        for (unsigned k = 0; k < count; k++) {
            const int32_t value = count == 1 ? (p[0] + p[1]) >> 1 : p[k];
            const size_t at = size_t(f) * count + k;
            if (format.width == 2) {
                const int16_t sample = Limit<int16_t>(value, -32768, 32767);
                std::memcpy(destination + at * 2, &sample, 2);
            } else
                destination[at] = Limit<uint8_t>((value >> 8) + 128, 0, 255);
        }
    }
}

} // namespace

void S_MixToBuffer(uint8_t* destination, uint32_t frames)
{
    const snd_format_t format = snd_renderbuffer->format;
    while (frames > 0) {
        const uint32_t n = std::min(frames, PAINT_FRAMES);
        std::memset(snd_paint_buffer, 0, sizeof(paint_frame_t) * n);
        MixChannels(n);
        FeedCapture(n);
        Convert(destination, n, format);
        if (snd_mix_silent)
            std::memset(destination, Snd_SilenceByte(format), size_t(n) * format.frame_size());
        destination += size_t(n) * format.frame_size();
        frames -= n;
    }
}
