// The light at a point of a Z1BSP map: that of the first lightmapped surface straight below.
#include "models/collision/operations.h"
#include "models/hooks.h"
#include "models/model.h"

#include <algorithm>

namespace {

// Nothing when the point, which is in the surface's plane, lies outside its lightmap.
std::optional<vec3_t> SampleSurface(const z1_lightmapinfo_t& info, vec3_t point)
{
    const vec2_t texel = info.texinfo->project(point);
    const float s = (texel.x - info.texturemins[0]) / TEXELS_PER_SAMPLE,
                t = (texel.y - info.texturemins[1]) / TEXELS_PER_SAMPLE;
    // A point a little before the first sample or after the last is beyond the face, and is left to the face it is
    // over; a point that is not a number is over none. One on the face's edge is on the face: at the edge of a step
    // there is no face beside it in its plane, and what lies below the step is another floor, or rock.
    const float last_column = static_cast<float>(info.smax() - 1), last_row = static_cast<float>(info.tmax() - 1);
    if (!(s >= 0 && t >= 0 && s <= last_column && t <= last_row))
        return std::nullopt;
    const int column = SaturateToInt(s), row = SaturateToInt(t);

    vec3_t light{};
    for (size_t i = 0; i < info.styles.size() && info.styles[i] != NO_LIGHTSTYLE; i++) {
        const bytes_t block = info.samples.subspan(i * info.block_size());
        // On the last column or row the sample beyond it has no weight, and is not there.
        const auto sample = [&](int x, int y) {
            x = std::min(x, info.smax() - 1);
            y = std::min(y, info.tmax() - 1);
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
        // The light of a liquid's stand-in samples is none: what is in it, or over it, takes that of the floor below.
        if (!(surface.texture->base_material_flags & MATERIAL_WALL) || !info || info->samples.empty() ||
            info->even_light)
            continue;
        if (const std::optional<vec3_t> light = SampleSurface(*info, point))
            return light;
    }
    return std::nullopt;
}

struct light_found_t {
    vec3_t light;
    float height; // of the face it was found on
};

// How many times one query may look down both sides of a wall that its line runs along: a bound, as a map's tree may
// have one plane on the way down again and again.
constexpr int MAX_WAYS_BESIDE_WALLS = 4;

// Down the line from top to bottom, which is straight down.
std::optional<light_found_t> SampleLightBelow(const model_t& model, const bsp_cell_t* cell, vec3_t top, vec3_t bottom,
                                              int& ways_left)
{
    while (!cell->is_leaf()) {
        const bsp_node_t& node = cell->as_node();
        const float top_side = node.plane->distance_to(top), bottom_side = node.plane->distance_to(bottom);
        if (top_side == 0 && bottom_side == 0 && ways_left > 0) {
            // The line runs along a wall, as it does at the very edge of a step: a face on either side may be under
            // it, and the higher one is.
            ways_left--;
            const auto front = SampleLightBelow(model, node.children[0], top, bottom, ways_left);
            const auto back = SampleLightBelow(model, node.children[1], top, bottom, ways_left);
            if (front && back)
                return front->height >= back->height ? front : back;
            return front ? front : back;
        }
        if ((top_side < 0) != (bottom_side < 0)) {
            const float height =
                node.plane->type == 2 ? node.plane->dist : Lerp(top.z, bottom.z, top_side / (top_side - bottom_side));
            const vec3_t middle{top.x, top.y, height};
            if (const auto found = SampleLightBelow(model, node.children[top_side < 0], top, middle, ways_left))
                return found;
            if (const std::optional<vec3_t> light = SampleNodeSurfaces(model, node, middle))
                return light_found_t{*light, height};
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
    int ways_left = MAX_WAYS_BESIDE_WALLS;
    const auto found = SampleLightBelow(model, model.brush.root, point + UP * 0.125f, point - UP * 65536.0f, ways_left);
    return {.ambient = found ? found->light : vec3_t{}, .direction = UP};
}
