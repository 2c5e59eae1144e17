// Colour spreads from the visible pixels into the transparent ones, a ring at a time.
#include "fs/images/image.h"

namespace {

// A queued pixel has its colour but must not pass it on until its whole ring is done.
enum class fill_state_t : uint8_t { waiting, queued, source };

// Above, below, left and right; the image wraps around.
std::array<size_t, 4> Neighbours(const image_t& image, size_t index)
{
    // In an image of 4 by 3 pixels, index 0 has the neighbours 8, 4, 3 and 1. What wraps is added
    // before the subtraction, so the index does not drop below zero on the way.
    const size_t width = image.width;
    const size_t count = image.pixels.size();
    const size_t x = index % width;
    return {(index >= width ? index : index + count) - width, index + width - (index + width < count ? 0 : count),
            (x > 0 ? index : index + width) - 1, index + 1 - (x + 1 < width ? 0 : width)};
}

// The average of the neighbours that are sources, weighted by alpha if any of them is visible.
bgra_t BlendSources(const image_t& image, std::span<const fill_state_t> states, size_t index)
{
    const std::array<size_t, 4> neighbours = Neighbours(image, index);
    bool any_visible = false;
    for (const size_t neighbour : neighbours)
        any_visible |= image.pixels[neighbour].a != 0;

    // Blue 200 at alpha 255 and blue 40 at alpha 85 give 54400 / 340 = 160. Further out no
    // neighbour is visible, and the sources count equally. `total` is not zero, because the caller
    // arrives here from a source.
    unsigned blue = 0, green = 0, red = 0, total = 0;
    for (const size_t neighbour : neighbours) {
        const bgra_t& pixel = image.pixels[neighbour];
        const unsigned weight = any_visible ? pixel.a : states[neighbour] == fill_state_t::source;
        blue += pixel.b * weight;
        green += pixel.g * weight;
        red += pixel.r * weight;
        total += weight;
    }
    const auto average = [&](unsigned sum) { return uint8_t((sum + total / 2) / total); };
    // Alpha stays 0: the pixel gains a colour but remains invisible.
    return {average(blue), average(green), average(red), 0};
}

} // namespace

// Returns how many pixels got a different colour. If all pixels are transparent there is nothing
// to spread, and the image stays as it was.
int Image_FillTransparentPixels(image_t& image)
{
    std::vector<fill_state_t> states(image.pixels.size(), fill_state_t::waiting);
    std::vector<uint32_t> ring, next_ring;
    for (size_t i = 0; i < image.pixels.size(); i++) {
        if (image.pixels[i].a != 0)
            ring.push_back(i);
    }

    int changed = 0;
    for (; !ring.empty(); ring.swap(next_ring)) {
        // The whole ring is marked before any blending, so a pixel between two of its members
        // mixes both, whichever is handled first.
        for (const size_t index : ring)
            states[index] = fill_state_t::source;
        next_ring.clear();
        for (const size_t index : ring) {
            for (const size_t neighbour : Neighbours(image, index)) {
                // Pixels already coloured are passed over, so each is blended once and the loop
                // ends.
                if (states[neighbour] != fill_state_t::waiting)
                    continue;
                states[neighbour] = fill_state_t::queued;
                next_ring.push_back(neighbour);
                const bgra_t color = BlendSources(image, states, neighbour);
                changed += color != image.pixels[neighbour];
                image.pixels[neighbour] = color;
            }
        }
    }
    return changed;
}
