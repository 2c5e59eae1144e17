// From surface indices to lists of surfaces, and from those to runs of one material.
#pragma once

#include "render/refresh.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/prepare.h"
#include "render/surfaces/scratch.h"
#include "render/water_state.h"

// There is one list: it lasts until the next is made.
inline std::span<const model_surface_t*> r_surface_list;

// Those surfaces of r_batch's entity for which `wanted(place in indices)` holds.
template <typename Wanted>
surface_list_t R_Surf_List(std::span<const int> indices, Wanted wanted)
{
    const auto list = R_Scratch(r_surface_list, indices.size());
    size_t count = 0;
    for (size_t i = 0; i < indices.size(); i++) {
        if (wanted(i))
            list[count++] = &r_batch.model_surfaces[indices[i]];
    }
    return list.first(count);
}

inline surface_list_t R_Surf_List(std::span<const int> indices)
{
    return R_Surf_List(indices, [](size_t) { return true; });
}

inline bool R_Surf_IsWorld()
{
    return r_batch.entity == r_refresh.scene.world_entity;
}

// Of the world, only those that the view can see.
inline surface_list_t R_Surf_ListVisible(std::span<const int> indices)
{
    if (!R_Surf_IsWorld())
        return R_Surf_List(indices);
    const uint8_t* visible = r_refresh.view_cache.world_surface_visible.data();
    return R_Surf_List(indices, [&](size_t i) { return visible[indices[i]]; });
}

// Calls `visit` with each run of one material, which is then r_batch's texture. With `lightmaps`, surfaces that have
// one are kept apart from those that have none.
template <typename Visit>
void R_Surf_ForEachMaterial(surface_list_t surfaces, bool lightmaps, Visit visit)
{
    const auto together = [lightmaps](const model_surface_t& a, const model_surface_t& b) {
        return a.texture == b.texture && (!lightmaps || !a.lightmap_texture == !b.lightmap_texture);
    };
    R_Surf_ForEachRun(surfaces, together, [&](surface_list_t run) {
        r_batch.texture = R_GetCurrentTexture(run[0]->texture);
        r_batch.use_lightmap_texture = lightmaps && run[0]->lightmap_texture;
        visit(run);
    });
}

// Whether r_batch's texture has any of these MATERIAL_* flags.
inline bool R_MaterialHas(int flags)
{
    return r_batch.texture->current_material_flags & flags;
}

// The views of water planes leave out the surfaces that would need such views themselves.
inline bool R_MaterialIsHiddenInWaterView()
{
    return water_state.rendering_scene && R_MaterialHas(MATERIALS_WATERPLANE);
}
