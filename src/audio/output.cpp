#include "audio/output.h"

#include "audio/channels.h"
#include "audio/format.h"
#include "audio/mixer.h"
#include "audio/spatial.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/progress.h"
#include "platform/vid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

cvar_t volume{CVAR_SAVE, "volume", "0.7", "volume of sound effects"};
cvar_t bgmvolume{CVAR_SAVE, "bgmvolume", "1",
                 "volume of background music (such as CD music or replacement files such as "
                 "sound/cdtracks/track002.ogg)"};
cvar_t snd_speed{CVAR_SAVE, "snd_speed", "48000", "sound output frequency, in hertz"};
cvar_t snd_width{CVAR_SAVE, "snd_width", "2", "sound output precision, in bytes (1 and 2 supported)"};
cvar_t snd_channels{CVAR_SAVE, "snd_channels", "2",
                    "number of channels for the sound ouput (2 for stereo; up to 8 supported for 3D sound)"};
cvar_t snd_mutewhenidle{CVAR_SAVE, "snd_mutewhenidle", "1",
                        "whether to disable sound output when game window is inactive"};
cvar_t nosound{0, "nosound", "0", "disables sound"};
cvar_t snd_precache{0, "snd_precache", "1", "loads sounds before they are used"};
cvar_t snd_initialized{CVAR_READONLY, "snd_initialized", "0", "indicates the sound subsystem is active"};
cvar_t snd_streaming{CVAR_SAVE, "snd_streaming", "1",
                     "enables keeping compressed ogg sound files compressed, decompressing them only as needed, "
                     "otherwise they will be decompressed completely at load (may use a lot of memory)"};
cvar_t snd_noextraupdate{0, "snd_noextraupdate", "0",
                         "disables extra sound mixer calls that are meant to reduce the chance of sound breakup at "
                         "very low framerates"};
cvar_t snd_mixahead{CVAR_SAVE, "_snd_mixahead", "0.15", "how much sound to mix ahead of time"};
cvar_t snd_swapstereo{CVAR_SAVE, "snd_swapstereo", "0", "swaps left/right speakers for old ISA soundblaster cards"};
cvar_t snd_channellayout{0, "snd_channellayout", "0",
                         "channel layout. Can be 0 (auto - snd_restart needed), 1 (standard layout), or 2 (ALSA "
                         "layout)"};
cvar_t snd_soundradius{CVAR_SAVE, "snd_soundradius", "1200",
                       "radius of weapon sounds and other standard sound effects (monster idle noises are half this "
                       "radius and flickering light noises are one third of this radius)"};

snd_ringbuffer_t* snd_renderbuffer;
bool snd_simulated;
std::atomic<bool> snd_mix_in_callback{false};
std::atomic<float> snd_mix_volume{0.7f};
std::atomic<bool> snd_mix_silent{false};
std::atomic<bool> snd_report_missing{false};
std::atomic<int> snd_block_depth{0};
bool snd_spatialized;
int snd_latency_ms;

