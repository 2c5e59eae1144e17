// An entity's surfaces in each pass of a scene, and under each real-time light. R_ModelDrawOps hands these out.
#pragma once

#include "render/surfaces/model_ops.h"

void R_Z1BSP_DrawSky(const render_entity_t& entity);
void R_Z1BSP_DrawAddWaterPlanes(const render_entity_t& entity);
void R_Z1BSP_Draw(const render_entity_t& entity);
void R_Z1BSP_DrawDepth(const render_entity_t& entity);
void R_Z1BSP_DrawPrepass(const render_entity_t& entity);
// Collision geometry, triangle outlines and vertex directions, as the r_show* cvars ask.
void R_Z1BSP_DrawDebug(const render_entity_t& entity);

light_info_t GetLightInfo(const render_entity_t& entity, const light_query_t& query);

void R_Z1BSP_CompileShadowVolume(const render_entity_t& entity, const shadow_source_t& source,
                                 std::span<const int> surfaces);
void R_Z1BSP_DrawShadowVolume(const render_entity_t& entity, const shadow_source_t& source,
                              std::span<const int> surfaces);
void R_Z1BSP_CompileShadowMap(const render_entity_t& entity, const shadow_source_t& source,
                              std::span<const int> surfaces);
void R_Z1BSP_DrawShadowMap(int side, const render_entity_t& entity, const shadow_source_t& source,
                           std::span<const int> surfaces, bytes_t surface_sides);
void R_Z1BSP_DrawLight(const render_entity_t& entity, std::span<const int> surfaces, bytes_t triangle_bits);
