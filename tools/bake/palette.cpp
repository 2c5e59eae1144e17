#include "bake/palette.h"

namespace tools {
namespace {

// Sixteen ramps of sixteen shades. The engine expects ramps 8 to 13 to run from light to dark, and takes the colours
// of blood from ramp 4 and of sparks from ramps 6 and 14.
palette_t MakePalette()
{
    constexpr uint32_t BRIGHTEST[14] = {0xEBEBEB, 0xA87C52, 0x9FB4D0, 0x86A04E, 0xB01812, 0xD08A3C, 0xF4D060,
                                        0xE0B898, 0x9A78B8, 0xB86078, 0xB8AC98, 0x58A898, 0x7C8898, 0x4868D8};
    canvas_t colours = canvas_t::Filled(256, 1);
    for (int i = 0; i < 256; i++) {
        const int ramp = i / 16, shade = i % 16;
        colour_t& colour = colours.pixels[i].colour;
        if (ramp < 14)
            colour = Rgb(BRIGHTEST[ramp]) * (ramp == 0  ? shade / 15.0
                                             : ramp < 8 ? (shade + 1) / 16.0
                                                        : 1 - shade / 16.0);
        else if (ramp == 14)
            colour = FireColour(0.12 + shade / 16.0);
        else
            colour =
                shade < 8 ? Rgb(0x60F0E0) * ((shade + 1) / 8.0) : Mix(Rgb(0x4870E0), Rgb(0xFFFFFF), (shade - 8) / 6.0);
    }
    palette_t palette;
    std::copy_n(ToBitmap(colours).pixels.begin(), 256, palette.begin());
    return palette;
}

// The nearest entry for every colour of five bits a channel.
bytes_t MakeLookup()
{
    bytes_t lookup;
    for (int i = 0; i < 1 << 15; i++) {
        const rgba8_t colour = {uint8_t((i >> 10) * 8 + 4), uint8_t((i >> 5 & 31) * 8 + 4), uint8_t((i & 31) * 8 + 4)};
        lookup.push_back(NearestColour(GamePalette(), colour, 256 - FULLBRIGHT_COLOURS));
    }
    return lookup;
}

} // namespace

const palette_t& GamePalette()
{
    static const palette_t palette = MakePalette();
    return palette;
}

uint8_t PaletteIndex(rgba8_t colour, bool glowing)
{
    static const bytes_t lookup = MakeLookup();
    if (glowing)
        return NearestColour(GamePalette(), colour, 255);
    return lookup[colour.r >> 3 << 10 | colour.g >> 3 << 5 | colour.b >> 3];
}

} // namespace tools
