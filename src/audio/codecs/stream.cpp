#include "audio/codecs/stream.h"

#include "audio/codecs/codecs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

uint8_t snd_stream_buffer[STREAM_BUFFER_SIZE];

namespace {

void DropBefore(stream_window_t& window, uint32_t start)
{
    snd_buffer_t& buffer = *window.buffer;
    const uint32_t dropped = std::min(start - window.offset, buffer.frames);
    const size_t frame_size = buffer.format.frame_size();
    std::memmove(buffer.samples(), buffer.samples() + size_t(dropped) * frame_size,
                 size_t(buffer.frames - dropped) * frame_size);
    buffer.frames -= dropped;
    window.offset += dropped;
}

void PadWithSilence(snd_buffer_t& buffer, uint32_t frames)
{
    const uint32_t added = std::min(frames, buffer.capacity - buffer.frames);
    const size_t frame_size = buffer.format.frame_size();
    std::memset(buffer.samples() + size_t(buffer.frames) * frame_size, 0, size_t(added) * frame_size);
    buffer.frames += added;
}

// Source frames whose output fits in `room` output frames.
uint32_t SourceFramesFor(uint32_t room, const snd_format_t& source, unsigned speed)
{
    return static_cast<uint32_t>(static_cast<double>(room) * source.speed / speed);
}

// Bytes decoded into `into`, up to its size. Fewer when the decoder has come to the end.
size_t DecodeBytes(stream_window_t& window, std::span<uint8_t> into, stream_decode_t decode)
{
    size_t got = 0;
    while (got < into.size()) {
        const size_t read = decode(into.subspan(got));
        if (read == 0) {
            window.ended = true;
            break;
        }
        got += read;
    }
    return got;
}

// Appends the output frames that the source frames of `input` complete, at a rate other than the window's. The input
// begins with the previous refill's last frame, when there was one. Each output frame interpolates between its two
// source frames even when a refill falls between them; at the end of the sound the frames after the last source frame
// repeat it.
void AppendResampled(stream_window_t& window, const snd_input_t& input, const snd_format_t& source)
{
    snd_buffer_t& buffer = *window.buffer;
    const uint64_t speed = buffer.format.speed, known = input.first + input.frames;
    if (input.frames == 0)
        return;
    // Output frame o lies on source frame o × source / speed; it interpolates once the frame after that is known.
    uint64_t end = ((known - 1) * speed + source.speed - 1) / source.speed;
    if (window.ended)
        end = std::max(end, known * speed / source.speed);
    const uint64_t count = std::min<uint64_t>(end > window.output_frames ? end - window.output_frames : 0,
                                              buffer.capacity - buffer.frames);
    const size_t frame_size = source.frame_size();
    Snd_ResampleFrames(buffer.samples() + size_t(buffer.frames) * buffer.format.frame_size(), window.output_frames,
                       uint32_t(count), input, source, buffer.format.speed);
    buffer.frames += uint32_t(count);
    std::memcpy(window.last_frame, input.samples.data() + size_t(input.frames - 1) * frame_size, frame_size);
    window.source_frames = known;
    window.output_frames += count;
    // A second of source is a second of output: taking both off keeps the numbers small on an endless stream.
    const uint64_t seconds = std::min(window.source_frames / source.speed, window.output_frames / speed);
    window.source_frames -= seconds * source.speed;
    window.output_frames -= seconds * speed;
}

// Decodes up to `chunk` source frames, as many as still fit, behind the window's frames. False when not one fits, or
// when what was decoded cannot be taken in.
bool DecodeChunk(stream_window_t& window, const snd_format_t& source, uint32_t chunk, stream_decode_t decode)
{
    snd_buffer_t& buffer = *window.buffer;
    const size_t source_frame = source.frame_size();
    const bool resampled = source.speed != buffer.format.speed;
    // Resampled, the stream buffer starts with the last frame of the refill before, and this refill may also complete
    // the output frame that waited for it.
    const size_t carried = resampled && window.source_frames > 0 ? source_frame : 0;
    const uint32_t free_frames = buffer.capacity - buffer.frames, spare = resampled ? 1 : 0;
    const uint32_t room = free_frames > spare ? SourceFramesFor(free_frames - spare, source, buffer.format.speed) : 0;
    const size_t wanted = std::min<size_t>(size_t(std::min(chunk, room)) * source_frame, STREAM_BUFFER_SIZE - carried);
    if (wanted < source_frame || (resampled && !Snd_CanResample(source)))
        return false;
    std::memcpy(snd_stream_buffer, window.last_frame, carried);
    const size_t got = DecodeBytes(window, std::span(snd_stream_buffer + carried, wanted), decode);
    window.last_wanted = wanted;
    window.last_read = got;
    const uint32_t frames = static_cast<uint32_t>(got / source_frame);
    if (resampled) {
        const uint64_t first = window.source_frames - (carried ? 1 : 0);
        AppendResampled(window, {std::span(snd_stream_buffer, carried + got), first, frames + (carried ? 1u : 0u)},
                        source);
    } else if (!AppendToSndBuffer(buffer, std::span(snd_stream_buffer, got), frames, source))
        return false;
    if (window.ended)
        window.end_frame = window.offset + buffer.frames;
    return true;
}

} // namespace

void Stream_Restart(stream_window_t& window, uint32_t offset)
{
    window.buffer->frames = 0;
    window.ended = false;
    window.offset = offset;
    window.source_frames = window.output_frames = 0;
}

uint32_t Stream_WindowFrames()
{
    return static_cast<uint32_t>(std::ceil(S_GetSoundRate() * 0.3));
}

bool Stream_Fill(stream_window_t& window, uint32_t start, uint32_t count, const snd_format_t& source, uint32_t chunk,
                 stream_decode_t decode)
{
    snd_buffer_t& buffer = *window.buffer;
    if (count > buffer.capacity)
        return false;
    for (;;) {
        DropBefore(window, start);
        if (window.offset == start && buffer.frames >= count)
            return true;
        if (!window.ended) {
            if (!DecodeChunk(window, source, chunk, decode))
                return false;
        } else if (window.offset == start) {
            PadWithSilence(buffer, count - buffer.frames);
        } else {
            window.offset = start; // the sound ended before the start: all silence
        }
    }
}
