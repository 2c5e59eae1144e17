#include "audio/codecs/codecs.h"
#include "audio/codecs/stream.h"
#include "audio/output.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "fs/file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vorbis/vorbisfile.h>

namespace {

// Where the decoded samples of a cached sound start, before they grow.
constexpr size_t FIRST_DECODED_BYTES = size_t(1) << 16;

// The decoder reads the file from memory.
struct memory_reader_t {
    const uint8_t* data = nullptr;
    int64_t position = 0;
    int64_t size = 0;
};

size_t ReadMemory(void* destination, size_t size, size_t count, void* source)
{
    auto& reader = *static_cast<memory_reader_t*>(source);
    if (size == 0)
        return 0;
    const size_t remaining = static_cast<size_t>(reader.size - reader.position);
    const size_t bytes = std::min(size * count, size * (remaining / size));
    std::memcpy(destination, reader.data + reader.position, bytes);
    reader.position += static_cast<int64_t>(bytes);
    return bytes / size;
}

int SeekMemory(void* source, ogg_int64_t offset, int whence)
{
    auto& reader = *static_cast<memory_reader_t*>(source);
    int64_t position;
    switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = reader.position + offset; break;
    case SEEK_END: position = reader.size + offset; break;
    default: return -1;
    }
    if (position < 0 || position > reader.size)
        return -1;
    reader.position = position;
    return 0;
}

int CloseMemory(void*)
{
    return 0;
}

long TellMemory(void* source)
{
    return static_cast<long>(static_cast<memory_reader_t*>(source)->position);
}

constexpr ov_callbacks memory_callbacks = {ReadMemory, SeekMemory, CloseMemory, TellMemory};

// The decoder opens a chained file (links of sound one after another) past its first link: it is put back at the
// start.
bool OpenDecoder(OggVorbis_File& decoder, memory_reader_t& reader)
{
    if (ov_open_callbacks(&reader, &decoder, nullptr, 0, memory_callbacks) != 0)
        return false;
    if (ov_streams(&decoder) > 1 && ov_pcm_seek(&decoder, 0) != 0) {
        ov_clear(&decoder);
        return false;
    }
    return true;
}

bool SameLayout(const vorbis_info* a, const vorbis_info* b)
{
    return a && b && a->channels == b->channels && a->rate == b->rate;
}

enum class at_hole_t { ends, plays_on };

// A sound has one layout, its first link's: a chained file plays on through the links that share it, up to the first
// that does not. A hole (a page lost or damaged) ends a cached sound where it is; a streamed one plays on with the
// pages after it, as long as each hole takes the decoder further into the file.
size_t ReadPCM(OggVorbis_File& decoder, std::span<uint8_t> into, at_hole_t at_hole = at_hole_t::ends)
{
    for (;;) {
        const ogg_int64_t before = ov_raw_tell(&decoder);
        int link = 0;
        const long read = ov_read(&decoder, reinterpret_cast<char*>(into.data()), static_cast<int>(into.size()),
                                  mem_bigendian, 2, 1, &link);
        if (read == OV_HOLE && at_hole == at_hole_t::plays_on && ov_raw_tell(&decoder) > before)
            continue;
        if (read > 0 && link != 0 && !SameLayout(ov_info(&decoder, link), ov_info(&decoder, 0)))
            return 0;
        return read > 0 ? size_t(read) : 0;
    }
}

// The frames of the links that ReadPCM plays; negative when the decoder cannot tell, or when they add up past 64 bits.
ogg_int64_t PlayedFrames(OggVorbis_File& decoder)
{
    ogg_int64_t total = 0;
    for (int link = 0; link < ov_streams(&decoder); link++) {
        if (!SameLayout(ov_info(&decoder, link), ov_info(&decoder, 0)))
            break;
        const ogg_int64_t frames = ov_pcm_total(&decoder, link);
        if (frames < 0)
            return frames;
        if (frames > std::numeric_limits<ogg_int64_t>::max() - total)
            return -1;
        total += frames;
    }
    return total;
}

struct ogg_sound_t {
    fs_blob_t file;
    snd_format_t format; // the file's rate and channels, 16 bits
    uint32_t length = 0; // output frames
    fixed_string_t<128> name;
};

