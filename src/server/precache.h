// The numbers by which models, sounds and particle effects go over the wire. Each refusal is printed and gives 0.
#pragma once

#include "core/text/string.h"

enum class precache_t {
    look_up,
    add_and_warn, // for what uses a name that should have been precached
    add,
};

int SV_ModelIndex(std::string_view name, precache_t mode);
int SV_SoundIndex(std::string_view name, precache_t mode);
// 0, in silence, for a name that no effect script has.
int SV_EffectNameIndex(std::string_view name);

// Fills sv.models for one entry of sv.model_precache. Main thread only.
void SV_LoadPrecachedModel(int index);
