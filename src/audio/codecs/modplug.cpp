#include "audio/codecs/codecs.h"
#include "audio/codecs/stream.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "fs/file.h"

#include <array>
#include <atomic>
#include <libmodplug/modplug.h>

namespace {

constexpr snd_format_t MODULE_FORMAT = {44100, 2, 2};
constexpr uint32_t REFILL_FRAMES = 8820; // 0.2 s
// Modules are played as if endless, until their song really ends.
constexpr uint32_t ENDLESS = 2147384647;
// Silence that empties the player's reverb: a quarter of a second.
constexpr uint32_t REVERB_FRAMES = 11025;

struct module_sound_t {
    fs_blob_t file;
    fixed_string_t<128> name;
    sfx_t* sfx = nullptr;
};

struct module_stream_t {
    ModPlugFile* module = nullptr;
    stream_window_t window;
    alignas(16) snd_buffer_t buffer; // its samples follow
};

void ApplySettings()
{
    ModPlug_Settings settings;
    ModPlug_GetSettings(&settings);
    settings.mFlags = MODPLUG_ENABLE_OVERSAMPLING | MODPLUG_ENABLE_NOISE_REDUCTION | MODPLUG_ENABLE_REVERB;
    settings.mChannels = MODULE_FORMAT.channels;
    settings.mBits = 16;
    settings.mFrequency = int(MODULE_FORMAT.speed);
    settings.mResamplingMode = MODPLUG_RESAMPLE_SPLINE;
    settings.mLoopCount = -1;
    ModPlug_SetSettings(&settings);
}

ModPlugFile* LoadModule(const fs_blob_t& file)
{
    return ModPlug_Load(file.data(), static_cast<int>(file.size()));
}

// A module of one silent note that goes on without end: a four-channel pattern whose first row plays a looped
// sample of eight zero bytes (the player refuses a shorter one).
constexpr size_t SILENT_HEADER = 20 + 31 * 30 + 2 + 128 + 4, SILENT_PATTERN = 64 * 4 * 4, SILENT_SAMPLE = 8;
constexpr auto SILENT_MODULE = [] {
    std::array<uint8_t, SILENT_HEADER + SILENT_PATTERN + SILENT_SAMPLE> bytes{};
    size_t at = 20;
    for (int sample = 0; sample < 31; sample++, at += 30) {
        const bool first = sample == 0;
        bytes[at + 23] = first ? SILENT_SAMPLE / 2 : 0; // length in words, big-endian
        bytes[at + 25] = first ? 64 : 0;                // volume
        bytes[at + 29] = first ? SILENT_SAMPLE / 2 : 1; // loop length in words; 1 is none
    }
    bytes[at] = 1; // one position in the song
    bytes[at + 1] = 127;
    at += 2 + 128;
    for (const char c : {'M', '.', 'K', '.'})
        bytes[at++] = uint8_t(c);
    bytes[at] = 0x01; // sample 1 at period 428 on the first channel
    bytes[at + 1] = 0xAC;
    bytes[at + 2] = 0x10;
    return bytes;
}();

// Module streams now open. The player mixes every module through one reverb, and a module that begins without a note
// replays what that reverb last held, at full strength, until its first note: the end of the song before, also across
// restarts of the sound. So a stream that opens while no other plays first sends silence through the reverb.
std::atomic<int> open_streams{0};

void SilenceTheReverb()
{
    // A copy: on a big-endian machine the player turns the words of the file it is given in place.
    auto bytes = SILENT_MODULE;
    ModPlugFile* silent = ModPlug_Load(bytes.data(), int(bytes.size()));
    if (!silent)
        return;
    std::array<uint8_t, 4096> scratch;
    for (uint32_t frames = 0; frames < REVERB_FRAMES; frames += uint32_t(scratch.size() / MODULE_FORMAT.frame_size()))
        ModPlug_Read(silent, scratch.data(), int(scratch.size()));
    ModPlug_Unload(silent);
}

bool StartChannel(void* sound_state, void** stream_state)
{
    if (*stream_state)
        return true;
    if (open_streams == 0)
        SilenceTheReverb();
    const auto& sound = *static_cast<const module_sound_t*>(sound_state);
    const uint32_t frames = Stream_WindowFrames();
    void* block = Mem_Alloc(snd_mempool, sizeof(module_stream_t) + size_t(frames) * MODULE_FORMAT.frame_size());
    auto* stream = new (block) module_stream_t{};
    if (!(stream->module = LoadModule(sound.file))) {
        Con_Printf("error while reading ModPlug stream \"%s\"\n", sound.name.c_str());
        Mem_Free(block);
        return false;
    }
    ModPlug_SetMasterVolume(stream->module, 512);
    open_streams++;
    stream->buffer = {{unsigned(S_GetSoundRate()), 2, 2}, 0, frames};
    stream->window.buffer = &stream->buffer;
    *stream_state = stream;
    return true;
}

void StopChannel(void* stream_state)
{
    auto* stream = static_cast<module_stream_t*>(stream_state);
    ModPlug_Unload(stream->module);
    open_streams--;
    Mem_Free(stream);
}

// Seeks to the fifth of a second at or before `start`. The window is placed on that time's output frame, counted
// exactly: a window placed past `start` would be decoded and dropped to the song's end to reach it.
void Seek(module_stream_t& stream, uint32_t start)
{
    const uint64_t speed = S_GetSoundRate();
    const uint64_t ms = Stream_FifthsBefore(start) * 200;
    Con_DevPrintf("warning: mod file needed to seek (to %d)\n", int(ms));
    ModPlug_Seek(stream.module, int(ms));
    Stream_Restart(stream.window, static_cast<uint32_t>(ms * speed / 1000));
}

const snd_buffer_t* ModPlug_FetchSound(void* sound_state, void** stream_state, uint32_t& start, uint32_t count)
{
    auto& sound = *static_cast<module_sound_t*>(sound_state);
    if (!StartChannel(sound_state, stream_state))
        return nullptr;
    auto& stream = *static_cast<module_stream_t*>(*stream_state);
    if (stream.buffer.capacity < count) {
        Con_Printf("ModPlug_FetchSound: stream buffer too small (%u sample frames required)\n", count);
        return nullptr;
    }
    if (!Stream_Reaches(stream.window, start))
        Seek(stream, start);
    const bool had_ended = stream.window.ended;
    const auto decode = [&](std::span<uint8_t> into) {
        const int read = ModPlug_Read(stream.module, into.data(), static_cast<int>(into.size()));
        return read > 0 ? size_t(read) : 0;
    };
    if (!Stream_Fill(stream.window, start, count, MODULE_FORMAT, REFILL_FRAMES, decode)) {
        Con_Printf("ModPlug_FetchSound: stream buffer overflow (%u sample frames / %u)\n", count,
                   stream.buffer.capacity);
        return nullptr;
    }
    if (stream.window.ended && !had_ended) {
        Con_DevPrintf("ModPlug_Fetch: wanted: %d, got: %d\n", int(stream.window.last_wanted),
                      int(stream.window.last_read));
        sound.sfx->length = std::max(stream.window.end_frame, 1u);
        sound.sfx->loop_start = 0;
    }
    start = stream.window.offset;
    return &stream.buffer;
}

void FreeSound(void* sound_state)
{
    auto* sound = static_cast<module_sound_t*>(sound_state);
    sound->~module_sound_t();
    Mem_Free(sound);
}

snd_format_t Format(const sfx_t&)
{
    return MODULE_FORMAT;
}

const snd_fetcher_t module_fetcher = {ModPlug_FetchSound, StopChannel, FreeSound, Format, StartChannel};

} // namespace

bool ModPlug_LoadModPlugFile(zstring_t path, sfx_t& sfx)
{
    if (sfx.fetcher_ops)
        return true;
    fs_blob_t file = FS_LoadFile(path, true, snd_mempool);
    if (!file)
        return false;
    if (developer_loading.integer > 1)
        Con_Printf("Loading ModPlug file \"%s\"\n", path.c_str());
    ApplySettings();
    ModPlugFile* test = LoadModule(file);
    if (!test) {
        Con_Printf("error while opening ModPlug file \"%s\"\n", path.c_str());
        return false;
    }
    ModPlug_Unload(test);
    if (developer_loading.integer > 1)
        Con_Printf("\"%s\" will be streamed\n", path.c_str());

    auto* sound = new (Mem_Alloc(snd_mempool, sizeof(module_sound_t))) module_sound_t{};
    sound->name = sfx.name;
    sound->sfx = &sfx;
    sfx.memory_size += sizeof(module_sound_t) + file.size();
    sound->file = std::move(file);
    sfx.fetcher_ops = &module_fetcher;
    sfx.fetcher_state = sound;
    sfx.length = sfx.loop_start = ENDLESS;
    sfx.flags |= SFXFLAG_STREAMED;
    return true;
}
