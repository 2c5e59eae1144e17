// Filling the render scene with the engine's own entities and lights.
#pragma once

#include "render/entity.h"

#include <string_view>
#include <utility>

struct client_entity_t;

inline constexpr int SCENE_NETWORK_ENTITIES = 1;
inline constexpr int SCENE_VIEW_MODEL = 2;

// The world, static entities, beams and sprite effects, with what the mask selects; then works out the view blend.
void CL_AddEntitiesToScene(int mask);
// The lights that its effects and state ask for, then the entity itself unless it is not drawn.
void CL_AddNetworkEntityToScene(client_entity_t& entity);

// The light flashes and the light styles.
void CL_AddLightsToScene();
// A style's brightness at `t` tenths of a second: for real-time lights (1 is normal) and for lightmaps (256 is).
std::pair<float, uint16_t> CL_LightStyleValues(std::string_view map, float t);

// An entity for this frame alone, already in the scene; null when there is no room.
render_entity_t* CL_NewTempEntity(double shader_time);
