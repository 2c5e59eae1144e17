// Writers of sounds and cinematics.
#pragma once

#include <optional>

#include "writers/pictures.h"

namespace tools {

struct recording_t {
    std::vector<float> samples; // -1..1, channels interleaved
    int rate = 22050;
    int channels = 1;
    int bits = 16;                  // WAV only: 8 or 16
    std::optional<int> loop_start;  // in frames
    std::optional<int> loop_length; // needs a loop start
};

recording_t SineTone(double hertz, double seconds, int rate = 22050, double volume = 0.5);

// A loop start becomes a "cue " chunk, a loop length a "LIST" chunk.
bytes_t WriteWAV(const recording_t& sound);

// Comments have the form "LOOP_START=100"; the recording's own loop is not written.
bytes_t WriteOggVorbis(const recording_t& sound, const std::vector<std::string>& comments = {});

// A KVVideo file, without loss. Blocks that do not change between frames cost one bit.
bytes_t WriteCinematic(const std::vector<bitmap_t>& frames, double frames_per_second);

} // namespace tools
