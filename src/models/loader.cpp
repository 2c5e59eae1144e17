/*
 * Fills in the parts of a model record that follow from its other data: bounds for each kind of
 * rotation, the order of surfaces by texture, and which vertex data the textures call for.
 * Surfaces and textures must be in place before the sort and the drawing step.
 */
#include "models/loader.h"

#include <algorithm>
#include <numeric>

cvar_t r_mipskins{CVAR_SAVE, "r_mipskins", "0",
                  "mipmaps model skins so they render faster in the distance and do not display noise artifacts, can "
                  "cause discoloration of skins if they contain undesirable border colors"};

void Mod_SetBounds(model_t& model, const box_t& box, float yaw_radius, float radius)
{
    model.normal_mins = box.mins;
    model.normal_maxs = box.maxs;
    model.yaw_mins = {-yaw_radius, -yaw_radius, box.mins.z};
    model.yaw_maxs = {yaw_radius, yaw_radius, box.maxs.z};
    model.rotated_mins = vec3_t::all(-radius);
    model.rotated_maxs = vec3_t::all(radius);
    model.radius = radius;
    model.radius_squared = radius * radius;
}

void Mod_SetBoundsFromBox(model_t& model, const box_t& box)
{
    // Takes the larger distance from the origin on each axis, so -3 to 1 counts as 3. Without z,
    // the length is the yaw radius.
    const vec3_t corner = Max(Abs(box.mins), Abs(box.maxs));
    Mod_SetBounds(model, box, Length(vec3_t{corner.x, corner.y, 0}), Length(corner));
}

void Mod_SortSurfacesByTexture(model_t& model)
{
    const std::span<int> sorted = Mem_AllocArray<int>(model.data_pool(), model.surface_count);
    std::iota(sorted.begin(), sorted.end(), model.first_surface);
    // Stable, so surfaces that share a texture stay in ascending order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](int a, int b) { return model.surfaces[a].texture < model.surfaces[b].texture; });
    model.sorted_surfaces = sorted;
}

void Mod_PrepareForDrawing(model_t& model)
{
    for (const texture_t& texture : model.textures) {
        // Flags are only ever switched on here, so one that was set earlier survives.
        model.want_normals |= texture.tcgen.kind == tcgen_kind_t::ENVIRONMENT;
        for (const deform_t& deform : texture.deforms) {
            model.want_normals |= deform.kind != deform_kind_t::NONE;
            model.want_tangents |= deform.kind == deform_kind_t::AUTOSPRITE;
        }
    }
    Mod_BuildVBOs(model.mesh, model.name.c_str());
}
