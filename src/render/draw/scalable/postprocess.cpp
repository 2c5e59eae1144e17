/*
 * Lays a black outline, shadow and blur under a glyph, working on coverage alone and mixing the
 * glyph back in last. The setup call builds two weight tables, keeps them with their settings for
 * the whole file, and tells how much padding a glyph needs. The drawing call uses the tables and
 * settings without checking that they exist, so a setup must come first.
 */
#include "render/draw/scalable/postprocess.h"

#include "core/numeric.h"

#include <cmath>
#include <optional>

namespace {

constexpr int RADIUS = 8;

// Weights of 0..255 for the offsets -RADIUS..RADIUS.
using taps_t = std::array<uint8_t, 2 * RADIUS + 1>;
using coverage_t = std::vector<uint8_t>; // laid out like the glyph

std::optional<font_settings_t> current;
std::array<taps_t, 2 * RADIUS + 1> outline_disc;
taps_t blur_kernel;

// Rounded up to whole pixels, so 2.3 gives 3. A negative distance, where a shift pulls an effect
// away from that side, gives 0.
int Reach(float distance)
{
    return Clamp(SaturateToInt(std::ceil(distance)), 0, RADIUS);
}

void BuildOutlineDisc(const font_settings_t& settings)
{
    for (int y = -RADIUS; y <= RADIUS; y++) {
        for (int x = -RADIUS; x <= RADIUS; x++) {
            // The disc's centre lies opposite the shift, since a pixel looks back to where its
            // shadow comes from. The rim fades over one pixel: unshifted, an outline of 1 gives
            // 255 at distance 1 and 0 at distance 2.
            const float depth = settings.outline + 1 - std::hypot(settings.shadowx + x, settings.shadowy + y);
            outline_disc[y + RADIUS][x + RADIUS] = RoundToInt<uint8_t>(depth * 255);
        }
    }
}

void BuildBlurKernel(const font_settings_t& settings)
{
    const auto weight = [&settings](int tap) -> double {
        const double distance = settings.shadowz + tap;
        if (settings.blur > 0)
            return std::exp(-distance * distance / (2.0 * settings.blur * settings.blur));
        // Without blur a single tap has weight, the one that undoes shadowz, so the pass is a
        // plain shift: a shadowz of 2 picks tap -2.
        return std::floor(distance + 0.5) == 0;
    };
    const int first = -Reach(settings.blur + settings.shadowz), last = Reach(settings.blur - settings.shadowz);
    double sum = 0;
    for (int tap = first; tap <= last; tap++)
        sum += weight(tap);
    blur_kernel = {};
    for (int tap = first; tap <= last; tap++)
        blur_kernel[tap + RADIUS] = RoundToInt<uint8_t>(weight(tap) / sum * 255);
}

coverage_t Outlined(const image_t& glyph)
{
    coverage_t result(glyph.pixels.size());
    for (int y = 0; y < glyph.height; y++) {
        for (int x = 0; x < glyph.width; x++) {
            int strongest = 0;
            for (int dy = -std::min(y, RADIUS); dy <= std::min(glyph.height - 1 - y, RADIUS); dy++) {
                for (int dx = -std::min(x, RADIUS); dx <= std::min(glyph.width - 1 - x, RADIUS); dx++)
                    strongest =
                        std::max(strongest, outline_disc[dy + RADIUS][dx + RADIUS] * glyph.at(x + dx, y + dy).a);
            }
            result[y * glyph.width + x] = (strongest + 128) / 255;
        }
    }
    return result;
}

// Along the axis that has `length` values, `stride` apart.
coverage_t Blurred(const coverage_t& source, int length, int stride)
{
    coverage_t result(source.size());
    for (int i = 0; i < std::ssize(source); i++) {
        // The column for a stride of 1, the row for a stride of the width: in a glyph 10 wide,
        // value 37 is at column 7 of row 3.
        const int place = i / stride % length;
        int sum = 0;
        for (int tap = -std::min(place, RADIUS); tap <= std::min(length - 1 - place, RADIUS); tap++)
            sum += blur_kernel[tap + RADIUS] * source[i + tap * stride];
        result[i] = std::min(sum / 255, 255);
    }
    return result;
}

} // namespace

glyph_padding_t Font_PostprocessSetup(const font_settings_t& settings)
{
    if (current != settings) {
        BuildOutlineDisc(settings);
        BuildBlurKernel(settings);
        current = settings;
    }
    const int before = Reach(settings.blur - settings.shadowz), after = Reach(settings.blur + settings.shadowz);
    return {Reach(settings.outline - settings.shadowx) + before, Reach(settings.outline + settings.shadowx) + after,
            Reach(settings.outline - settings.shadowy) + before, Reach(settings.outline + settings.shadowy) + after};
}

void Font_Postprocess(image_t& glyph)
{
    // The blur kernel also carries the shadowz shift, so that alone calls for the passes.
    const bool blurs = current->blur > 0 || current->shadowz != 0;
    if (!blurs && current->outline <= 0 && current->shadowx == 0 && current->shadowy == 0)
        return;

    coverage_t backdrop = Outlined(glyph);
    if (blurs)
        backdrop = Blurred(Blurred(backdrop, glyph.width, 1), glyph.height, glyph.width);

    for (size_t i = 0; i < backdrop.size(); i++) {
        bgra_t& pixel = glyph.pixels[i];
        // Past this test alpha is at least 1, so the division for the level cannot be by 0.
        if (backdrop[i] == 0)
            continue;
        // A glyph alpha of 128 over a backdrop of 128 gives an alpha of 192 and a grey level of
        // 170.
        const uint8_t alpha = 255 - (255 - backdrop[i]) * (255 - pixel.a) / 255;
        const uint8_t level = pixel.a * 255 / alpha;
        pixel = {level, level, level, alpha};
    }
}
