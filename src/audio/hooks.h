// The calls that sound makes upward, all on the main thread. The loading screen, the time report and starting the
// video go through core/progress.h.
#pragma once

#include "audio/sound.h"

#include <optional>

inline constexpr int MAX_SPEAKERS = 8;

// One sample frame for a recording: on a 16-bit scale but not yet clipped. The order is front left and right, rear
// left and right, centre, low frequency, side left and right.
using capture_frame_t = std::array<int32_t, MAX_SPEAKERS>;

struct sound_capture_t {
    bool active = false;   // a recording with sound is running
    bool realtime = false; // otherwise sound follows the recording's clock
    int64_t frame = 0;     // drawn frames so far
    double frame_rate = 0; // drawn frames per second
};

struct audio_hooks_t {
    sound_client_t (*client_state)() = [] { return sound_client_t(); };

    // The centre of a brush model, else the entity's origin; nothing while the entity is inactive or out of range.
    std::optional<vec3_t> (*entity_origin)(int entity) = [](int) { return std::optional<vec3_t>(); };
    // For a number above SOUND_PROGRAM_ENTITIES; nothing when that entity is gone.
    std::optional<vec3_t> (*program_entity_origin)(int entity) = [](int) { return std::optional<vec3_t>(); };

    sound_capture_t (*capture_state)() = [] { return sound_capture_t(); };
    // Every block that is mixed while the capture is active.
    void (*capture_block)(std::span<const capture_frame_t> frames) = [](std::span<const capture_frame_t>) {};
};

extern audio_hooks_t audio_hooks;
