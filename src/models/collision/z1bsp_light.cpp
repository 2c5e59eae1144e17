// The light at a point of a Z1BSP map: that of the first lightmapped surface straight below.
#include "models/collision/operations.h"
#include "models/hooks.h"
#include "models/model.h"

namespace {

// Nothing when the point, which is in the surface's plane, lies outside its lightmap.
std::optional<vec3_t> SampleSurface(const z1_lightmapinfo_t& info, vec3_t point)
{
    const vec2_t texel = info.texinfo->project(point);
    const float s = (texel.x - info.texturemins[0]) / TEXELS_PER_SAMPLE,
                t = (texel.y - info.texturemins[1]) / TEXELS_PER_SAMPLE;
    // A point a little before the first sample is beyond the face, and is left to the face it is over; a point
    // that is not a number is over none.
    if (!(s >= 0 && t >= 0))
        return std::nullopt;
    const int column = SaturateToInt(s), row = SaturateToInt(t);
    if (column < 0 || column >= info.smax() - 1 || row < 0 || row >= info.tmax() - 1)
        return std::nullopt;

    vec3_t light{};
    for (size_t i = 0; i < info.styles.size() && info.styles[i] != NO_LIGHTSTYLE; i++) {
        const bytes_t block = info.samples.subspan(i * info.block_size());
        const auto sample = [&](int x, int y) {
            const bytes_t rgb = block.subspan(3 * (static_cast<size_t>(y) * info.smax() + x));
            return vec3_t(basic_vec3_t<uint8_t>{rgb[0], rgb[1], rgb[2]});
        };
        const auto along_row = [&](int y) { return Lerp(sample(column, y), sample(column + 1, y), s - column); };
        light += Lerp(along_row(row), along_row(row + 1), t - row) *
                 (model_hooks.lightstyle_value(info.styles[i]) / 32768.0f);
    }
    return light;
}

std::optional<vec3_t> SampleNodeSurfaces(const model_t& model, const bsp_node_t& node, vec3_t point)
{
    for (const model_surface_t& surface : model.surfaces.subspan(node.firstsurface, node.numsurfaces)) {
        const z1_lightmapinfo_t* info = surface.lightmap_info;
        if (!(surface.texture->base_material_flags & MATERIAL_WALL) || !info || info->samples.empty())
            continue;
        if (const std::optional<vec3_t> light = SampleSurface(*info, point))
            return light;
    }
    return std::nullopt;
}

std::optional<vec3_t> Mod_Z1BSP_SampleLightNode(const model_t& model, const bsp_cell_t* cell, vec3_t top, vec3_t bottom)
{
    while (!cell->is_leaf()) {
        const bsp_node_t& node = cell->as_node();
        const float top_side = node.plane->distance_to(top), bottom_side = node.plane->distance_to(bottom);
        if ((top_side < 0) != (bottom_side < 0)) {
            const float height =
                node.plane->type == 2 ? node.plane->dist : Lerp(top.z, bottom.z, top_side / (top_side - bottom_side));
            const vec3_t middle{top.x, top.y, height};
            if (const std::optional<vec3_t> light =
                    Mod_Z1BSP_SampleLightNode(model, node.children[top_side < 0], top, middle))
                return light;
            if (const std::optional<vec3_t> light = SampleNodeSurfaces(model, node, middle))
                return light;
            top = middle;
        }
        cell = node.children[bottom_side < 0];
    }
    return std::nullopt;
}

} // namespace

light_sample_t Mod_Z1BSP_SampleLight(const model_t& model, vec3_t point)
{
    constexpr vec3_t UP{0, 0, 1};
    if (model.brush.light_data.empty())
        return {.ambient = vec3_t::all(1), .direction = UP};
    const auto light = Mod_Z1BSP_SampleLightNode(model, model.brush.root, point + UP * 0.125f, point - UP * 65536.0f);
    return {.ambient = light.value_or(vec3_t{}), .direction = UP};
}