namespace {

// Where the output's clock comes from.
enum class time_source_t { none, device, timedemo, capture, simulated };

struct output_clock_t {
    uint32_t sound_time = 0;
    uint32_t extra_time = 0; // added to every reading after a restart, so that time never runs backwards
    uint32_t previous_time = 0;
    uint32_t previous_painted_end = 0; // kept across a restart
    // Up to where a recording had been handed its sound at the last shutdown, on the recording's own clock; kept
    // across a restart.
    std::optional<uint32_t> captured_end;
    double start_time = 0; // host_realtime, for simulated output
    time_source_t source = time_source_t::none;
    bool was_capturing = false;
    // The last paint was this output's, for a capture in real time: a recording whose sound follows the ring.
    bool painted_for_capture = false;
    std::optional<snd_format_t> previous_format; // kept across a restart
    bool last_flipped = false;
};
output_clock_t clock_state;

void RegisterFirstVariables()
{
    Cvar_RegisterVariables({&volume, &bgmvolume});
    S_RegisterSpatialVariables();
    Cvar_RegisterVariables({&snd_speed, &snd_width, &snd_channels, &snd_mutewhenidle});
}

void RegisterCommands()
{
    Cmd_AddCommand("play", S_Play_f, "play a sound at your current location (not heard by anyone else)");
    Cmd_AddCommand("play2", S_Play2_f, "play a sound globally throughout the level (not heard by anyone else)");
    Cmd_AddCommand("playvol", S_PlayVol_f,
                   "play a sound at the specified volume level at your current location (not heard by anyone else)");
    Cmd_AddCommand("stopsound", S_StopAllSounds_f, "silence");
    Cmd_AddCommand("soundlist", S_SoundList_f, "list loaded sounds");
    Cmd_AddCommand("soundinfo", S_SoundInfo_f, "print sound system information (such as channels and speed)");
    Cmd_AddCommand("snd_restart", S_Restart_f, "restart sound system");
    Cmd_AddCommand("snd_unloadallsounds", S_UnloadAllSounds_f, "unload all sound files");
}

void ClearRing(snd_ringbuffer_t& ring)
{
    std::memset(ring.ring, Snd_SilenceByte(ring.format), size_t(ring.capacity) * ring.format.frame_size());
}

std::optional<int> EnvironmentValue(const char* name)
{
    const char* text = std::getenv(name);
    return text ? std::optional(std::atoi(text)) : std::nullopt;
}

// From the cvars, the environment and the command line, in rising order of precedence.
snd_format_t WantedFormat(format_fixed_t& fixed)
{
    snd_format_t format{unsigned(std::max(snd_speed.integer, 0)), uint16_t(std::clamp(snd_width.integer, 0, 1000)),
                        uint16_t(std::clamp(snd_channels.integer, 0, 1000))};
    if (const auto channels = EnvironmentValue("ZORVA_SOUND_CHANNELS"))
        format.channels = uint16_t(std::clamp(*channels, 0, 1000)), fixed.channels = true;
    if (const auto speed = EnvironmentValue("ZORVA_SOUND_SPEED"))
        format.speed = unsigned(std::max(*speed, 0)), fixed.speed = true;
    if (const auto bits = EnvironmentValue("ZORVA_SOUND_SAMPLEBITS"))
        format.width = uint16_t(std::clamp(*bits / 8, 0, 1000)), fixed.width = true;
    const int channels = COM_CheckParm("-sndquad")     ? 4
                         : COM_CheckParm("-sndstereo") ? 2
                         : COM_CheckParm("-sndmono")   ? 1
                                                       : 0;
    if (channels)
        format.channels = uint16_t(channels), fixed.channels = true;
    if (const auto speed = COM_ParmValue("-sndspeed"))
        format.speed = unsigned(std::max(COM_ToInt(*speed), 0)), fixed.speed = true;
    if (const auto bits = COM_ParmValue("-sndbits"))
        format.width = uint16_t(std::clamp(COM_ToInt(*bits) / 8, 0, 1000)), fixed.width = true;
    return format;
}

void WriteBack(cvar_t& var, int value)
{
    if (var.integer != value)
        Cvar_CorrectValue(var, static_cast<float>(value));
}

void StartClock()
{
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    output_clock_t& clock = clock_state;
    clock.start_time = host_realtime;
    clock.extra_time = 0;
    if (clock.previous_painted_end != 0) {
        const uint64_t rounded = (uint64_t(clock.previous_painted_end) + ring.capacity - 1) / ring.capacity;
        clock.extra_time = static_cast<uint32_t>(rounded * ring.capacity);
        Con_Printf("S_Startup: extra sound time = %u\n", clock.extra_time);
    }
    clock.sound_time = clock.extra_time;
    // The device is already playing from the ring.
    const sound_lock_t lock;
    ring.start = ring.end = clock.sound_time;
    clock.was_capturing = false;
    clock.painted_for_capture = false;
    clock.source = time_source_t::none;
}

struct time_reading_t {
    time_source_t source;
    uint32_t time;
    bool callback_mixing = false;
};

// Frame counters run round 2^32 (a day at 48 kHz), so they are compared by their difference and a reading in
// seconds is taken modulo that. A time demo's server times are the demo's to choose: one that is no finite number
// reads 0.
uint32_t FrameCount(double frames)
{
    constexpr double ROUND = 4294967296.0;
    return frames > 0 && std::isfinite(frames) ? static_cast<uint32_t>(std::fmod(frames, ROUND)) : 0;
}

bool Later(uint32_t a, uint32_t b)
{
    return int32_t(a - b) > 0;
}

uint32_t LaterOf(uint32_t a, uint32_t b)
{
    return Later(a, b) ? a : b;
}

time_reading_t ReadClock(const sound_client_t& client, const sound_capture_t& capture)
{
    const double speed = snd_renderbuffer->format.speed;
    if (client.timedemo)
        return {time_source_t::timedemo, FrameCount(client.server_time * speed)};
    // Multiplied before it is divided: a whole number of samples a frame stays whole.
    if (capture.active && !capture.realtime)
        return {time_source_t::capture, FrameCount(capture.frame * speed / capture.frame_rate)};
    if (snd_simulated)
        return {time_source_t::simulated, FrameCount((host_realtime - clock_state.start_time) * speed)};
    return {time_source_t::device, SndSys_GetSoundTime(), SndSys_DeviceIsExact() && !capture.active};
}

// A jump backwards that comes from starting or stopping a capture moves the clock on by whole rings instead.
uint32_t KeepTimeRising(uint32_t new_time, bool capturing, time_source_t source)
{
    output_clock_t& clock = clock_state;
    new_time += clock.extra_time;
    if (Later(clock.sound_time, new_time)) {
        if (capturing != clock.was_capturing) {
            const uint32_t capacity = snd_renderbuffer->capacity;
            const uint32_t jump = (clock.sound_time - new_time + capacity - 1) / capacity * capacity;
            clock.extra_time += jump;
            new_time += jump;
            Con_DevPrintf("S_PaintAndSubmit: new extra sound time = %u\n", clock.extra_time);
        } else if (source == time_source_t::device)
            Con_Printf("S_PaintAndSubmit: WARNING: newsoundtime < soundtime (%u < %u)\n", new_time, clock.sound_time);
    }
    return new_time;
}

uint32_t PaintEnd(time_source_t source)
{
    const snd_ringbuffer_t& ring = *snd_renderbuffer;
    const output_clock_t& clock = clock_state;
    const double speed = ring.format.speed;
    // A mix-ahead below 0 or no number paints up to the clock only; one beyond the ring, as far as the ring has room.
    uint32_t ahead = std::min(SaturateToInt<uint32_t>(speed * snd_mixahead.value), ring.capacity);
    if (source == time_source_t::device) {
        const double frame = std::min(3.0 * (clock.sound_time - clock.previous_time), 0.3 * speed);
        ahead = std::max(ahead, static_cast<uint32_t>(frame));
    }
    const uint32_t painted = LaterOf(ring.end, clock.sound_time);
    const uint32_t room = painted + ring.capacity - (ring.end - ring.start);
    return Later(room, clock.sound_time + ahead) ? clock.sound_time + ahead : room;
}

// The first paint of a new output starts afresh at the clock's time, since what the old output had painted ahead was
// never played. A recording, though, was handed that sound as it was painted: painting on from the clock would give
// it that stretch of time twice, and leave every later sound late by it. Its painting goes on where it ended instead.
void ResumeCapture()
{
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    output_clock_t& clock = clock_state;
    const std::optional<uint32_t> captured_end = std::exchange(clock.captured_end, std::nullopt);
    if (!captured_end)
        return;
    const uint32_t resume = *captured_end + clock.extra_time;
    // A recording that began since then has a clock of its own.
    if (int32_t(resume - clock.sound_time) > 0 && resume - clock.sound_time < ring.capacity)
        ring.start = ring.end = resume;
}

void PaintFrom(uint32_t painted, uint32_t end)
{
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    const size_t frame_size = ring.format.frame_size();
    while (int32_t(end - painted) > 0) {
        const uint32_t count = ring.run(painted, end - painted);
        S_MixToBuffer(ring.ring + size_t(painted % ring.capacity) * frame_size, count);
        painted += count;
        ring.end = painted;
    }
}

// Painting goes on at the clock when the clock has passed what was painted: the output ran dry for that long (the sound
// was muted while the window was in the background, or the machine stalled). A recording in real time is handed that
// time as silence, as it was heard; left out, it would bring every later sound forward by as much.
void Paint(uint32_t end, bool capture_follows_ring)
{
    const snd_ringbuffer_t& ring = *snd_renderbuffer;
    const uint32_t from = LaterOf(ring.end, clock_state.sound_time);
    if (capture_follows_ring && from != ring.end)
        S_CaptureSilence(from - ring.end);
    PaintFrom(from, end);
}

// A recording's clock moves a whole video frame at a time, which at a few frames a second is more than the mixer paints
// ahead and may be more than the ring holds. Every frame up to it belongs to the recording: what is due is painted in
// turn, a ring at most at a time, and counts as played.
void CatchUpWithCapture()
{
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    while (int32_t(clock_state.sound_time - ring.end) > 0) {
        ring.start = ring.end;
        PaintFrom(ring.end, ring.end + std::min(clock_state.sound_time - ring.end, ring.capacity));
    }
}

// How this frame's clock follows the last one's.
struct clock_change_t {
    bool capture_went_on; // a recording's clock both times
    bool output_started;  // no clock before
};

// A new clock starts the ring afresh, empty, at its time.
clock_change_t FollowClock(const time_reading_t& reading)
{
    output_clock_t& clock = clock_state;
    const clock_change_t change{
        .capture_went_on = reading.source == time_source_t::capture && clock.source == time_source_t::capture,
        .output_started = clock.source == time_source_t::none,
    };
    if (reading.source != clock.source) {
        const sound_lock_t lock;
        clock.sound_time = snd_renderbuffer->start = snd_renderbuffer->end = reading.time;
        ClearRing(*snd_renderbuffer);
        clock.source = reading.source;
    }
    return change;
}

// Mixes ahead of the clock, lets the ring's start follow the clock, and measures the latency that leaves.
void PaintAhead(time_source_t source, clock_change_t change, bool capture_follows_ring)
{
    const sound_lock_t lock;
    if (change.capture_went_on)
        CatchUpWithCapture();
    else if (change.output_started && source == time_source_t::capture)
        ResumeCapture();
    Paint(PaintEnd(source), capture_follows_ring);
    snd_ringbuffer_t& ring = *snd_renderbuffer;
    if (int32_t(clock_state.sound_time - ring.start) > 0)
        ring.start = clock_state.sound_time;
    if (snd_simulated)
        ring.start = ring.end;
    snd_latency_ms = static_cast<int>(uint64_t(ring.end - ring.start) * 1000 / ring.format.speed);
}

} // namespace

