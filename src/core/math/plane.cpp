/*
 * Finds the two corners of a box that lie at the extremes along a normal and turns them into
 * distances, and also builds and measures boxes.
 */
#include "core/math/plane.h"

box_extremes_t<vec3_t> Math_BoxCornersForNormal(const box_t& box, const vec3_t& normal)
{
    // A negative component swaps the ends on its axis: for (1, -1, 0) the mask is 2, so the
    // farthest corner takes maxs.x, mins.y and maxs.z.
    const unsigned negative = Math_SignBits(normal);
    return {box.corner(~negative), box.corner(negative)};
}

box_extremes_t<vec3_t> Math_BoxCornersForPlane(const box_t& box, const plane_t& plane)
{
    if (plane.type >= PLANE_NONAXIAL)
        return Math_BoxCornersForNormal(box, plane.normal);
    return {box.mins * plane.normal, box.maxs * plane.normal};
}

box_extremes_t<float> Math_BoxCornerDistancesForNormal(const box_t& box, const vec3_t& normal)
{
    const auto corners = Math_BoxCornersForNormal(box, normal);
    return {Dot(normal, corners.first), Dot(normal, corners.second)};
}

box_extremes_t<float> Math_BoxCornerDistancesForPlane(const box_t& box, const plane_t& plane)
{
    const auto corners = Math_BoxCornersForPlane(box, plane);
    return {plane.distance_to(corners.first), plane.distance_to(corners.second)};
}

box_t Math_BoxFromPoints(std::span<const vec3_t> points)
{
    if (points.empty())
        return {};
    // Starting from a real point keeps the origin out of the box.
    box_t box{points[0], points[0]};
    for (const vec3_t& point : points)
        box.add(point);
    return box;
}

float Math_BoxRadius(const box_t& box)
{
    // On an axis from -3 to 2 the farther face is at 3.
    return Length(Max(Abs(box.mins), Abs(box.maxs)));
}

float Math_BoxRadiusAroundPoint(const box_t& box, const vec3_t& point)
{
    return Math_BoxRadius(box.translated(-point));
}