struct ogg_stream_t {
    OggVorbis_File decoder;
    memory_reader_t reader;
    stream_window_t window;
    alignas(16) snd_buffer_t buffer; // its samples follow
};

ogg_stream_t* OpenStream(const ogg_sound_t& sound)
{
    const uint32_t frames = Stream_WindowFrames();
    void* block = Mem_Alloc(snd_mempool, sizeof(ogg_stream_t) + size_t(frames) * 2 * sound.format.channels);
    auto* stream = new (block) ogg_stream_t{};
    stream->reader = {sound.file.data(), 0, int64_t(sound.file.size())};
    if (!OpenDecoder(stream->decoder, stream->reader)) {
        Con_Printf("error while reading Ogg Vorbis stream \"%s\"\n", sound.name.c_str());
        Mem_Free(block);
        return nullptr;
    }
    stream->buffer = {{unsigned(S_GetSoundRate()), 2, sound.format.channels}, 0, frames};
    stream->window.buffer = &stream->buffer;
    return stream;
}

bool StartChannel(void* sound_state, void** stream_state)
{
    if (!*stream_state)
        *stream_state = OpenStream(*static_cast<const ogg_sound_t*>(sound_state));
    return *stream_state != nullptr;
}

void StopChannel(void* stream_state)
{
    auto* stream = static_cast<ogg_stream_t*>(stream_state);
    ov_clear(&stream->decoder);
    Mem_Free(stream);
}

// Seeks to the fifth of a second at or before `start`.
bool SeekStream(ogg_stream_t& stream, const ogg_sound_t& sound, uint32_t start)
{
    const uint64_t speed = S_GetSoundRate(), rate = sound.format.speed;
    if (start > sound.length) {
        Con_Printf("OGG_FetchSound: asked for a start position after the end of the sfx! (%u > %u)\n", start,
                   sound.length);
        return false;
    }
    const int64_t target = static_cast<int64_t>(Stream_FifthsBefore(start) * (rate / 5));
    if (const int error = ov_pcm_seek(&stream.decoder, target); error != 0) {
        Con_Printf("OGG_FetchSound: ov_pcm_seek(..., %d) returned %d\n", int(start), error);
        return false;
    }
    Stream_Restart(stream.window, static_cast<uint32_t>(static_cast<double>(target) / rate * speed));
    return true;
}

const snd_buffer_t* OGG_FetchSound(void* sound_state, void** stream_state, uint32_t& start, uint32_t count)
{
    const auto& sound = *static_cast<const ogg_sound_t*>(sound_state);
    if (!StartChannel(sound_state, stream_state))
        return nullptr;
    auto& stream = *static_cast<ogg_stream_t*>(*stream_state);
    if (stream.buffer.capacity < count) {
        Con_Printf("OGG_FetchSound: stream buffer too small (%u sample frames required)\n", count);
        return nullptr;
    }
    if (!Stream_Reaches(stream.window, start) && !SeekStream(stream, sound, start))
        return nullptr;
    const auto decode = [&](std::span<uint8_t> into) { return ReadPCM(stream.decoder, into, at_hole_t::plays_on); };
    const uint32_t chunk = static_cast<uint32_t>(sound.format.speed * 0.2);
    if (!Stream_Fill(stream.window, start, count, sound.format, chunk, decode)) {
        Con_Printf("OGG_FetchSound: stream buffer overflow (%u sample frames / %u)\n", count, stream.buffer.capacity);
        return nullptr;
    }
    start = stream.window.offset;
    return &stream.buffer;
}

void FreeSound(void* sound_state)
{
    auto* sound = static_cast<ogg_sound_t*>(sound_state);
    sound->~ogg_sound_t();
    Mem_Free(sound);
}

snd_format_t Format(const sfx_t& sfx)
{
    return static_cast<const ogg_sound_t*>(sfx.fetcher_state)->format;
}

const snd_fetcher_t streamed_fetcher = {OGG_FetchSound, StopChannel, FreeSound, Format, StartChannel};

// The file, opened once to read what it holds.
struct opened_file_t {
    fs_blob_t file;
    memory_reader_t reader;
    OggVorbis_File decoder;
    bool open = false;

    ~opened_file_t()
    {
        if (open)
            ov_clear(&decoder);
    }
};

