// The things that are traced, behind one interface, so that each walk through a model is written once.
#pragma once

#include "models/collision/kernels.h"
#include "models/model.h"

// A walk is a template over the mover, so overload resolution picks the kernel from what the leaf
// holds. Any new mover needs the same members: bounds, start_box, move and the three forms of hit.
struct line_mover_t {
    vec3_t start, end;

    box_t bounds() const { return box_sweep_t(start, {}, end).bounds(); }
    box_t start_box() const { return {start, start}; }
    vec3_t move() const { return end - start; }

    void hit(trace_t& trace, const collision_brush_t& brush) const
    {
        Collision_TraceLineBrushFloat(trace, start, end, brush);
    }
    void hit(trace_t& trace, const triangle_t& triangle, const collision_material_t& material) const
    {
        Collision_TraceLineAgainstTriangle(trace, start, end, triangle, material);
    }
    void hit(trace_t& trace, const collision_mesh_t& mesh, const collision_material_t& material) const
    {
        Collision_TraceLineAgainstTriangleMesh(trace, start, end, mesh, material);
    }
};

// A box in motion, held as the box placed at the start and at the end rather than as an origin
// with offsets.
struct box_mover_t {
    box_sweep_t sweep;

    box_t bounds() const { return sweep.bounds(); }
    box_t start_box() const { return sweep.start; }
    // The box keeps its size, so one corner gives the whole move: mins.x of -16 at the start and
    // 84 at the end is a move of 100.
    vec3_t move() const { return sweep.end.mins - sweep.start.mins; }

    void hit(trace_t& trace, const collision_brush_t& brush) const
    {
        Collision_TraceBrushBrushFloat(trace, sweep, brush);
    }
    void hit(trace_t& trace, const triangle_t& triangle, const collision_material_t& material) const
    {
        Collision_TraceBrushAgainstTriangle(trace, sweep, triangle, material);
    }
    void hit(trace_t& trace, const collision_mesh_t& mesh, const collision_material_t& material) const
    {
        Collision_TraceBrushAgainstTriangleMesh(trace, sweep, mesh, material);
    }
};

// A point that stays where it is, so a walk visits what surrounds it and only brushes can affect
// the trace.
struct point_mover_t {
    vec3_t point;

    box_t bounds() const { return {point, point}; }
    box_t start_box() const { return bounds(); }
    vec3_t move() const { return {}; }

    void hit(trace_t& trace, const collision_brush_t& brush) const { Collision_PointTraceBrush(trace, point, brush); }
    // Triangles have no inside.
    void hit(trace_t&, const triangle_t&, const collision_material_t&) const {}
    void hit(trace_t&, const collision_mesh_t&, const collision_material_t&) const {}
};

inline collision_material_t Collision_MaterialOf(const texture_t& texture)
{
    // The material keeps a pointer to the texture, so the texture must outlive it.
    return {texture.supercontents, texture.surfaceflags, &texture, texture.backing_supercontents};
}

extern cvar_t mod_z3bsp_optimizedtraceline;

// A model's three trace operations, made from one walk: Walk::Trace(trace, model, pose, mover).
// Each hands the walk the simplest mover that gives the same answer.
template <typename Walk>
struct trace_operations_t {
    template <typename Mover>
    static trace_t Run(const model_t& model, const model_pose_t& pose, const Mover& mover, int mask)
    {
        // Starts as a miss that carries the mask, which the walk then narrows. Nothing here sets
        // endpos; the entry points work it out from the fraction.
        trace_t trace(mask);
        Walk::Trace(trace, model, pose, mover);
        return trace;
    }

    static trace_t Point(const model_t& model, const model_pose_t& pose, vec3_t point, int mask)
    {
        return Run(model, pose, point_mover_t{point}, mask);
    }

    static trace_t Line(const model_t& model, const model_pose_t& pose, vec3_t start, vec3_t end, int mask)
    {
        // The ends are compared exactly. A line without length is asked as a point, so it can
        // report the brushes it starts in but never touches a triangle.
        return start == end ? Point(model, pose, start, mask) : Run(model, pose, line_mover_t{start, end}, mask);
    }

    static trace_t Box(const model_t& model, const model_pose_t& pose, vec3_t start, const box_t& box, vec3_t end,
                       int mask)
    {
        // The box may be a single point away from its origin, so its offset moves both ends: with
        // mins and maxs at (0, 0, 24), a trace from z = 0 runs as a line from z = 24. If it does
        // not move either, Line passes it on to Point.
        if (box.mins == box.maxs && Walk::TracesEmptyBoxAsLine())
            return Line(model, pose, start + box.mins, end + box.mins, mask);
        // A box with size stays a box even when start equals end, since it can still overlap
        // triangles.
        return Run(model, pose, box_mover_t{{start, box, end}}, mask);
    }
};
