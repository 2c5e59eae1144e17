// Random numbers for the game, all from the C library's generator so that one seed repeats a run. Not for secrets.
#pragma once

#include "core/math/vector.h"

#include <cstdlib>

inline void Random_Seed(unsigned seed)
{
    std::srand(seed);
}

// 0..2^31-1
inline int Random_Int()
{
    return std::rand();
}

// Between the two, never exactly either.
inline float Random_Float(double low, double high)
{
    return static_cast<float>(low + (high - low) * ((Random_Int() >> 8) + 0.5) / (1 << 23));
}

inline vec3_t Random_InUnitSphere()
{
    for (;;) {
        const vec3_t point{Random_Float(-1, 1), Random_Float(-1, 1), Random_Float(-1, 1)};
        if (LengthSquared(point) <= 1)
            return point;
    }
}
