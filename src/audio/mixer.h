// Mixes every busy channel into sample frames of the output's format.
#pragma once

#include <cstdint>

// Who mixes. A running video capture is handed the blocks that the main thread mixes, and never those of the device's
// callback: the recording is written on the main thread, which may take the mixing over while the callback mixes.
enum class mix_caller_t { main_thread, device_callback };

// Paints exactly `frames` frames at `destination` and moves every busy channel on by as many. Runs under the device
// lock or on the device's thread, and allocates nothing.
void S_MixToBuffer(uint8_t* destination, uint32_t frames, mix_caller_t caller = mix_caller_t::main_thread);

// Hands a running video capture `frames` frames of silence, for time that the main thread passed over without painting
// (the output ran dry meanwhile). Main thread, under the device lock.
void S_CaptureSilence(uint32_t frames);
