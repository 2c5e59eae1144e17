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

// Bytes decoded into the stream buffer, up to `wanted`. Fewer when the decoder has come to the end.
size_t DecodeBytes(stream_window_t& window, size_t wanted, stream_decode_t decode)
{
    size_t got = 0;
    while (got < wanted) {
        const size_t read = decode(std::span(snd_stream_buffer + got, wanted - got));
        if (read == 0) {
            window.ended = true;
            break;
        }
        got += read;
    }
    return got;
}

// Decodes up to `chunk` source frames, as many as still fit, behind the window's frames. False when not one fits, or
// when what was decoded cannot be taken in.
bool DecodeChunk(stream_window_t& window, const snd_format_t& source, uint32_t chunk, stream_decode_t decode)
{
    snd_buffer_t& buffer = *window.buffer;
    const size_t source_frame = source.frame_size();
    const uint32_t room = SourceFramesFor(buffer.capacity - buffer.frames, source, buffer.format.speed);
    const size_t wanted = std::min<size_t>(size_t(std::min(chunk, room)) * source_frame, STREAM_BUFFER_SIZE);
    if (wanted < source_frame)
        return false;
    const size_t got = DecodeBytes(window, wanted, decode);
    window.last_wanted = wanted;
    window.last_read = got;
    const uint32_t frames = static_cast<uint32_t>(got / source_frame);
    if (!AppendToSndBuffer(buffer, std::span(snd_stream_buffer, got), frames, source))
        return false;
    if (window.ended)
        window.end_frame = window.offset + buffer.frames;
    return true;
}

} // namespace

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
