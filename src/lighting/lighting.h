// What a frame asks of the lighting, in the order in which it does. The lights are the world's (world/world_lights.h)
// and those of r_refresh.scene. Whether lighting is deferred is r_shading.prepass.active; the cvars are in cvars.h.
#pragma once

#include "models/model.h"

// Registers the cvars, the editor's commands, mod_generatelightmaps and the module "R_Shadow".
void R_Shadow_Init();

// Once a view: moves the light editor's cursor and selection.
void R_Shadow_EditLights_Frame();

// Once a scene, after the animation cache is filled and the transparent queue begun: decides what each light reaches.
void R_PrepareRTLights();
// With r_shadows: poses the models that cast.
void R_Shadow_PrepareModelShadows();

bool R_Shadow_ShadowMappingEnabled();

// While r_shading.prepass.active: fills the buffers that the surfaces then take their light from.
void R_Shadow_DrawPrepass();
// r_shadows 2 with shadow mapping, before the surfaces are drawn.
void R_Shadow_DrawModelShadowMaps();
// r_shadows with stencil volumes, after the surfaces are drawn.
void R_Shadow_DrawModelShadows();
// Unless r_shading.prepass.active: adds the lights to the opaque surfaces, and queues the transparent ones.
void R_Shadow_DrawLights();
// While r_shading.prepass.active, where R_Shadow_DrawLights would be: the lights' debug views.
void R_Shadow_DrawDeferredDebugViews();
void R_Shadow_DrawCoronas();

// The light editor's panel, among the 2D overlays.
void R_Shadow_EditLights_DrawInfo();

// The world's baked light at a point, and with `dynamic` an estimate of the scene's lights, as ambient light.
light_sample_t R_LightPoint(const vec3_t& point, bool dynamic);
