// The innermost tests of every trace: one moving box, line or point against one brush or triangle.
// A kernel adds what it finds to the trace, and replaces a hit only by a nearer one.
#pragma once

#include "models/collision/brush.h"
#include "models/mesh.h"

extern cvar_t collision_impactnudge;
extern cvar_t collision_prefernudgedfraction;

// An axial box at the two ends of its move.
struct box_sweep_t {
    box_sweep_t(vec3_t from, const box_t& box, vec3_t to)
    {
        const box_t ordered{Min(box.mins, box.maxs), Max(box.mins, box.maxs)};
        start = ordered.translated(from);
        end = ordered.translated(to);
    }

    bool is_point() const { return start.mins == start.maxs; }
    // Of all it passes through, with a unit to spare.
    box_t bounds() const { return box_t{Min(start.mins, end.mins), Max(start.maxs, end.maxs)}.expanded(1); }

    box_t start, end;
};

struct collision_mesh_t {
    std::span<const vec3_t> vertices;
    std::span<const int> elements; // three for each triangle
    // Above 0: each of `boxes` holds so many triangles. 0: triangles are culled one by one. Below 0: none is culled.
    int stride = 0;
    std::span<const box_t> boxes = {};

    size_t triangle_count() const { return elements.size() / 3; }

    // Visits at least the triangles that touch the region.
    template <typename Visit>
    void for_triangles_near(const box_t& region, Visit visit) const;
};

template <typename Visit>
void collision_mesh_t::for_triangles_near(const box_t& region, Visit visit) const
{
    const size_t count = triangle_count();
    const size_t group_size = stride > 0 ? stride : count;
    for (size_t first = 0, group = 0; first < count; first += group_size, group++) {
        if (stride > 0 && !boxes[group].overlaps(region))
            continue;
        for (size_t i = first; i < first + group_size && i < count; i++) {
            const triangle_t points = Mod_GetTriangle(vertices, elements, i);
            if (stride != 0 || Mod_TriangleBounds(points).overlaps(region))
                visit(points);
        }
    }
}

void Collision_TraceBrushBrushFloat(trace_t& trace, const box_sweep_t& sweep, const collision_brush_t& brush);
void Collision_TraceLineBrushFloat(trace_t& trace, vec3_t start, vec3_t end, const collision_brush_t& brush);
bool Collision_IsPointInBrush(vec3_t point, const collision_brush_t& brush);
void Collision_PointTraceBrush(trace_t& trace, vec3_t point, const collision_brush_t& brush);

// The point lies inside something of these contents.
void Collision_PointInside(trace_t& trace, int supercontents);

// A box hits a triangle from any side; a line, only from the front.
void Collision_TraceBrushAgainstTriangle(trace_t& trace, const box_sweep_t& sweep, const triangle_t& triangle,
                                         const collision_material_t& material);
void Collision_TraceLineAgainstTriangle(trace_t& trace, vec3_t start, vec3_t end, const triangle_t& triangle,
                                        const collision_material_t& material);
void Collision_TraceBrushAgainstTriangleMesh(trace_t& trace, const box_sweep_t& sweep, const collision_mesh_t& mesh,
                                             const collision_material_t& material);
void Collision_TraceLineAgainstTriangleMesh(trace_t& trace, vec3_t start, vec3_t end, const collision_mesh_t& mesh,
                                            const collision_material_t& material);

// How much of the unit by which bounds are widened a search may take off again without missing a hit.
float Collision_SpareMargin();

// Stores an accepted hit: the fractions, the plane and what was hit.
void Collision_RecordHit(trace_t& trace, double fraction, double nudged_fraction, const trace_plane_t& plane,
                         const collision_material_t& material);
