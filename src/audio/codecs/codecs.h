// The sound file formats. Each loader gives the sound its data and fetcher, or returns false and leaves it as it was.
#pragma once

#include "audio/sfx.h"

bool S_LoadWavFile(zstring_t path, sfx_t& sfx);
bool OGG_LoadVorbisFile(zstring_t path, sfx_t& sfx);
bool ModPlug_LoadModPlugFile(zstring_t path, sfx_t& sfx);

// The loop and ReplayGain of Ogg Vorbis comments. Frame numbers of the file are multiplied by `factor`; `frames` is
// the sound's length, already in output frames.
struct ogg_tags_t {
    uint32_t loop_start = 0, length = 0;
    float peak = 0, gain = 0; // gain in dB
};
struct vorbis_comment;
ogg_tags_t OGG_DecodeTags(vorbis_comment* comments, uint32_t frames, double factor);

// The decoders' shared scratch area for one fetch at a time.
inline constexpr size_t STREAM_BUFFER_SIZE = 192000;
extern uint8_t snd_stream_buffer[STREAM_BUFFER_SIZE];
