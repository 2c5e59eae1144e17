// The game palette, the variants that split an 8-bit skin into its layers, and gamma ramps.
#pragma once

#include "fs/images/image.h"

struct rgb_t {
    uint8_t r, g, b;
    friend constexpr bool operator==(const rgb_t&, const rgb_t&) = default;
};

// Each entry of palette_feature_flags is exactly one of these.
inline constexpr uint8_t PALETTE_FLAG_STANDARD = 1;
inline constexpr uint8_t PALETTE_FLAG_REVERSED = 2; // in a ramp that runs from bright to dark
inline constexpr uint8_t PALETTE_FLAG_PANTS = 4;
inline constexpr uint8_t PALETTE_FLAG_SHIRT = 8;
inline constexpr uint8_t PALETTE_FLAG_GLOW = 16; // fullbright
inline constexpr uint8_t PALETTE_FLAG_ZERO = 32;
inline constexpr uint8_t PALETTE_FLAG_TRANSPARENT = 128;

extern std::array<rgb_t, 256> palette_rgb; // as loaded, without texture gamma
extern std::array<uint8_t, 256> palette_feature_flags;

// What a variant leaves out is transparent black, unless said otherwise.
extern bgra_palette_t palette_bgra_opaque;
extern bgra_palette_t palette_bgra_transparent;  // without entry 255
extern bgra_palette_t palette_bgra_font;         // without entry 0
extern bgra_palette_t palette_bgra_nofullbright; // fullbrights become entry 0
extern bgra_palette_t palette_bgra_fullbrightonly;
extern bgra_palette_t palette_bgra_nocolormap; // without shirt and pants
extern bgra_palette_t palette_bgra_nocolormap_nofullbright;
extern bgra_palette_t palette_bgra_pants_white; // only the pants, as greys
extern bgra_palette_t palette_bgra_shirt_white; // only the shirt, as greys
extern bgra_palette_t palette_bgra_embeddedpic; // the characters '1'..'7' as ever more opaque white

// By player colour.
using player_colors_t = std::array<rgb_t, 16>;
extern player_colors_t palette_rgb_shirt, palette_rgb_shirt_scoreboard;
extern player_colors_t palette_rgb_pants, palette_rgb_pants_scoreboard;

// Registers r_colormap_palette and loads the palette.
void Palette_Init();
// Rebuilds every table from the search path. The renderer calls it whenever it starts.
void Palette_Load();

inline constexpr size_t PALETTE_RGB_SIZE = 3 * 256;
// An opaque palette from the red, green and blue bytes that a file brings with it.
bgra_palette_t Palette_FromRGB(bytes_t triplets);

// Entry i is curve(i / (size - 1) * prescale) ^ (1 / gamma) * scale + base, where the curve lifts the dark end by
// `contrast_boost` (1: a straight line).
void BuildGammaTable8(float prescale, float gamma, float scale, float base, float contrast_boost,
                      std::span<uint8_t> out);
void BuildGammaTable16(float prescale, float gamma, float scale, float base, float contrast_boost,
                       std::span<uint16_t> out);
