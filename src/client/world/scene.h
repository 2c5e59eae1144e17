// Filling the render scene with the engine's own entities and lights.
#pragma once

#include "render/entity.h"

inline constexpr int SCENE_NETWORK_ENTITIES = 1;
inline constexpr int SCENE_VIEW_MODEL = 2;

// The world, static entities, beams and sprite effects, with what the mask selects; then works out the view blend.
void CL_AddEntitiesToScene(int mask);

// The light flashes and the light styles.
void CL_AddLightsToScene();

// An entity for this frame alone, already in the scene; null when there is no room.
render_entity_t* CL_NewTempEntity(double shader_time);
