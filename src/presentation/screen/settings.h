// For the settings that the screen keeps within limits, so that they are also saved that way.
#pragma once

#include "core/cvar.h"
#include "core/numeric.h"

inline void Cvar_Bound(cvar_t& var, float low, float high)
{
    if (const float bounded = Clamp(var.value, low, high); bounded != var.value)
        Cvar_SetValueQuick(var, bounded);
}
