// What the client keeps alive for a moment by itself: sprite effects, beams and flashes of light.
#pragma once

#include "lighting/rtlight.h"

struct model_t;

void CL_Effects_Init();
void CL_Effects_Clear();

// Plays frames of a model once.
void CL_Effect(const vec3_t& origin, int model_index, int start_frame, int frame_count, float frame_rate);

// Lasts 0.2 seconds, and replaces the beam that the same entity (unless 0) already has.
void CL_NewBeam(int entity, const vec3_t& start, const vec3_t& end, model_t* model, bool lightning);

// `matrix` places it, without the radius. It loses `decay` units of radius a second, and dims at the same pace. A
// lifetime of 0 leaves its end to the decay; with neither it lasts for one frame.
void CL_AddLightFlash(const matrix4x4_t& matrix, float radius, float decay, float lifetime,
                      const light_properties_t& properties);

// The steps of CL_AddEntitiesToScene and CL_AddLightsToScene.
void CL_RelinkBeams();
void CL_RelinkEffects();
void CL_RelinkLightFlashes();

// What is alive at the moment.
struct beam_t {
    int entity = 0;
    bool lightning = false;
    model_t* model = nullptr; // null: a free slot
    double endtime = 0;       // a ZW game's client time, which after weeks a float would step by half a second
    vec3_t start{}, end{};
};
std::span<const beam_t> CL_Beams();
// As the last relinking left them: a radius of 0 is a free slot.
std::span<const dlight_t> CL_LightFlashes();
