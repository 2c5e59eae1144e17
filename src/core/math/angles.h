// Euler angles and directions. Yaw turns from +x toward +y, positive pitch looks down; at zero angles forward is
// +x, left is +y and up is +z.
#pragma once

#include "core/math/vector.h"

#include <cmath>
#include <optional>

struct axes_t {
    vec3_t forward, right, up;
};

struct axes_flu_t {
    vec3_t forward, left, up;
};

axes_t Math_AngleVectors(const vec3_t& angles);
axes_flu_t Math_AngleVectorsFLU(const vec3_t& angles);

// Each angle in [0, 360). Without `up` the roll is 0.
vec3_t Math_AnglesFromVectors(const vec3_t& forward, const std::optional<vec3_t>& up = {}, bool flip_pitch = false);

// Some pair of unit vectors at right angles to the unit vector `forward` and to each other.
axes_t Math_VectorBasisFromForward(const vec3_t& forward);

struct axes_f64_t {
    dvec3_t forward, right, up;
};
axes_f64_t Math_VectorBasisFromForwardF64(const dvec3_t& forward);

// By the right-hand rule, about a unit axis through the origin.
vec3_t Math_RotatePointAboutAxis(const vec3_t& axis, const vec3_t& point, float degrees);

// Into [0, 360). An angle a hair below a whole turn would round to 360 itself, and becomes 0.
inline float Math_AngleMod(float degrees)
{
    const auto turned = static_cast<float>(degrees - 360 * std::floor(degrees / 360.0));
    return turned < 360 ? turned : 0;
}
