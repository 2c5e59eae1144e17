// Scorches and blood, painted into the samples by which a surface's light is multiplied.
#include "core/math/random.h"
#include "models/model.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/world/world.h"

#include <cmath>

namespace {

// The strength that covers a sample wholly; less than 1 leaves no mark.
constexpr float FULL_STRENGTH = 64;

// One mark on its way down the trees. R_Stain moves its origin into the space of each model in
// turn, while the radius and colours stay the same.
struct stain_t {
    vec3_t origin; // in the model's space
    float radius;
    // The fourth component is the strength at the centre, measured against FULL_STRENGTH.
    vec4_t first_color, second_color;
};

// False when the stain is too faint this far from its centre.
bool StainSample(const stain_t& stain, float distance, uint8_t* sample)
{
    // Drawn anew for each sample, strength included, which makes the mark speckled.
    const vec4_t color = Lerp(stain.first_color, stain.second_color, Random_Float(0, 1));
    // Falls evenly to 0 at the radius. A strength of 128 and a radius of 32 give 64 at distance
    // 16, which covers wholly, and 32 at distance 24, which covers half.
    const float strength = color.w * (1 - distance / stain.radius);
    if (!(strength >= 1))
        return false;
    const float cover = std::min(strength / FULL_STRENGTH, 1.0f);
    for (int channel = 0; channel < 3; channel++)
        sample[channel] = SaturateToInt<uint8_t>(Lerp<float>(sample[channel], color[channel], cover));
    return true;
}

// `impact` is the point of the surface's plane under the stain's centre, which is `height` above it.
bool StainSurface(const stain_t& stain, z1_lightmapinfo_t& info, const vec3_t& impact, float height)
{
    const vec2_t texel = info.texinfo->project(impact);
    // Counted in whole texels from the corner of the surface's lightmap.
    const float center_s = std::trunc(texel.x - static_cast<float>(info.texturemins[0]));
    const float center_t = std::trunc(texel.y - static_cast<float>(info.texturemins[1]));
    const auto first = [&](float center) {
        return std::max(0, SaturateToInt((center - stain.radius) / TEXELS_PER_SAMPLE));
    };
    const auto last = [&](float center, int size) {
        return std::min(size - 1, SaturateToInt((center + stain.radius) / TEXELS_PER_SAMPLE));
    };

    bool stained = false;
    const int width = info.smax();
    // When the stain lies beside the lightmap, the first row or column is past the last and
    // nothing is painted.
    for (int row = first(center_t); row <= last(center_t, info.tmax()); row++) {
        for (int column = first(center_s); column <= last(center_s, width); column++) {
            // The height counts as a third side: offsets of 12 and 16 texels at height 15 make a
            // distance of 25.
            const float distance = Length(vec3_t{center_s - static_cast<float>(column * TEXELS_PER_SAMPLE),
                                                 center_t - static_cast<float>(row * TEXELS_PER_SAMPLE), height});
            if (distance < stain.radius)
                stained |= StainSample(stain, distance, &info.stain_samples[3 * (size_t(row) * width + column)]);
        }
    }
    return stained;
}

// Goes down to each node whose plane the stain may touch. The surfaces of a node lie on its plane,
// so one height and one impact point serve them all.
void R_Surf_StainNode(const stain_t& stain, model_t& model, const bsp_cell_t& cell)
{
    if (cell.is_leaf())
        return;
    const bsp_node_t& node = cell.as_node();
    const float height = node.plane->distance_to(stain.origin);

    if (std::abs(height) <= stain.radius) {
        const vec3_t impact = stain.origin - node.plane->normal * height;
        for (int i = node.firstsurface; i < node.firstsurface + node.numsurfaces; i++) {
            z1_lightmapinfo_t* info = model.surfaces[i].lightmap_info;
            // Flagged only if a sample was painted; R_Surf_UpdateLightmaps then builds the
            // lightmap anew.
            if (info && !info->stain_samples.empty() && StainSurface(stain, *info, impact, height))
                model.brush.lightmap_update_flags[i] = true;
        }
    }
    // With a radius of 30, a height of 10 goes down both sides, and a height of 50 only the front.
    if (height >= -stain.radius)
        R_Surf_StainNode(stain, model, *node.children[0]);
    if (height <= stain.radius)
        R_Surf_StainNode(stain, model, *node.children[1]);
}

} // namespace

void R_Stain(const vec3_t& origin, float radius, const vec4_t& first_color, const vec4_t& second_color)
{
    model_t* world = r_refresh.scene.world_model;
    // Without light data in the world, the brush entities get no stains either.
    if (!world || !world->brush.root || world->brush.light_data.empty())
        return;

    stain_t stain{origin, radius, first_color, second_color};
    R_Surf_StainNode(stain, *world, *world->brush.root);
    for (const render_entity_t* entity : r_refresh.client.brush_entities) {
        model_t* model = entity->model;
        if (!model || !model->is_submodel() || !model->brush.root)
            continue;
        // Worked out from the argument, not from stain.origin, which still holds the place in the
        // previous model's space.
        stain.origin = Matrix4x4_Transform(entity->inverse_matrix, origin);
        R_Surf_StainNode(stain, *model, *model->brush.root);
    }
}
