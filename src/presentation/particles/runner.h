// What the effects share: the script runner, the built-in definitions behind it, and the small functions both use.
#pragma once

#include "client/collision.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/spawn.h"

#include <optional>

// No loop of an effect turns more often than this, whatever the count, quality or length.
inline constexpr int MAX_EFFECT_LOOP = 16384;

// The turns of a loop that runs while `n` > 0, taking 1 each time.
int EffectLoopTurns(double n);
// cl_particles_quality, or nothing when it is not above 0 (then no effect makes particles).
std::optional<float> EffectQuality();

vec3_t RandomInBox(const box_t& box);
// The game palette as 0xRRGGBB. Only the low eight bits of the index count.
int CL_PaletteColor(int index);
// Under water or slime (not lava), as effects decide it.
bool CL_EffectUnderWater(const vec3_t& point);

// Runs the scripts' blocks for the number, or the built-in definition when there are none.
void CL_ParticleEffect_FromScripts(const effect_request_t& request);
void CL_ParticleEffect_Fallback(const effect_request_t& request);

// Only while cl_particles is on.
particle_t* CL_SpawnIfEnabled(const particle_spawn_t& spawn);

// A flash that fades by itself, and a light for this frame only.
void CL_EffectLightFlash(const vec3_t& origin, float radius, const vec3_t& color, float decay, float lifetime,
                         int cubemap = 0, bool shadow = true);
void CL_EffectFrameLight(const vec3_t& origin, float radius, const vec3_t& color, int cubemap = 0, bool shadow = true);

void CL_PointFile_f();