snd_ringbuffer_t* Snd_CreateRingBuffer(const snd_format_t& format, uint32_t frames, uint8_t* memory)
{
    if (memory && frames == 0)
        return nullptr;
    auto* ring = Mem_New<snd_ringbuffer_t>(snd_mempool);
    ring->format = format;
    ring->capacity = frames ? frames : (format.speed + 1) / 2;
    ring->owns_ring = !memory;
    ring->ring =
        memory ? memory : static_cast<uint8_t*>(Mem_Alloc(snd_mempool, size_t(ring->capacity) * format.frame_size()));
    ClearRing(*ring);
    return ring;
}

void Snd_FreeRingBuffer(snd_ringbuffer_t*& ring)
{
    if (!ring)
        return;
    const sound_lock_t lock;
    if (ring->owns_ring)
        Mem_Free(ring->ring);
    Mem_Free(ring);
    ring = nullptr;
}

void S_Init()
{
    RegisterFirstVariables();
    if (COM_CheckParm("-nosound")) {
        Cmd_AddCommand("play", Host_NoOperation_f, "does nothing because -nosound was specified");
        Cmd_AddCommand("play2", Host_NoOperation_f, "does nothing because -nosound was specified");
        return;
    }
    snd_mempool = Mem_AllocPool("sound");
    snd_simulated = COM_CheckParm("-simsound") != 0;
    RegisterCommands();
    Cvar_RegisterVariables({&nosound, &snd_precache, &snd_initialized, &snd_streaming, &ambient_level, &ambient_fade,
                            &snd_noextraupdate, &snd_show, &snd_mixahead, &snd_swapstereo, &snd_channellayout,
                            &snd_soundradius});
    Cvar_SetValueQuick(snd_initialized, 1);
    known_sfx = nullptr;
    S_ClearChannels();
}

