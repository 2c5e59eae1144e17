/*
 * Paints, combines and exports floating-point pictures whose colours are not multiplied by their
 * alpha. Overlay does the blending, and Crop and Outlined are built on it, so its clipping and
 * alpha rules hold for them too. Values stay unrounded until ToBitmap makes bytes, which ToTGA
 * then writes.
 */
#include "bake/canvas.h"

namespace tools {

double Noise(double u, double v, int columns, int rows, int octaves, int seed)
{
    double sum = 0, total = 0;
    u = Fraction(u);
    v = Fraction(v);
    for (double weight = 1; octaves-- > 0; weight *= 0.55, columns *= 2, rows *= 2, seed += 101) {
        const int x = int(u * columns), y = int(v * rows);
        // The last column and row blend towards the first, which makes the pattern tile without a
        // seam.
        const int right = x + 1 < columns ? x + 1 : 0, below = y + 1 < rows ? y + 1 : 0;
        const double across = Ease(0, 1, u * columns - x);
        sum += weight * Mix(Mix(Chance(x, y, seed), Chance(right, y, seed), across),
                            Mix(Chance(x, below, seed), Chance(right, below, seed), across), Ease(0, 1, v * rows - y));
        total += weight;
    }
    return sum / total;
}

colour_t FireColour(double heat)
{
    // The second factor of red forces black at heat 0, where the first alone would still give
    // about 0.07.
    return {Ease(-0.1, 0.5, heat) * Ease(0, 0.1, heat), 0.92 * Ease(0.15, 1, heat), 0.7 * Ease(0.6, 1.15, heat)};
}

canvas_t ClearCanvas(int width, int height)
{
    return canvas_t::Filled(width, height, {{}, 0});
}

void Overlay(canvas_t& canvas, const canvas_t& top, int x, int y, double opacity)
{
    // Clips to both pictures, so x and y may be negative; Crop relies on this.
    for (int row = std::max(0, -y); row < std::min(top.height, canvas.height - y); row++)
        for (int column = std::max(0, -x); column < std::min(top.width, canvas.width - x); column++) {
            const double cover = top.at(column, row).alpha * opacity;
            pixel_t& under = canvas.at(x + column, y + row);
            // Alpha must grow before the colour is mixed: 0.5 over 0.5 gives 0.75, and the top
            // colour's share is 0.5 / 0.75. Over a clear pixel the share is 1.
            under.alpha += (1 - under.alpha) * cover;
            if (cover > 0)
                under.colour = Mix(under.colour, top.at(column, row).colour, cover / under.alpha);
        }
}

canvas_t Crop(const canvas_t& canvas, int x, int y, int width, int height)
{
    canvas_t part = ClearCanvas(width, height);
    Overlay(part, canvas, -x, -y);
    return part;
}

canvas_t Shrunk(const canvas_t& canvas, int factor)
{
    // The painter gets pixel centres, which its int parameters cut back to indices.
    return PaintCanvas(canvas.width / factor, canvas.height / factor, [&](int x, int y) {
        pixel_t sum = {{}, 0};
        for (int i = 0; i < factor * factor; i++) {
            const pixel_t& fine = canvas.at(x * factor + i % factor, y * factor + i / factor);
            // Weighted by alpha, so clear pixels don't tint the edges.
            sum = {sum.colour + fine.colour * fine.alpha, sum.alpha + fine.alpha};
        }
        return pixel_t{sum.colour / std::max(sum.alpha, 1e-9), sum.alpha / (factor * factor)};
    });
}

canvas_t Tinted(canvas_t canvas, const colour_t& tint)
{
    for (pixel_t& pixel : canvas.pixels)
        pixel.colour = pixel.colour * tint;
    return canvas;
}

canvas_t Outlined(const canvas_t& canvas, const colour_t& colour)
{
    canvas_t shadow = canvas, outlined = ClearCanvas(canvas.width, canvas.height);
    for (pixel_t& pixel : shadow.pixels)
        pixel.colour = colour;
    // Shadows pushed past the canvas edge are lost, so the picture needs a clear margin for a
    // whole outline.
    for (const auto& [x, y] : {std::pair(-1, 0), {1, 0}, {0, -1}, {0, 1}, {1, 1}})
        Overlay(outlined, shadow, x, y, 0.8);
    Overlay(outlined, canvas, 0, 0);
    return outlined;
}

bitmap_t ToBitmap(const canvas_t& canvas)
{
    const auto byte = [](double value) { return uint8_t(std::clamp(value, 0.0, 1.0) * 255 + 0.5); };
    bitmap_t bitmap = {canvas.width, canvas.height};
    bitmap.pixels.reserve(canvas.pixels.size());
    for (const auto& [colour, alpha] : canvas.pixels)
        bitmap.pixels.push_back({byte(colour.x), byte(colour.y), byte(colour.z), byte(alpha)});
    return bitmap;
}

bytes_t ToTGA(const canvas_t& canvas)
{
    const bitmap_t bitmap = ToBitmap(canvas);
    // Tested after rounding, so an alpha of 0.999 counts as opaque.
    const bool alpha = std::any_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](rgba8_t p) { return p.a < 255; });
    return WriteTGA(bitmap, {.alpha = alpha});
}

} // namespace tools
