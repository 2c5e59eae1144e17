// Adding the current light to surfaces, in a lighting mode of render_mode.h.
#pragma once

#include "render/surfaces/draw_list.h"

// Makes the entity, which may be the world, current in r_batch, with the light in its space.
void R_Shadow_SetupEntityLight(const render_entity_t& entity);

// Triangles of the prepared batch, with r_batch.texture. The 32-bit elements must be given.
void R_Shadow_RenderLighting(mesh_range_t range, const mesh_elements_t& elements);