void StreamSound(sfx_t& sfx, opened_file_t& opened, const snd_format_t& format, uint64_t total, zstring_t path)
{
    if (developer_loading.integer > 1)
        Con_Printf("Ogg sound file \"%s\" will be streamed\n", path.c_str());
    auto* sound = new (Mem_Alloc(snd_mempool, sizeof(ogg_sound_t))) ogg_sound_t{};
    sound->name = sfx.name;
    sound->format = format;
    sfx.memory_size += sizeof(ogg_sound_t) + opened.file.size();
    sound->file = std::move(opened.file);
    opened.reader.data = sound->file.data(); // the decoder still reads the tags
    const double factor = double(S_GetSoundRate()) / format.speed;
    const auto tags = OGG_DecodeTags(ov_comment(&opened.decoder, 0), uint32_t(factor * total), factor);
    sfx.fetcher_ops = &streamed_fetcher;
    sfx.fetcher_state = sound;
    sfx.flags |= SFXFLAG_STREAMED;
    sfx.loop_start = tags.loop_start;
    sfx.length = sound->length = tags.length;
    if (tags.peak)
        sfx.gain_peak = tags.peak, sfx.gain = tags.gain;
}

bool CacheSound(sfx_t& sfx, opened_file_t& opened, const snd_format_t& format, uint64_t total, zstring_t path)
{
    if (developer_loading.integer > 1)
        Con_Printf("Ogg sound file \"%s\" will be cached\n", path.c_str());
    // At a rate that cannot be resampled the decoded sound would be refused: it is not decoded for nothing.
    if (format.speed != unsigned(S_GetSoundRate()) && !Snd_CanResample(format))
        return false;
    // The length is what the last page claims, which a few bytes can make large: the buffer grows with what is
    // decoded, up to that length.
    const size_t claimed = total * format.frame_size();
    pool_vector_t<uint8_t> decoded(tempmempool);
    size_t got = 0;
    while (got < claimed) {
        if (got == decoded.size())
            decoded.resize(std::min(claimed, std::max(2 * got, FIRST_DECODED_BYTES)));
        const size_t read = ReadPCM(opened.decoder, std::span(decoded).subspan(got));
        if (read == 0)
            break;
        got += read;
    }
    const uint32_t frames = static_cast<uint32_t>(got / format.frame_size());
    snd_buffer_t* buffer = Snd_CreateSndBuffer(decoded, frames, format, S_GetSoundRate());
    if (!buffer)
        return false;
    Snd_AttachCachedBuffer(sfx, buffer);
    // The first link's, as the layout is: the decoder now stands in the last link it read.
    const auto tags =
        OGG_DecodeTags(ov_comment(&opened.decoder, 0), buffer->frames, double(S_GetSoundRate()) / format.speed);
    sfx.loop_start = tags.loop_start;
    sfx.length = buffer->frames = tags.length;
    if (tags.peak)
        sfx.gain_peak = tags.peak, sfx.gain = tags.gain;
    return true;
}

void ApplyReplayGain(sfx_t& sfx, zstring_t path)
{
    if (sfx.gain_peak <= 0)
        return;
    sfx.gain = std::min(std::exp(sfx.gain * 0.05f * std::log(10.0f)), 1 / sfx.gain_peak);
    if (developer_loading.integer > 1)
        Con_Printf("Ogg sound file \"%s\" uses ReplayGain (gain %f, peak %f)\n", path.c_str(), sfx.gain, sfx.gain_peak);
}

// Tag values are read as the number that the text begins with.
std::optional<double> TagNumber(vorbis_comment* comments, const char* tag)
{
    const char* text = vorbis_comment_query(comments, tag, 0);
    return text ? std::optional(std::strtod(text, nullptr)) : std::nullopt;
}

// ReplayGain counts only in finite numbers: an infinite or undefined gain or peak, or one too large for a float, would
// leave the sound silent, and is taken as missing.
float FiniteTagNumber(vorbis_comment* comments, const char* tag)
{
    const double number = TagNumber(comments, tag).value_or(0);
    return std::abs(number) <= std::numeric_limits<float>::max() ? static_cast<float>(number) : 0;
}

// A frame number in output frames, limited to the sound. A tag that is no number gives 0.
uint32_t LimitFrame(double scaled, uint32_t frames)
{
    return std::min(SaturateToInt<uint32_t>(scaled), frames);
}

} // namespace

