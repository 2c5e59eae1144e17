// Changes of layout and colour that keep an image's size.
#include "core/console.h"
#include "core/math/vector.h"
#include "core/numeric.h"
#include "fs/images/allocate.h"

#include <algorithm>
#include <cmath>

namespace {

// Calls `visit` with the index of each input pixel, in the order of the output.
template <typename Visit>
void ForEachFlipped(int width, int height, image_flips_t flips, Visit visit)
{
    // Both directions are reduced to a count and a step through the pixel array, so one pair of
    // loops serves all eight combinations of flips.
    struct axis_t {
        int count;
        ptrdiff_t step;
    };
    const axis_t x{width, flips.x ? -1 : 1};
    const axis_t y{height, flips.y ? -ptrdiff_t(width) : width};
    // The input pixel that comes out first. For 3 by 2 pixels flipped in x it is 2, and the order
    // is 2, 1, 0, 5, 4, 3.
    const ptrdiff_t first = (flips.x ? width - 1 : 0) + (flips.y ? ptrdiff_t(height - 1) * width : 0);
    // A diagonal flip walks down the columns: 3 by 2 pixels are visited as 0, 3, 1, 4, 2, 5, which
    // fills an output 2 wide and 3 high.
    const axis_t outer = flips.diagonal ? x : y;
    const axis_t inner = flips.diagonal ? y : x;
    for (int i = 0; i < outer.count; i++) {
        for (int j = 0; j < inner.count; j++)
            visit(size_t(first + i * outer.step + j * inner.step));
    }
}

// Dark values follow a straight line and the rest a power curve. Results are truncated: 10 becomes
// 0, 128 becomes 54 and 255 becomes 253, so nothing exceeds a byte.
channel_table_t MakeLinearFromSRGB()
{
    channel_table_t table;
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(i <= 10 ? i / 12.92 : 256 * std::pow((i / 256.0 + 0.055) / 1.0555, 2.4));
    return table;
}

} // namespace

// The size is tested before the constructor sees it, and a failed allocation becomes an empty
// result, so a decoder need not handle the exception.
std::optional<image_t> Image_TryAllocate(int width, int height)
{
    try {
        if (Image_IsValidSize(width, height))
            return image_t(width, height);
    } catch (const std::bad_alloc&) {
    }
    return std::nullopt;
}

std::optional<image_t> Image_Allocate(const char* decoder, int width, int height)
{
    std::optional<image_t> image = Image_TryAllocate(width, height);
    if (!image)
        Con_Printf("%s: not enough memory for %i by %i image\n", decoder, width, height);
    return image;
}

// `out` must be at least as long as `indices`; nothing here checks it.
void Image_Copy8bitBGRA(bytes_t indices, std::span<bgra_t> out, const bgra_palette_t& palette)
{
    std::transform(indices.begin(), indices.end(), out.begin(), [&](uint8_t index) { return palette[index]; });
}

image_t Image_FromIndices(bytes_t indices, int width, int height, const bgra_palette_t& palette)
{
    image_t image(width, height);
    // Surplus indices are ignored. With too few, the remaining pixels stay as the constructor left
    // them.
    Image_Copy8bitBGRA(indices.first(std::min(indices.size(), image.pixels.size())), image.pixels, palette);
    return image;
}

// Writes channels.size() bytes per pixel, and `out` must have room for them all. A negative
// channel stands for a constant, its low byte: {2, 1, 0, -1} with three input components reverses
// their order and appends 255.
void Image_CopyMux(std::span<uint8_t> out, bytes_t in, int width, int height, image_flips_t flips, int in_components,
                   std::span<const int> channels)
{
    uint8_t* next = out.data();
    ForEachFlipped(width, height, flips, [&](size_t index) {
        const uint8_t* pixel = &in[index * in_components];
        for (const int channel : channels)
            *next++ = channel < 0 ? uint8_t(channel) : pixel[channel];
    });
}

image_t Image_Flipped(image_view_t in, image_flips_t flips)
{
    // A diagonal flip exchanges the sides; the pixels can then be written straight through in
    // output order.
    image_t out = flips.diagonal ? image_t(in.height, in.width) : image_t(in.width, in.height);
    bgra_t* next = out.pixels.data();
    ForEachFlipped(in.width, in.height, flips, [&](size_t index) { *next++ = in.pixels[index]; });
    return out;
}

void Image_RemapRGB(std::span<uint8_t> pixels, const channel_table_t& first, const channel_table_t& second,
                    const channel_table_t& third)
{
    // Bytes left over after the last whole triple stay unchanged. Adding to `i`, not subtracting
    // from the size, avoids unsigned wrap-around on short input.
    for (size_t i = 0; i + 3 <= pixels.size(); i += 3) {
        pixels[i] = first[pixels[i]];
        pixels[i + 1] = second[pixels[i + 1]];
        pixels[i + 2] = third[pixels[i + 2]];
    }
}

void Image_LinearizeSRGB(std::span<bgra_t> pixels)
{
    // Computed at the first call and shared by later ones. Alpha is coverage, not colour, and is
    // passed through.
    static const channel_table_t linear = MakeLinearFromSRGB();
    for (bgra_t& pixel : pixels)
        pixel = {linear[pixel.b], linear[pixel.g], linear[pixel.r], pixel.a};
}

// Takes the sum of the three colours as height, from 0 to 765, and turns the slope at each pixel
// into a colour.
image_t Image_HeightmapToNormalmap_BGRA(image_view_t heights, float bump_scale)
{
    const auto height_at = [&](int x, int y) {
        const bgra_t& pixel = heights.at(x, y);
        return pixel.b + pixel.g + pixel.r;
    };
    // Maps -1, 0 and 1 to 1, 128 and 255, so flat ground has red and green at 128 and blue at 255.
    const auto encode = [](float component) { return SaturateToInt<uint8_t>(128 + component * 127); };
    // The neighbours are two pixels apart and heights run to 3 * 255. A scale of 0 means flat.
    const float rise = Clamp(6 * 255 / bump_scale, -1e15f, 1e15f);

    image_t normals(heights.width, heights.height);
    for (int y = 0; y < heights.height; y++) {
        // Edges wrap around to the opposite side, so that a repeating texture shows no seam.
        const int above = (y > 0 ? y : heights.height) - 1;
        const int below = y + 1 < heights.height ? y + 1 : 0;
        for (int x = 0; x < heights.width; x++) {
            const int left = (x > 0 ? x : heights.width) - 1;
            const int right = x + 1 < heights.width ? x + 1 : 0;
            // At scale 1 the rise is 1530; a full drop of 765 from left to right gives an x of
            // about 0.447 once normalised. The clamp keeps the rise finite and its square within a
            // float, which the normalisation needs.
            const vec3_t normal = Normalized(vec3_t{float(height_at(left, y) - height_at(right, y)),
                                                    float(height_at(x, below) - height_at(x, above)), rise});
            // The z component goes into blue and x into red. Alpha keeps the height, brought back
            // to 0..255 by the division.
            normals.at(x, y) = {encode(normal[2]), encode(normal[1]), encode(normal[0]), uint8_t(height_at(x, y) / 3)};
        }
    }
    return normals;
}