void S_Startup()
{
    if (!snd_initialized || snd_renderbuffer)
        return;
    format_fixed_t fixed;
    snd_format_t format = WantedFormat(fixed);
    if (const auto& previous = clock_state.previous_format) {
        if (format.speed != previous->speed)
            Con_Printf("S_Startup: sound speed has changed! This is NOT supported yet. Falling back to previous speed "
                       "(%u Hz)\n",
                       previous->speed);
        format.speed = previous->speed;
        fixed.speed = true;
    }
    Snd_LimitFormat(format, fixed);
    if (snd_simulated) {
        snd_renderbuffer = Snd_CreateRingBuffer(format, 0, nullptr);
        Con_Print("S_Startup: simulating sound output\n");
    } else if (const auto opened = Snd_OpenBestFormat(format, fixed, SndSys_Init))
        format = *opened;
    else {
        snd_spatialized = false;
        return;
    }
    clock_state.previous_format = format;
    Con_Printf("Sound format: %dHz, %d channels, %d bits per sample\n", int(format.speed), int(format.channels),
               format.width * 8);
    WriteBack(snd_speed, int(format.speed));
    WriteBack(snd_width, format.width);
    WriteBack(snd_channels, format.channels);
    S_ForgetChannelLayout();
    S_SetChannelLayout(clock_state.last_flipped);
    StartClock();
}

