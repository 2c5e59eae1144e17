// Planes, and boxes measured against planes and points.
#pragma once

#include "core/math/vector.h"

#include <span>

inline constexpr int PLANE_NONAXIAL = 3;

// A point lies on the plane when Dot(normal, point) == dist.
struct plane_t {
    vec3_t normal;
    float dist;
    int type = PLANE_NONAXIAL; // the axis, when the normal is exactly +1 along one
    int signbits = 0;          // bit n: the normal is negative on axis n

    // Positive in front.
    float distance_to(const vec3_t& point) const
    {
        return (type < PLANE_NONAXIAL ? point[type] : Dot(normal, point)) - dist;
    }
};

constexpr int Math_SignBits(const vec3_t& v)
{
    return (v.x < 0) | (v.y < 0) << 1 | (v.z < 0) << 2;
}

// The first of the largest components.
inline int Math_LargestAxis(const vec3_t& v)
{
    const int axis = v.y > v.x ? 1 : 0;
    return v.z > v[axis] ? 2 : axis;
}

constexpr void Math_PlaneClassify(plane_t& plane)
{
    plane.type = plane.normal.x == 1 ? 0 : plane.normal.y == 1 ? 1 : plane.normal.z == 1 ? 2 : PLANE_NONAXIAL;
    plane.signbits = Math_SignBits(plane.normal);
}

constexpr plane_t Math_MakePlane(const vec3_t& normal, float dist)
{
    plane_t plane{normal, dist};
    Math_PlaneClassify(plane);
    return plane;
}

inline constexpr int SIDE_FRONT = 1;
inline constexpr int SIDE_BACK = 2;
inline constexpr int SIDE_BOTH = SIDE_FRONT | SIDE_BACK;

// The plane must be classified. A box that touches it from the front is in front only.
inline int Math_BoxOnPlaneSide(const box_t& box, const plane_t& plane)
{
    if (plane.type < PLANE_NONAXIAL)
        return (box.maxs[plane.type] >= plane.dist) | (box.mins[plane.type] < plane.dist) << 1;
    return (Dot(plane.normal, box.corner(~plane.signbits)) >= plane.dist) |
           (Dot(plane.normal, box.corner(plane.signbits)) < plane.dist) << 1;
}

template <typename T>
struct box_extremes_t {
    T first, second;
};

// The corner farthest along the normal, then the nearest. For an axial plane the ForPlane forms give the minimum
// first, and only on that axis.
box_extremes_t<vec3_t> Math_BoxCornersForNormal(const box_t& box, const vec3_t& normal);
box_extremes_t<vec3_t> Math_BoxCornersForPlane(const box_t& box, const plane_t& plane);
box_extremes_t<float> Math_BoxCornerDistancesForNormal(const box_t& box, const vec3_t& normal);
box_extremes_t<float> Math_BoxCornerDistancesForPlane(const box_t& box, const plane_t& plane);

// A zero box for no points.
box_t Math_BoxFromPoints(std::span<const vec3_t> points);

// The distance to the farthest corner.
float Math_BoxRadius(const box_t& box);
float Math_BoxRadiusAroundPoint(const box_t& box, const vec3_t& point);
