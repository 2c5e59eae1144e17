// Turns the light samples of Z1BSP surfaces into lightmaps and maps of light directions.
#include "models/model.h"
#include "render/refresh.h"
#include "render/surfaces/scratch.h"
#include "render/textures/builtin.h"
#include "render/textures/texture.h"
#include "render/world/world.h"

#include <algorithm>
#include <cmath>

namespace {

// A sample of 128 under a style of 256.
constexpr uint32_t FULL_LIGHT = 128 * 256;

std::span<bgra_t> pixel_scratch;
std::span<uint32_t> light_scratch;  // red, green and blue of each texel, the styles' light added in turn
std::span<float> direction_scratch; // seven planes of a value a texel: sums, directions and weights

// Light beyond this comes out at 255 under any stain but 0, so it may be cut down to it before it is multiplied by a
// stain's byte in 32 bits.
constexpr uint32_t STRONGEST_LIGHT = (uint32_t{1} << 24) - 1;

// The samples of one light style, and how bright that is now.
struct style_block_t {
    uint32_t value;
    const uint8_t* samples;
    const uint8_t* directions; // may be null
};

class surface_styles_t {
public:
    explicit surface_styles_t(const z1_lightmapinfo_t& info)
    {
        const size_t size = info.block_size();
        for (; count < blocks.size() && info.styles[count] != NO_LIGHTSTYLE; count++) {
            const size_t start = count * size;
            if (info.samples.size() < start + size)
                break;
            blocks[count] = {r_refresh.scene.lightstyle_values[info.styles[count]], &info.samples[start],
                             info.deluxe_samples.size() >= start + size ? &info.deluxe_samples[start] : nullptr};
        }
    }

