// What the streamed decoders share: a channel's window of decoded sound, kept at the output rate.
#pragma once

#include "audio/buffer.h"
#include "core/function_ref.h"

// Decodes into the bytes given and returns how many it wrote; 0 at the end of the sound or on an error.
using stream_decode_t = function_ref_t<size_t(std::span<uint8_t> into)>;

struct stream_window_t {
    uint32_t offset = 0; // output frame of the buffer's first frame
    snd_buffer_t* buffer = nullptr;
    bool ended = false;                    // the decoder has nothing more
    uint32_t end_frame = 0;                // once ended: the output frame where the sound ended
    size_t last_wanted = 0, last_read = 0; // bytes of the last refill
    // A resampled stream goes on from one refill to the next: the source and output frames made since the window was
    // last placed (less whole seconds of each), and the last source frame, which the output frames that fall after it
    // wait for the next refill to interpolate with.
    uint64_t source_frames = 0, output_frames = 0;
    uint8_t last_frame[4] = {};
};

// Frames of decoded output that a channel keeps: 0.3 s.
uint32_t Stream_WindowFrames();

// Moves the window to begin at `start` (whose frames must be at or after the window's) and decodes, `chunk` source
// frames at a time, until it holds `count` frames; past the end of the sound it holds silence. False when the
// decoded frames do not fit.
bool Stream_Fill(stream_window_t& window, uint32_t start, uint32_t count, const snd_format_t& source, uint32_t chunk,
                 stream_decode_t decode);
// Empties the window and places it at output frame `offset`, which lines up with the source frame the decoder is now
// at.
void Stream_Restart(stream_window_t& window, uint32_t offset);
// The decoders seek to whole fifths of a second: how many lie before output frame `start`, counted wide so that no
// frame number wraps round.
inline uint64_t Stream_FifthsBefore(uint32_t start)
{
    return uint64_t(start) * 5 / unsigned(S_GetSoundRate());
}
// Whether the window can be moved to `start` without a seek.
inline bool Stream_Reaches(const stream_window_t& window, uint32_t start)
{
    return start >= window.offset && start - window.offset <= window.buffer->frames;
}
