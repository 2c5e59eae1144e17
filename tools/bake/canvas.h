// Pictures in floating point, and the small arithmetic that paints them. Colours run from 0 to 1.
#pragma once

#include "writers/pictures.h"

namespace tools {

using colour_t = xyz_t;

constexpr colour_t Rgb(uint32_t hex)
{
    return {(hex >> 16) / 255.0, (hex >> 8 & 255) / 255.0, (hex & 255) / 255.0};
}

template <typename value_t>
value_t Mix(const value_t& a, const value_t& b, double share)
{
    return a + (b - a) * std::clamp(share, 0.0, 1.0);
}

// Eases from 0 at `from` to 1 at `to`, which may be the smaller.
inline double Ease(double from, double to, double value)
{
    const double t = std::clamp((value - from) / (to - from), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

inline double Fraction(double value)
{
    return value - std::floor(value);
}

// The same number between 0 and 1 for the same arguments, on every machine.
inline double Chance(int a, int b = 0, int c = 0)
{
    uint32_t bits = uint32_t(a) * 0x9E3779B1u + uint32_t(b) * 0x85EBCA77u + uint32_t(c) * 0xC2B2AE3Du + 0x27D4EB2Fu;
    bits = (bits ^ bits >> 15) * 0x2C1B3C6Du;
    bits = (bits ^ bits >> 12) * 0x297A2D39u;
    return (bits ^ bits >> 15) / 4294967296.0;
}

// Smooth noise around 0.5 that repeats when u or v grows by 1. Each further octave is twice as fine.
double Noise(double u, double v, int columns, int rows, int octaves, int seed);

// From black through red and orange to white.
colour_t FireColour(double heat);

struct pixel_t {
    colour_t colour;
    double alpha = 1;
};

using canvas_t = raster_t<pixel_t>;

// Calls painter(x, y) for each pixel's centre.
canvas_t PaintCanvas(int width, int height, const auto& painter)
{
    canvas_t canvas = canvas_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            canvas.at(x, y) = pixel_t{painter(x + 0.5, y + 0.5)};
    return canvas;
}

canvas_t ClearCanvas(int width, int height);
void Overlay(canvas_t& canvas, const canvas_t& top, int x, int y, double opacity = 1);
canvas_t Crop(const canvas_t& canvas, int x, int y, int width, int height);
canvas_t Shrunk(const canvas_t& canvas, int factor);
canvas_t Tinted(canvas_t canvas, const colour_t& tint);
canvas_t Outlined(const canvas_t& canvas, const colour_t& colour = {});

bitmap_t ToBitmap(const canvas_t& canvas);

// With an alpha channel only if the picture needs one.
bytes_t ToTGA(const canvas_t& canvas);

} // namespace tools