    const style_block_t* begin() const { return blocks.data(); }
    const style_block_t* end() const { return blocks.data() + count; }

private:
    std::array<style_block_t, MAX_SURFACE_STYLES> blocks{};
    size_t count = 0;
};

// Each pass runs along the whole block, so that the compiler can take several values at a time. The sums are exact:
// four styles of at most 255 times 65,535 fit in 32 bits.
std::span<const uint32_t> AddLight(const z1_lightmapinfo_t& info, bool map_has_light)
{
    const auto light = R_Scratch(light_scratch, info.block_size());
    std::fill(light.begin(), light.end(), map_has_light ? 0 : FULL_LIGHT);
    // There, the even light that liquids are given would make them twice as bright as the walls.
    if (!map_has_light)
        return light;
    for (const style_block_t& style : surface_styles_t(info)) {
        const uint32_t value = style.value;
        for (size_t at = 0; at < light.size(); at++)
            light[at] += style.samples[at] * value;
    }
    return light;
}

// Planes of one value a texel, so that the square roots and divisions run along plain arrays.
struct direction_planes_t {
    std::span<float> x, y, z;
};

direction_planes_t Planes(std::span<float> values, size_t first, size_t texels)
{
    return {values.subspan(first * texels, texels), values.subspan((first + 1) * texels, texels),
            values.subspan((first + 2) * texels, texels)};
}

// One plane to a loop, as the compiler gives up on loops that might read what they write through too many arrays.
void Divide(std::span<float> quotients, std::span<const float> dividends, std::span<const float> divisors)
{
    for (size_t i = 0; i < quotients.size(); i++)
        quotients[i] = dividends[i] / divisors[i];
}

// A component of a light direction, stored as 128 more than it is.
constexpr auto DIRECTION_OF_BYTE = [] {
    std::array<float, 256> components{};
    for (int byte = 0; byte < 256; byte++)
        components[byte] = static_cast<float>(byte - 128);
    return components;
}();

// Each style's direction counts for as much as the light that it gives, added in the order of the styles. One pass a
// style: the bytes come three to a texel, which the compiler cannot widen without SSSE3, so each texel's weight and
// products are taken as its bytes are read, with nothing stored in between.
direction_planes_t AddDirections(const z1_lightmapinfo_t& info, size_t texels)
{
    const auto values = R_Scratch(direction_scratch, 7 * texels);
    const direction_planes_t sums = Planes(values, 0, texels);
    std::fill_n(values.begin(), 3 * texels, 0.0f);
    for (const style_block_t& style : surface_styles_t(info)) {
        if (!style.directions)
            continue;
        const auto value = static_cast<float>(style.value);
        for (size_t i = 0; i < texels; i++) {
            const uint8_t* light = &style.samples[3 * i];
            const uint8_t* toward = &style.directions[3 * i];
            // Exact, as the squares and their sum are whole numbers below 2^24.
            const auto square = static_cast<float>(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
            const float weight = std::sqrt(square) * value;
            sums.x[i] += DIRECTION_OF_BYTE[toward[0]] * weight;
            sums.y[i] += DIRECTION_OF_BYTE[toward[1]] * weight;
            sums.z[i] += DIRECTION_OF_BYTE[toward[2]] * weight;
        }
    }
    return sums;
}

// What Normalized gives, a zero length leaving the sum as it is.
direction_planes_t Normalize(const direction_planes_t& sums, size_t texels)
{
    const direction_planes_t unit = Planes(direction_scratch, 3, texels);
    const std::span<float> length = direction_scratch.subspan(6 * texels, texels);
    for (size_t i = 0; i < texels; i++) {
        const float x = sums.x[i], y = sums.y[i], z = sums.z[i];
        const float root = std::sqrt(x * x + y * y + z * z);
        length[i] = root + static_cast<float>(root == 0);
    }
    for (auto axis : {&direction_planes_t::x, &direction_planes_t::y, &direction_planes_t::z})
        Divide(unit.*axis, sums.*axis, length);
    return unit;
}

void Upload(render_texture_t* texture, std::span<const bgra_t> pixels, const z1_lightmapinfo_t& info)
{
    const bytes_t bytes{reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes()};
    R_UpdateTexture(texture, bytes, info.lightmap_origin[0], info.lightmap_origin[1], info.smax(), info.tmax());
}

} // namespace

void R_Surf_FillLightmap(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info, bool map_has_light)
{
    const std::span<const uint32_t> light = AddLight(info, map_has_light);
    const std::span<const uint8_t> stains = info.stain_samples;
    const auto channel = [&](size_t at) {
        if (stains.empty())
            return static_cast<uint8_t>(std::min<uint32_t>(light[at] >> 8, 255));
        return static_cast<uint8_t>(std::min<uint32_t>(std::min(light[at], STRONGEST_LIGHT) * stains[at] >> 16, 255));
    };
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = {channel(3 * i + 2), channel(3 * i + 1), channel(3 * i), 255};
}

// Light without a direction, as on liquids, falls straight onto the surface.
void R_Surf_FillDeluxemap(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info)
{
    const direction_planes_t sums = AddDirections(info, pixels.size());
    const direction_planes_t unit = Normalize(sums, pixels.size());
    // SaturateToInt, in a form without branches that the compiler widens; NaN gives 0.
    const auto encode = [](float component) {
        return static_cast<uint8_t>(std::max(0.0f, std::min(component * 128 + 128, 255.0f)));
    };
    // The other two components of the unit vector are 0 there.
    for (size_t i = 0; i < pixels.size(); i++) {
        const bool none = (int{sums.x[i] == 0} & int{sums.y[i] == 0} & int{sums.z[i] == 0}) != 0;
        unit.z[i] = none ? 1.0f : unit.z[i];
    }
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = {encode(unit.z[i]), encode(unit.y[i]), encode(unit.x[i]), 255};
}

void R_Surf_BuildLightmap(model_t& model, const model_surface_t& surface)
{
    model.brush.lightmap_update_flags[&surface - model.surfaces.data()] = false;
    if (!surface.lightmap_info || !surface.lightmap_texture)
        return;

    const z1_lightmapinfo_t& info = *surface.lightmap_info;
    const auto pixels = R_Scratch(pixel_scratch, info.block_size() / 3);
    r_refresh.stats.lightmap_updates++;
    r_refresh.stats.lightmap_pixels += static_cast<int>(pixels.size());

    R_Surf_FillLightmap(pixels, info, !model.brush.light_data.empty());
    Upload(surface.lightmap_texture, pixels, info);
    if (surface.deluxemap_texture && surface.deluxemap_texture != r_tex_blankbump) {
        R_Surf_FillDeluxemap(pixels, info);
        Upload(surface.deluxemap_texture, pixels, info);
    }
}

void R_Surf_CheckLightStyles(model_t& model)
{
    if (!(r_refresh.lightmap_intensity > 0))
        return;
    for (model_lightstyle_t& style : model.brush.light_styles) {
        const int value = r_refresh.scene.lightstyle_values[style.style];
        if (std::exchange(style.value, value) == value)
            continue;
        for (int surface : style.surfaces)
            model.brush.lightmap_update_flags[surface] = true;
    }
}

void R_Surf_UpdateLightmaps(model_t& model, bool is_world)
{
    const std::span<const uint8_t> flagged = model.brush.lightmap_update_flags;
    if (flagged.empty())
        return;

    const bool all = std::exchange(model.brush.lightmap_update_all, false) || !is_world;
    for (int i = model.first_surface; i < model.first_surface + model.surface_count; i++) {
        if (flagged[i] && (all || r_refresh.view_cache.world_surface_visible[i]))
            R_Surf_BuildLightmap(model, model.surfaces[i]);
    }
}
