// Convex planar polygons: their points in order around the edge.
// Nothing is written past an output's end, but the counts are those of the whole result, so an overflow shows.
#pragma once

#include "core/math/vector.h"

#include <array>
#include <span>

// A square of side 2 * size in the plane, wound so that (p0 - p1) x (p2 - p1) points along the normal.
std::array<dvec3_t, 4> Polygon_QuadForPlane(dvec3_t normal, double dist, double size);

struct polygon_division_t {
    size_t front = 0, back = 0;
    size_t on_plane = 0; // points within epsilon of the plane; they are in both parts
};

polygon_division_t Polygon_DividePolygon(std::span<const dvec3_t> points, dvec3_t normal, double dist, double epsilon,
                                         std::span<dvec3_t> front, std::span<dvec3_t> back = {});
polygon_division_t Polygon_DividePolygonFloat(std::span<const vec3_t> points, vec3_t normal, float dist, double epsilon,
                                              std::span<vec3_t> front, std::span<vec3_t> back = {});

// Keeps the part on and in front of the plane; gives its number of points.
size_t Polygon_ClipPolygonFloat(std::span<const vec3_t> points, vec3_t normal, float dist, double epsilon,
                                std::span<vec3_t> out);
