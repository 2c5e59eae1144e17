// Turns the light samples of Z1BSP surfaces into lightmaps and maps of light directions.
#include "models/model.h"
#include "render/refresh.h"
#include "render/surfaces/scratch.h"
#include "render/textures/builtin.h"
#include "render/textures/texture.h"
#include "render/world/world.h"

#include <algorithm>

namespace {

// A sample of 128 under a style of 256.
constexpr uint32_t FULL_LIGHT = 128 * 256;

std::span<bgra_t> pixel_scratch;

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

void FillLight(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info, bool map_has_light)
{
    const surface_styles_t styles(info);
    const auto channel = [&](size_t at) {
        uint64_t light = map_has_light ? 0 : FULL_LIGHT;
        for (const style_block_t& style : styles)
            light += style.samples[at] * style.value;
        const uint64_t stain = info.stain_samples.empty() ? 256 : info.stain_samples[at];
        return static_cast<uint8_t>(std::min<uint64_t>(light * stain >> 16, 255));
    };
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = {channel(3 * i + 2), channel(3 * i + 1), channel(3 * i), 255};
}

vec3_t SampleAt(const uint8_t* block, size_t texel)
{
    return {float(block[3 * texel]), float(block[3 * texel + 1]), float(block[3 * texel + 2])};
}

// Each style's direction counts for as much as the light that it gives. Light without one, as on liquids, falls
// straight onto the surface.
void FillDirections(std::span<bgra_t> pixels, const z1_lightmapinfo_t& info)
{
    const surface_styles_t styles(info);
    const auto encode = [](float component) { return SaturateToInt<uint8_t>(component * 128 + 128); };
    for (size_t i = 0; i < pixels.size(); i++) {
        vec3_t sum{};
        for (const style_block_t& style : styles) {
            if (style.directions)
                sum += (SampleAt(style.directions, i) - vec3_t::all(128)) *
                       (Length(SampleAt(style.samples, i)) * static_cast<float>(style.value));
        }
        const vec3_t direction = IsZero(sum) ? vec3_t{0, 0, 1} : Normalized(sum);
        pixels[i] = {encode(direction.z), encode(direction.y), encode(direction.x), 255};
    }
}

void Upload(render_texture_t* texture, std::span<const bgra_t> pixels, const z1_lightmapinfo_t& info)
{
    const bytes_t bytes{reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size_bytes()};
    R_UpdateTexture(texture, bytes, info.lightmap_origin[0], info.lightmap_origin[1], info.smax(), info.tmax());
}

} // namespace

void R_Surf_BuildLightmap(model_t& model, const model_surface_t& surface)
{
    model.brush.lightmap_update_flags[&surface - model.surfaces.data()] = false;
    if (!surface.lightmap_info || !surface.lightmap_texture)
        return;

    const z1_lightmapinfo_t& info = *surface.lightmap_info;
    const auto pixels = R_Scratch(pixel_scratch, info.block_size() / 3);
    r_refresh.stats.lightmap_updates++;
    r_refresh.stats.lightmap_pixels += static_cast<int>(pixels.size());

    FillLight(pixels, info, !model.brush.light_data.empty());
    Upload(surface.lightmap_texture, pixels, info);
    if (surface.deluxemap_texture && surface.deluxemap_texture != r_tex_blankbump) {
        FillDirections(pixels, info);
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
