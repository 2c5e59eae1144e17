// Mixes every busy channel into sample frames of the output's format.
#pragma once

#include <cstdint>

// Paints exactly `frames` frames at `destination` and moves every busy channel on by as many. Runs under the device
// lock or on the device's thread, and allocates nothing.
void S_MixToBuffer(uint8_t* destination, uint32_t frames);