void S_Shutdown()
{
    if (!snd_renderbuffer)
        return;
    clock_state.previous_painted_end = snd_renderbuffer->end;
    // An output closed before its first paint has handed nothing on since the one before it.
    if (clock_state.source != time_source_t::none)
        clock_state.captured_end = clock_state.source == time_source_t::capture
                                       ? std::optional(snd_renderbuffer->end - clock_state.extra_time)
                                       : std::nullopt;
    if (snd_simulated)
        Snd_FreeRingBuffer(snd_renderbuffer);
    else
        SndSys_Shutdown();
    snd_mix_in_callback = false;
    snd_spatialized = false;
}

void S_Terminate()
{
    S_Shutdown();
    if (!snd_initialized)
        return;
    S_FreeAllSounds();
    Cvar_SetValueQuick(snd_initialized, 0);
    Mem_FreePool(snd_mempool);
    clock_state = {}; // a later S_Init starts afresh
}

void S_Restart_f()
{
    if (audio_hooks.client_state().connected) {
        Con_Print("snd_restart would wreak havoc if you do that while connected!\n");
        return;
    }
    S_Shutdown();
    S_Startup();
}

void S_SoundInfo_f()
{
    if (!snd_renderbuffer) {
        Con_Print("sound system not started\n");
        return;
    }
    const snd_ringbuffer_t& ring = *snd_renderbuffer;
    Con_Printf("%5d speakers\n", int(ring.format.channels));
    Con_Printf("%5d frames\n", int(ring.capacity));
    Con_Printf("%5d samplebits\n", ring.format.width * 8);
    Con_Printf("%5d speed\n", int(ring.format.speed));
    Con_Printf("%5u total_channels\n", unsigned(total_channels));
}

int S_GetSoundRate()
{
    return snd_renderbuffer ? int(snd_renderbuffer->format.speed) : 0;
}

int S_GetSoundChannels()
{
    return snd_renderbuffer ? int(snd_renderbuffer->format.channels) : 0;
}

bool S_SoundStartsAtOnce()
{
    return !snd_renderbuffer || nosound || snd_spatialized;
}

void S_RememberViewFlip(bool flipped)
{
    clock_state.last_flipped = flipped;
}

void S_PaintAndSubmit()
{
    if (!snd_renderbuffer)
        return;
    const sound_client_t client = audio_hooks.client_state();
    const sound_capture_t capture = audio_hooks.capture_state();
    const time_reading_t reading = ReadClock(client, capture);
    // A recording in real time waits for its sound and takes no picture before it, so muting the output (a window in
    // the background) must not stop the painting: the recording is handed the game's sound, the device silence.
    const bool muted = reading.source == time_source_t::device && snd_block_depth > 0;
    // The device's callback goes on mixing by itself, so while sound is off it is told to keep quiet.
    snd_mix_silent = client.timedemo || nosound || (muted && capture.active);
    snd_report_missing = developer_insane && vid_window_focused;
    if (nosound)
        return;
    snd_mix_volume = volume.value;
    const clock_change_t change = FollowClock(reading);
    snd_mix_in_callback = reading.callback_mixing;
    output_clock_t& clock = clock_state;
    const bool real_time_capture = capture.active && capture.realtime;
    clock.painted_for_capture = clock.painted_for_capture && real_time_capture;
    if ((muted && !capture.active) || reading.callback_mixing) {
        // The clock moves on meanwhile: the first paint after the callback's mixing measures one frame, not all of
        // the time since the main thread painted last, or it would paint far ahead.
        clock.previous_time = reading.time + clock.extra_time;
        return;
    }

    clock.sound_time = KeepTimeRising(reading.time, capture.active, reading.source);
    clock.was_capturing = capture.active;
    // Only once this output has painted for the recording: up to then the ring's end is wherever painting last
    // stopped, before the callback took the mixing over.
    PaintAhead(reading.source, change, clock.painted_for_capture);
    clock.painted_for_capture = real_time_capture;
    clock.previous_time = clock.sound_time;
    Progress_TimeReport("audiomix");
}

void S_ExtraUpdate()
{
    if (snd_noextraupdate || !snd_spatialized)
        return;
    S_PaintAndSubmit();
}

void S_BlockSound()
{
    snd_block_depth++;
}

void S_UnblockSound()
{
    snd_block_depth--;
}
