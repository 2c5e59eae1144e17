// How a box sliding through the world turns along the planes it meets. The server's movement and the client's
// prediction of the player's share it, so that the two agree in corners and creases.
#pragma once

#include "core/math/vector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <span>

// Takes `overbounce` times the speed into the plane off the velocity. What is left of an axis below a tenth of a unit
// a second is rounding, and is dropped. A huge overbounce (a program's bouncefactor) gives the largest finite speed,
// not an infinite one, which would carry the box out of the world.
inline vec3_t SV_ClipVelocityToPlane(vec3_t velocity, vec3_t normal, float overbounce = 1)
{
    constexpr float STOP_SPEED = 0.1f;
    const auto finite = [](float value) { return std::clamp(value, -FLT_MAX, FLT_MAX); };
    vec3_t clipped = velocity - normal * finite(Dot(velocity, normal) * overbounce);
    for (int axis = 0; axis < 3; axis++) {
        clipped[axis] = finite(clipped[axis]);
        if (std::abs(clipped[axis]) < STOP_SPEED)
            clipped[axis] = 0;
    }
    return clipped;
}

// The planes that a box has met in one spot, at most one a slide.
class slide_planes_t {
public:
    // A slide that covers this share of the time left has got away from the planes met before.
    static constexpr double PROGRESS_FRACTION = 0.001;
    static constexpr size_t CAPACITY = 8;

    void clear() { count = 0; }
    // Beyond the capacity the oldest of the spot is forgotten.
    void add(vec3_t normal)
    {
        if (count == CAPACITY)
            std::copy(normals + 1, normals + CAPACITY, normals), count--;
        normals[count++] = normal;
    }

    // A velocity that runs into none of them: the base one along a plane, or the present one along a crease. Nothing
    // when the box is wedged.
    std::optional<vec3_t> slide(vec3_t base, vec3_t present) const
    {
        const std::span<const vec3_t> planes(normals, count);
        for (const vec3_t& plane : planes) {
            const vec3_t clipped = SV_ClipVelocityToPlane(base, plane);
            const auto is_entered = [&](const vec3_t& other) { return &other != &plane && Dot(clipped, other) < 0; };
            if (std::none_of(planes.begin(), planes.end(), is_entered))
                return clipped;
        }
        if (count != 2)
            return std::nullopt;
        const vec3_t crease = Normalized(Cross(planes[0], planes[1]));
        return crease * Dot(crease, present);
    }

private:
    vec3_t normals[CAPACITY];
    size_t count = 0;
};
