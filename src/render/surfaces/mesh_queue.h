// The transparent queue: whatever is blended is queued during the opaque passes, and then drawn from far to near.
#pragma once

#include "core/math/vector.h"

#include <span>

struct render_entity_t;
struct rtlight_t;

inline constexpr size_t MESHQUEUE_MAX_BATCH = 256;

// Gets the numbers of up to MESHQUEUE_MAX_BATCH pieces that follow each other in depth and were queued with this
// callback, entity and light. It must not queue anything.
using meshqueue_callback_t = void (*)(const render_entity_t* entity, const rtlight_t* light,
                                      std::span<const int> numbers);

// Empties the queue, for the current view.
void R_MeshQueue_BeginScene();
// `center` is in world space. The entity and the light may be null; what `number` means is the callback's affair.
void R_MeshQueue_AddTransparent(const vec3_t& center, meshqueue_callback_t callback, const render_entity_t* entity,
                                int number, const rtlight_t* light = nullptr);
// Draws and empties it.
void R_MeshQueue_RenderTransparent();
