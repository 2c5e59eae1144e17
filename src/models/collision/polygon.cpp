/*
 * Divides convex polygons by a plane, and makes squares in a plane that can be cut down to shape.
 * One walk round the edge serves both precisions, and clipping is a division whose back part goes
 * to an empty span. The outputs are written while the input is still being read, so they must not
 * overlap it.
 */
#include "models/collision/polygon.h"

#include <cmath>

namespace {

template <class Point>
void Append(std::span<Point> polygon, size_t& count, Point point)
{
    if (count < polygon.size())
        polygon[count] = point;
    // Counts even what did not fit: six points into a span of four write four and return 6, which
    // the caller must compare with its room.
    count++;
}

template <class Point, class Scalar>
polygon_division_t Divide(std::span<const Point> points, Point normal, Scalar dist, double epsilon,
                          std::span<Point> front, std::span<Point> back)
{
    polygon_division_t counts;
    if (points.empty())
        return counts;

    Scalar side = Dot(points[0], normal) - dist;
    for (size_t i = 0; i < points.size(); i++) {
        const Point point = points[i], next = points[i + 1 < points.size() ? i + 1 : 0];
        const Scalar next_side = Dot(next, normal) - dist;
        const bool in_front = side > epsilon, behind = side < -epsilon;
        if (!behind)
            Append(front, counts.front, point);
        if (!in_front)
            Append(back, counts.back, point);
        counts.on_plane += !in_front && !behind;

        // Only an edge with ends clearly on opposite sides is cut; an end within epsilon already
        // went to both parts. With distances 3 and -1 the cut lies at 3 / (3 - -1) = 0.75 of the
        // edge.
        if ((in_front && next_side < -epsilon) || (behind && next_side > epsilon)) {
            const Point crossing = point + (next - point) * (side / (side - next_side));
            Append(front, counts.front, crossing);
            Append(back, counts.back, crossing);
            counts.on_plane++;
        }
        side = next_side;
    }
    return counts;
}

} // namespace

std::array<dvec3_t, 4> Polygon_QuadForPlane(dvec3_t normal, double dist, double size)
{
    const bool is_level = std::abs(normal.z) > std::abs(normal.x) && std::abs(normal.z) > std::abs(normal.y);
    // The starting direction must not be near the normal, or too little of it would be left in the
    // plane to normalize.
    const dvec3_t rough_up = is_level ? dvec3_t{1, 0, 0} : dvec3_t{0, 0, 1};
    // Needs a unit normal. For (0, 0, 1), dist 8 and size 100, up is (100, 0, 0), right is (0,
    // -100, 0) and the first corner is (100, 100, 8).
    const dvec3_t up = Normalized(rough_up - normal * Dot(rough_up, normal)) * size;
    const dvec3_t right = Cross(up, normal);
    const dvec3_t center = normal * dist;
    return {center - right + up, center + right + up, center + right - up, center - right - up};
}

polygon_division_t Polygon_DividePolygon(std::span<const dvec3_t> points, dvec3_t normal, double dist, double epsilon,
                                         std::span<dvec3_t> front, std::span<dvec3_t> back)
{
    return Divide(points, normal, dist, epsilon, front, back);
}

polygon_division_t Polygon_DividePolygonFloat(std::span<const vec3_t> points, vec3_t normal, float dist, double epsilon,
                                              std::span<vec3_t> front, std::span<vec3_t> back)
{
    return Divide(points, normal, dist, epsilon, front, back);
}

size_t Polygon_ClipPolygonFloat(std::span<const vec3_t> points, vec3_t normal, float dist, double epsilon,
                                std::span<vec3_t> out)
{
    return Polygon_DividePolygonFloat(points, normal, dist, epsilon, out).front;
}
