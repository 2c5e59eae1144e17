// The hash by which equal vertices are found and welded.
#pragma once

#include "core/math/vector.h"

#include <bit>

// Equal positions hash alike, 0 and -0 included. Any of its bits may serve as an index.
inline uint32_t Mod_HashPosition(const vec3_t& position)
{
    uint64_t hash = 0;
    for (float coordinate : {position.x, position.y, position.z}) {
        hash = (hash ^ std::bit_cast<uint32_t>(coordinate + 0.0f)) * 0x9E3779B97F4A7C15u;
        hash ^= hash >> 32;
    }
    return static_cast<uint32_t>(hash);
}
