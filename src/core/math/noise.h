// Procedural noise for textures and vertex deforms.
#pragma once

#include <cstdint>
#include <span>

// Fills size x size bytes with noise that tiles, stretched over 0..255. Size and grid are powers of two.
void fractalnoise(std::span<uint8_t> pixels, int size, int start_grid);

// The same with no work buffer, and not stretched.
void fractalnoise_fast(std::span<uint8_t> pixels, int size, int start_grid);

// Value noise in -1..1.
float noise4d(float x, float y, float z, float w);
