// Choosing the output format: the limits, and what to try when the device refuses one.
#pragma once

#include "platform/audio_device.h"

#include <optional>

// Which of the three the user fixed; those are never lowered.
struct format_fixed_t {
    bool speed = false, width = false, channels = false;
};

// Keeps the format within 8,000..96,000 Hz, 1..2 bytes and 1, 2, 4, 6 or 8 channels; a parameter that had to change
// is no longer fixed. Returns whether anything changed.
bool Snd_LimitFormat(snd_format_t& format, format_fixed_t& fixed);

// A cheaper format to try next, or nothing once every parameter is at its least or fixed.
std::optional<snd_format_t> Snd_CheaperFormat(snd_format_t format, format_fixed_t& fixed);
