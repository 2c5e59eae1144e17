// Points scattered over a box, for tests that compare two ways of doing one thing at many places.
#pragma once

#include "core/math/vector.h"

#include <random>

// The same numbers on every run, and with every standard library.
class random_points_t {
public:
    float number(float low, float high) { return low + (high - low) * static_cast<float>(engine() >> 8) / (1 << 24); }
    vec3_t in(const box_t& box)
    {
        return {number(box.mins.x, box.maxs.x), number(box.mins.y, box.maxs.y), number(box.mins.z, box.maxs.z)};
    }

private:
    std::mt19937 engine;
};
