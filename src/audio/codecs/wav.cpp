#include "audio/buffer.h"
#include "audio/codecs/codecs.h"
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/host_state.h"
#include "fs/file.h"

#include <algorithm>
#include <optional>

namespace {

constexpr size_t CHUNK_HEADER = 8;

// The walk over the RIFF chunks. Each search starts where the last chunk found ends, or at a given place. A chunk
// whose length reaches past the file ends there, and so does the walk: a program writing to a pipe, which could not
// go back to fill the length in, may have left it at 0 or at its largest.
class chunk_walk_t {
public:
    explicit chunk_walk_t(bytes_t file) : file(file) {}

    // The chunk's bytes with its header, found from `from`.
    std::optional<byte_reader_t> find(std::string_view name, size_t from)
    {
        for (size_t position = from; position + CHUNK_HEADER <= file.size();) {
            byte_reader_t header(file.subspan(position, CHUNK_HEADER));
            const std::string_view id = AsText(header.bytes(4));
            const uint32_t length = header.u32();
            const size_t next = position + CHUNK_HEADER + ((size_t(length) + 1) & ~size_t(1));
            if (id == name) {
                last_end = next;
                const size_t size = std::min(file.size() - position, CHUNK_HEADER + size_t(length));
                return byte_reader_t(file.subspan(position, size));
            }
            position = next;
        }
        return std::nullopt;
    }
    std::optional<byte_reader_t> find_next(std::string_view name) { return find(name, last_end); }

private:
    bytes_t file;
    size_t last_end = 0;
};

struct wav_info_t {
    snd_format_t format;
    int channels_read = 0; // for the message, 0 when not read
    std::optional<uint32_t> loop_start, loop_samples;
    bytes_t data;
};

// A field at `offset` of a chunk, or nothing when the chunk is too short.
std::optional<uint32_t> Field32(byte_reader_t chunk, size_t offset)
{
    if (offset + 4 > chunk.size())
        return std::nullopt;
    chunk.seek(offset);
    return chunk.u32();
}

// The message of what is wrong, or nothing.
std::optional<std::string> ReadFormat(chunk_walk_t& walk, size_t base, wav_info_t& info)
{
    const auto fmt = walk.find("fmt ", base);
    if (!fmt || fmt->size() < 24)
        return "Missing fmt chunk\n";
    byte_reader_t in = *fmt;
    in.seek(8);
    if (in.u16() != 1)
        return "Microsoft PCM format only\n";
    info.channels_read = in.u16();
    const uint32_t rate = in.u32();
    in.skip(6);
    const unsigned bits = in.u16();
    if (rate == 0 || rate > 1000000)
        return COM_Format("bad sample rate (%u Hz)\n", rate);
    if (bits != 8 && bits != 16)
        return COM_Format("unsupported sample size (%u bits)\n", bits);
    info.format = {rate, uint16_t(bits / 8), uint16_t(info.channels_read)};
    return std::nullopt;
}

void ReadLoop(chunk_walk_t& walk, size_t base, wav_info_t& info)
{
    const auto cue = walk.find("cue ", base);
    if (!cue)
        return;
    info.loop_start = Field32(*cue, 32);
    if (!info.loop_start)
        return;
    if (const auto list = walk.find_next("LIST"); list && list->size() >= 32) {
        byte_reader_t mark = *list;
        mark.seek(28);
        // Summed wide: an end past 32 bits lies past any data, and must not wrap to a short sound.
        if (AsText(mark.bytes(4)) == "mark")
            info.loop_samples =
                static_cast<uint32_t>(std::min<uint64_t>(uint64_t(*info.loop_start) + *Field32(*list, 24), UINT32_MAX));
    }
}

std::optional<std::string> ReadWav(bytes_t file, const sfx_t& sfx, wav_info_t& info)
{
    chunk_walk_t walk(file);
    // The RIFF chunk holds the whole file, so its length is not needed: a writer that could not go back to fill it in
    // may have left it at 0.
    if (!walk.find("RIFF", 0) || file.size() < 12 || AsText(file.subspan(8, 4)) != "WAVE")
        return "Missing RIFF/WAVE chunks\n";
    const size_t base = 12;
    if (auto message = ReadFormat(walk, base, info))
        return message;
    if (info.format.channels != 1 && info.format.channels != 2)
        return std::string();
    ReadLoop(walk, base, info);
    const auto data = walk.find("data", base);
    if (!data) {
        Con_Print("Missing data chunk\n");
        return std::nullopt;
    }
    const bytes_t samples = data->rest().subspan(CHUNK_HEADER);
    uint32_t frames = static_cast<uint32_t>(samples.size() / info.format.frame_size());
    if (info.loop_samples) {
        if (frames < *info.loop_samples)
            Con_Printf("Sound %s has a bad loop length\n", sfx.name.c_str());
        else
            frames = *info.loop_samples;
    }
    info.data = samples.first(size_t(frames) * info.format.frame_size());
    return std::nullopt;
}

void SwapToMachineOrder(std::span<uint8_t> samples)
{
    for (size_t i = 0; i + 1 < samples.size(); i += 2)
        std::swap(samples[i], samples[i + 1]);
}

} // namespace

bool S_LoadWavFile(zstring_t path, sfx_t& sfx)
{
    if (sfx.fetcher_ops)
        return true;
    fs_blob_t file = FS_LoadFile(path, true, snd_mempool);
    if (!file)
        return false;
    const bytes_t bytes = file.bytes();
    if (bytes.size() < 12 || AsText(bytes.first(4)) != "RIFF" || AsText(bytes.subspan(8, 4)) != "WAVE")
        return false;
    if (developer_loading.integer > 1)
        Con_Printf("Loading WAV file \"%s\"\n", path.c_str());

    wav_info_t info;
    if (const auto message = ReadWav(bytes, sfx, info)) {
        Con_Print(*message);
        Con_Printf("%s has an unsupported number of channels (%i)\n", sfx.name.c_str(), info.channels_read);
        return false;
    }
    if (mem_bigendian && info.format.width == 2) {
        const size_t offset = info.data.data() - bytes.data();
        SwapToMachineOrder(file.bytes().subspan(offset, info.data.size()));
    }
    const unsigned speed = S_GetSoundRate();
    const uint32_t frames = static_cast<uint32_t>(info.data.size() / info.format.frame_size());
    snd_buffer_t* buffer = Snd_CreateSndBuffer(info.data, frames, info.format, speed);
    if (!buffer)
        return false;
    Snd_AttachCachedBuffer(sfx, buffer);
    if (info.loop_start) {
        const uint64_t start = Snd_ConvertedFrames(*info.loop_start, info.format.speed, speed);
        sfx.loop_start = static_cast<uint32_t>(std::min<uint64_t>(start, sfx.length));
    }
    return true;
}
