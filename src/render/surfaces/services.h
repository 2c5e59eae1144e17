// What the drawing of surfaces calls in the rest of the renderer.
#pragma once

#include "render/surfaces/model_ops.h"
#include "render/surfaces/prepare.h"

bool R_CullBox(const box_t& box);
bool R_CullBoxCustomPlanes(const box_t& box, std::span<const plane_t> planes);
float R_FogAmountAtPoint(const vec3_t& point);
void R_Surf_ApplyFogToList(surface_list_t surfaces);
void R_Water_AddPlane(const model_surface_t& surface);
void R_Model_Sprite_Draw(const render_entity_t& entity);
