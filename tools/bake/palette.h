// The sample game's 256 colours.
#pragma once

#include "bake/canvas.h"

namespace tools {

inline constexpr int FULLBRIGHT_COLOURS = 32;
inline constexpr int SHIRT_RAMP = 16, PANTS_RAMP = 96; // the engine swaps these 16 shades for a player's colours

const palette_t& GamePalette();

// Uses the colours that glow only if asked to.
uint8_t PaletteIndex(rgba8_t colour, bool glowing = false);

} // namespace tools
