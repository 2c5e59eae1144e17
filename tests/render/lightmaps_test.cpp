// The pixels of a surface's lightmap and map of light directions, against the same sums worked out a texel at a time.
#include "core/numeric.h"
#include "fs/images/image.h"
#include "models/bsp.h"
#include "render/gl_main.h"
#include "render/refresh.h"
#include "render/world/world.h"
#include "support/allocations.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// 90 texels: the widened loops take four or eight at a time and leave some over.
constexpr int TEXELS_WIDE = 15, TEXELS_HIGH = 6, TEXELS = TEXELS_WIDE * TEXELS_HIGH;
constexpr size_t BLOCK = 3 * TEXELS;

// The light of each used style at one of a texel's 3 * TEXELS values, in the styles' order.
std::vector<std::pair<uint32_t, size_t>> StylesAt(const z1_lightmapinfo_t& info, size_t at)
{
    std::vector<std::pair<uint32_t, size_t>> styles;
    for (size_t i = 0; i < MAX_SURFACE_STYLES && info.styles[i] != NO_LIGHTSTYLE; i++) {
        if (info.samples.size() < (i + 1) * BLOCK)
            break;
        styles.emplace_back(r_refresh.scene.lightstyle_values[info.styles[i]], i * BLOCK + at);
    }
    return styles;
}

uint8_t LightAt(const z1_lightmapinfo_t& info, bool map_has_light, size_t at)
{
    // A map without light data is drawn at full light, even where a surface was given samples of its own.
    uint64_t light = 128 * 256;
    if (map_has_light) {
        light = 0;
        for (const auto& [value, sample] : StylesAt(info, at))
            light += uint64_t{info.samples[sample]} * value;
    }
    const uint64_t stain = info.stain_samples.empty() ? 256 : info.stain_samples[at];
    return static_cast<uint8_t>(std::min<uint64_t>(light * stain >> 16, 255));
}

vec3_t Triple(std::span<const uint8_t> bytes, size_t at)
{
    return {float(bytes[at]), float(bytes[at + 1]), float(bytes[at + 2])};
}

bgra_t DirectionAt(const z1_lightmapinfo_t& info, size_t texel)
{
    vec3_t sum{};
    for (const auto& [value, sample] : StylesAt(info, 3 * texel)) {
        if (info.deluxe_samples.size() >= sample + 3)
            sum += (Triple(info.deluxe_samples, sample) - vec3_t::all(128)) *
                   (Length(Triple(info.samples, sample)) * static_cast<float>(value));
    }
    const vec3_t direction = IsZero(sum) ? vec3_t{0, 0, 1} : Normalized(sum);
    const auto encode = [](float component) { return SaturateToInt<uint8_t>(component * 128 + 128); };
    return {encode(direction.z), encode(direction.y), encode(direction.x), 255};
}

struct surface_t {
    std::vector<uint8_t> samples, directions, stains;
    z1_lightmapinfo_t info;
};

// Random light and directions for each style, with some texels dark or without a direction; or, `full`, every
// sample at 255 under every stain from 0 to 255, where the largest sums are.
surface_t Surface(std::array<uint8_t, MAX_SURFACE_STYLES> styles, bool with_stains, bool with_directions, bool full,
                  unsigned seed)
{
    std::mt19937 random(seed);
    surface_t surface;
    const size_t used = std::find(styles.begin(), styles.end(), NO_LIGHTSTYLE) - styles.begin();
    for (size_t i = 0; i < used * BLOCK; i++) {
        const bool dark = i % 11 == 0, flat = i % 13 == 0;
        surface.samples.push_back(full ? 255 : dark ? 0 : static_cast<uint8_t>(random()));
        surface.directions.push_back(flat ? 128 : static_cast<uint8_t>(random()));
    }
    for (size_t i = 0; with_stains && i < BLOCK; i++)
        surface.stains.push_back(static_cast<uint8_t>(full ? i : i % 7 == 0 ? 0 : i % 5 == 0 ? 255 : random()));
    surface.info.styles = styles;
    surface.info.extents = {(TEXELS_WIDE - 1) * TEXELS_PER_SAMPLE, (TEXELS_HIGH - 1) * TEXELS_PER_SAMPLE};
    surface.info.samples = surface.samples;
    if (with_directions)
        surface.info.deluxe_samples = surface.directions;
    surface.info.stain_samples = surface.stains;
    return surface;
}

TEST(Lightmaps, PixelsAreTheStylesSumsOfEachTexel)
{
    // The renderer's pool lasts as long as the program, as the scratch arrays do.
    if (!r_renderer_pool)
        r_renderer_pool = Mem_AllocPool("Renderer");
    // Style 0 normal, 1 dark, 2 at the highest value, 3 bright, 4 dim.
    r_refresh.scene.lightstyle_values[0] = 256;
    r_refresh.scene.lightstyle_values[1] = 0;
    r_refresh.scene.lightstyle_values[2] = 65535;
    r_refresh.scene.lightstyle_values[3] = 700;
    r_refresh.scene.lightstyle_values[4] = 37;
    constexpr uint8_t END = NO_LIGHTSTYLE;
    const struct {
        std::array<uint8_t, MAX_SURFACE_STYLES> styles;
        bool stains, directions, map_has_light, full = false;
    } cases[] = {
        {{0, END, END, END}, false, true, true},
        {{0, 3, END, END}, true, true, true},
        {{4, 1, 3, 0}, true, true, true},
        {{2, 2, 2, 2}, false, true, true},
        {{2, 2, 2, 2}, true, true, true},
        {{1, END, END, END}, false, true, true},
        {{3, 4, END, END}, true, false, true},
        {{END, END, END, END}, false, true, true},
        {{END, END, END, END}, true, true, false},
        {{0, END, END, END}, false, true, false},
        {{2, END, END, END}, true, true, true, true},
        {{2, 2, END, END}, true, true, true, true},
        {{2, 2, 2, 2}, true, true, true, true},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        const surface_t surface = Surface(c.styles, c.stains, c.directions, c.full, seed++);
        std::vector<bgra_t> light(TEXELS), directions(TEXELS);
        R_Surf_FillLightmap(light, surface.info, c.map_has_light);
        R_Surf_FillDeluxemap(directions, surface.info);
        // Built again, as in a frame after the first, from the scratch arrays as they are.
        EXPECT_EQ(test::CountAllocations([&] {
                      R_Surf_FillLightmap(light, surface.info, c.map_has_light);
                      R_Surf_FillDeluxemap(directions, surface.info);
                  }),
                  0);
        for (size_t texel = 0; texel < TEXELS; texel++) {
            const bgra_t expected{LightAt(surface.info, c.map_has_light, 3 * texel + 2),
                                  LightAt(surface.info, c.map_has_light, 3 * texel + 1),
                                  LightAt(surface.info, c.map_has_light, 3 * texel), 255};
            ASSERT_EQ(light[texel], expected) << "case " << seed - 1 << ", texel " << texel;
            ASSERT_EQ(directions[texel], DirectionAt(surface.info, texel))
                << "case " << seed - 1 << ", texel " << texel;
        }
    }
}

} // namespace
