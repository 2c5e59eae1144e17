// Choosing the output format: the limits, and what to try when the device refuses one.
#pragma once

#include "core/function_ref.h"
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

// Opens the device in the format, or fills in what it suggests instead (a speed of 0 for nothing).
using snd_open_t = function_ref_t<bool(const snd_format_t& wanted, snd_format_t& suggested)>;
// Tries the format, then each suggestion of the device and each cheaper format once, until one opens; prints every
// attempt. The format that opened, or nothing.
std::optional<snd_format_t> Snd_OpenBestFormat(snd_format_t format, format_fixed_t fixed, snd_open_t open);
