// From the entities' network states to what is drawn in this frame.
#pragma once

#include "client/entity.h"

void CL_Update_Init();

// Once a host frame, after CL_SendMove: interpolates, predicts, places the view, and builds the scene.
void CL_UpdateWorld();

// Copies what the renderer knows of the client into r_refresh.client. CL_UpdateWorld and the scene calls do it.
void CL_PublishToRenderer();

// Brings one entity up to date; attachments go at most `limit` parents deep.
void CL_UpdateNetworkEntity(client_entity_t& entity, int limit, bool interpolate);
// Its trails, muzzle flash and ZW team flag.
void CL_UpdateNetworkEntityTrail(client_entity_t& entity);
// The first-person weapon, cl.view_model_entity, from the stats.
void CL_UpdateViewModel();

// After the client-side program has moved the view: places again whatever is attached to it or to another entity.
void CL_UpdateNetworkEntitiesForScene();

// The scale an entity is drawn at, from the sixteenths it is sent in. Those are truncated, so 0 comes of a scale under
// one sixteenth (a missing one is sent as 16): it is drawn at half of one, which keeps its matrix invertible.
float CL_ScaleFromWire(uint8_t sixteenths);

// The frames that the groups play at the client's time, blended as far as r_lerpmodels and r_lerpsprites allow.
frameblends_t CL_FrameBlend(const framegroupblends_t& groups, const model_t* model);

// Works out the inverse matrix, frame blend, scale and box from the matrix, the model and the frame groups.
void CL_UpdateRenderEntity(render_entity_t& render);

// `colormap` is shirt * 16 + pants; a negative one clears both.
void CL_SetEntityColormapColors(render_entity_t& render, int colormap);

// Where its lights, trails and sounds come from: the origin, or the middle of a brush model.
vec3_t CL_EntityCenter(const render_entity_t& render);

// The trail that the model's effect bits ask for, or else `otherwise`.
int CL_ModelTrailEffect(const render_entity_t& render, int otherwise);
