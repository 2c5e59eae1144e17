// Plain shapes for what has no look of its own: entities without a model, locations, and the server's boxes.
#pragma once

#include "core/math/vector.h"

struct render_entity_t;

// Draws it at once, or queues it when it is translucent.
void R_DrawNullModel(const render_entity_t& entity);

// Blended and fogged, in world space. Depth test and culling are the caller's.
void R_DrawBoundingBox(const vec4_t& color, const box_t& box);

void R_QueueLocationBoxes();
void R_QueueServerEntityBoxes();
