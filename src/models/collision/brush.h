// Collision brushes: convex polyhedra, with the corners and edge directions that the separating-axis test needs.
#pragma once

#include "models/collision/trace.h"

#include <algorithm>

struct mem_pool_t;

struct collision_plane_t {
    vec3_t normal; // outward, of unit length
    float dist;
    int z3surfaceflags = 0; // of the face on this plane
    const texture_t* texture = nullptr;
};

struct collision_brush_t {
    box_t bounds{};                // one unit larger than the brush on every side
    collision_material_t material; // of the brush as a whole; a hit on a face reports the plane's texture and flags
    std::span<const collision_plane_t> planes;
    std::span<const vec3_t> points;
    std::span<const vec3_t> edgedirs;
    // The map compiler gave it its bounding planes, so a box needs no other separating axes than the planes.
    bool has_axial_planes_first = false;
};

// 0 without points.
inline float Collision_FarthestAlong(std::span<const vec3_t> points, vec3_t direction)
{
    float farthest = points.empty() ? 0 : Dot(direction, points[0]);
    for (size_t i = 1; i < points.size(); i++)
        farthest = std::max(farthest, Dot(direction, points[i]));
    return farthest;
}

// What lies behind all the planes; it belongs to the pool. Null, after a developer message, when they make no brush.
const collision_brush_t* Collision_NewBrushFromPlanes(mem_pool_t* pool, std::span<const collision_plane_t> planes,
                                                      const collision_material_t& material,
                                                      bool has_axial_planes_first);

// Prints what is wrong with a brush, if anything is.
void Collision_ValidateBrush(const collision_brush_t& brush);
// In the input format of qhull.
void Collision_DumpBrush(const collision_brush_t& brush, const char* name);

// The planes of a triangle as a brush without thickness: front, back and three sides. Gives how many there are,
// which is none for a degenerate triangle.
size_t Collision_CalcPlanesForPolygonBrushFloat(std::span<const vec3_t, 3> points, const collision_material_t& material,
                                                std::span<collision_plane_t, 5> planes);