ogg_tags_t OGG_DecodeTags(vorbis_comment* comments, uint32_t frames, double factor)
{
    ogg_tags_t tags{frames, frames};
    if (!comments)
        return tags;
    tags.peak = FiniteTagNumber(comments, "REPLAYGAIN_TRACK_PEAK");
    tags.gain = FiniteTagNumber(comments, "REPLAYGAIN_TRACK_GAIN");

    std::optional<double> start, end, length;
    if ((start = TagNumber(comments, "LOOP_START"))) {
        if (!(end = TagNumber(comments, "LOOP_END")))
            length = TagNumber(comments, "LOOP_LENGTH");
    } else if ((start = TagNumber(comments, "LOOPSTART"))) {
        if (!(length = TagNumber(comments, "LOOPLENGTH")))
            end = TagNumber(comments, "LOOPEND");
    } else
        start = TagNumber(comments, "LOOPPOINT");
    if (!start)
        return tags;
    tags.loop_start = LimitFrame(*start * factor, frames);
    if (end)
        tags.length = LimitFrame(*end * factor, frames);
    else if (length) // counted on from the loop's first output frame
        tags.length = LimitFrame(tags.loop_start + *length * factor, frames);
    return tags;
}

namespace {

// Loads the file and starts its decoder. False, with a console line for a file that is not Ogg Vorbis.
bool OpenFile(opened_file_t& opened, zstring_t path)
{
    opened.file = FS_LoadFile(path, true, snd_mempool);
    if (!opened.file)
        return false;
    if (developer_loading.integer > 1)
        Con_Printf("Loading Ogg Vorbis file \"%s\"\n", path.c_str());
    opened.reader = {opened.file.data(), 0, int64_t(opened.file.size())};
    if (!(opened.open = OpenDecoder(opened.decoder, opened.reader))) {
        Con_Printf("error while opening Ogg Vorbis file \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

struct vorbis_layout_t {
    snd_format_t format;
    uint64_t frames;
};

// The decoder's format and length, when they are ones that can be played.
std::optional<vorbis_layout_t> PlayableLayout(opened_file_t& opened, const sfx_t& sfx, zstring_t path)
{
    const vorbis_info* info = ov_info(&opened.decoder, 0);
    if (!info || (info->channels != 1 && info->channels != 2)) {
        Con_Printf("%s has an unsupported number of channels (%i)\n", sfx.name.c_str(), info ? info->channels : 0);
        return std::nullopt;
    }
    const ogg_int64_t total = PlayedFrames(opened.decoder);
    const snd_format_t format{unsigned(info->rate), 2, uint16_t(info->channels)};
    const double output_frames = double(total) * S_GetSoundRate() / std::max(1L, info->rate);
    // A rate far below any recording's is refused, streamed as cached: a refill (a fifth of a second of the file)
    // would then not hold one frame.
    if (info->rate < long(MIN_SOUND_RATE) || total < 0 || output_frames > MAX_SOUND_FRAMES) {
        Con_Printf("error while opening Ogg Vorbis file \"%s\": bad length or rate\n", path.c_str());
        return std::nullopt;
    }
    return vorbis_layout_t{format, uint64_t(total)};
}

// Always at snd_streaming 2; at 1, when the whole sound decoded would far outweigh its file.
bool ShouldStream(const vorbis_layout_t& layout, size_t file_size)
{
    const uint64_t decoded = layout.frames * layout.format.frame_size();
    const uint64_t window = uint64_t(Stream_WindowFrames()) * layout.format.frame_size();
    return snd_streaming.integer >= 2 || (snd_streaming && decoded > file_size + 3 * window);
}

} // namespace

bool OGG_LoadVorbisFile(zstring_t path, sfx_t& sfx)
{
    if (sfx.fetcher_ops)
        return true;
    opened_file_t opened;
    if (!OpenFile(opened, path))
        return false;
    const std::optional<vorbis_layout_t> layout = PlayableLayout(opened, sfx, path);
    if (!layout)
        return false;
    if (ShouldStream(*layout, opened.file.size()))
        StreamSound(sfx, opened, layout->format, layout->frames, path);
    else if (!CacheSound(sfx, opened, layout->format, layout->frames, path))
        return false;
    ApplyReplayGain(sfx, path);
    return true;
}
