// The posed vertices of animated entities, worked out once for all the passes of a view, in the frame-data arena.
#pragma once

#include "render/surfaces/prepare.h"

// Forgets those of the scene's entities.
void R_AnimCache_Clear();
// Adds what the entity lacks. False when it shows its model's own vertices, or the arena is full.
bool R_AnimCache_PrepareEntity(render_entity_t& entity, vertex_needs_t needs);
// For every entity that the view can see.
void R_AnimCache_FillVisible();

// Whether the entity's vertices differ from those that its model stores.
bool R_IsPosed(const render_entity_t& entity);
