// Squares that face the eye: coronas, and the light editor's marks.
#pragma once

#include "models/material.h"
#include "render/frame/quads.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"

// The square is spanned by the view's right and up directions, so it lies parallel to the screen
// wherever its center is. It reaches half_size each way: 16 gives sides of 32 units. The view must
// be set up before the call.
inline quad_corners_t R_Shadow_BillboardQuad(const vec3_t& center, float half_size)
{
    return R_CalcSpriteQuad(center, r_refresh.view.right, r_refresh.view.up, half_size, -half_size, -half_size,
                            half_size);
}

// Unlit and blended. `material_flags` say how; `entity_flags` are RENDER_*.
inline void R_Shadow_DrawBillboard(const quad_corners_t& quad, skin_frame_t* skin, const vec3_t& color,
                                   int material_flags, uint32_t entity_flags = 0)
{
    // The entity is set first because the draw call below takes its geometry and color from it.
    R_Surf_SetCustomEntity({.color = Vec4(color, 1),
                            .flags = entity_flags,
                            .positions = quad,
                            .texcoords = sprite_texcoords,
                            .triangle_count = 2,
                            .elements = quad_elements});
    R_DrawCustomSurface(skin, identity_matrix,
                        material_flags | MATERIAL_FULLBRIGHT | MATERIAL_BLENDED | MATERIAL_NOCULLFACE);
}
