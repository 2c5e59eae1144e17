#include "models/collision/kernels.h"

#include "core/cvar.h"

#include <algorithm>
#include <cmath>

cvar_t collision_impactnudge{0, "collision_impactnudge", "0.03125", "how much to back off from the impact"};
cvar_t collision_prefernudgedfraction{0, "collision_prefernudgedfraction", "1",
                                      "whether to sort collision events by nudged fraction (1) or real fraction (0)"};
cvar_t collision_endposnudge{0, "collision_endposnudge", "0",
                             "workaround to fix trace_endpos sometimes being returned where it would be inside solid "
                             "by making that collision hit (recommended: values like 1)"};

namespace {

cvar_t collision_startnudge{0, "collision_startnudge", "0", "how much to bias collision trace start"};
cvar_t collision_endnudge{0, "collision_endnudge", "0", "how much to bias collision trace end"};
cvar_t collision_enternudge{0, "collision_enternudge", "0", "how much to bias collision entry fraction"};
cvar_t collision_leavenudge{0, "collision_leavenudge", "0", "how much to bias collision exit fraction"};
cvar_t collision_debug_tracelineasbox{
    0, "collision_debug_tracelineasbox", "0",
    "workaround for any bugs in Collision_TraceLineBrushFloat by using Collision_TraceBrushBrushFloat"};

constexpr vec3_t UNIT_AXES[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
constexpr float MIN_EDGE_AXIS_SQUARED = 0x1p-22f;
constexpr float MIN_TRIANGLE_NORMAL_SQUARED = 0.0001f;
constexpr float TRIANGLE_GRID = 32;

// Narrows a move down to the part that lies behind every one of a series of planes.
class convex_clip_t {
public:
    explicit convex_clip_t(trace_t& trace) : trace(trace) {}

    // Takes the mover's distances from the plane at both ends of the move. False once the move is known to miss, or
    // to hit later than the trace has already. Only the obstacle's own faces tell how deep a start lies.
    bool clip(const collision_plane_t& plane, float start, float end, bool is_face)
    {
        start -= start_nudge;
        end -= end_nudge;
        if (is_face && start < impact_nudge && (depth < start || depth == NO_DEPTH)) {
            depth = start;
            depth_normal = plane.normal;
        }
        return start > end ? move_in(plane, start, end) : move_out(start, end);
    }

    // After all the planes have been passed.
    void finish(const collision_material_t& material)
    {
        const int supercontents = material.supercontents;
        const bool blocks = material.stopping_supercontents() & trace.hitcontentsmask;
        if (enter > NO_ENTRY) {
            if (blocks)
                Collision_RecordHit(trace, Clamp(enter, 0, 1), Clamp(enter_nudged, 0, 1), {impact.normal, impact.dist},
                                    {supercontents, impact.z3surfaceflags, impact.texture});
            return;
        }

        trace.startcontents |= supercontents;
        if (!blocks)
            return;
        trace.startsolid = true;
        trace.allsolid |= leave < 1; // the opposite of hull traces, but physics and scripts are used to it
        if (depth < trace.penetration_depth || (depth == 0 && IsZero(trace.penetration_normal))) {
            trace.penetration_depth = depth;
            trace.penetration_normal = depth_normal;
        }
    }

private:
    static constexpr float NO_ENTRY = -1, NO_DEPTH = 1;
    // Closer than this, the rounding of positions far out on a map can turn an end that is clear into one that
    // touches, and touching counts as inside.
    static constexpr float MIN_CLEAR_GAP = 1.0f / 256;

    // A move that ends touching the plane has reached it.
    bool move_in(const collision_plane_t& plane, float start, float end)
    {
        if (end > enter_nudge)
            return false;
        if (start <= 0)
            return true;
        const float per_unit = 1 / (start - end);
        const float fraction = std::max((start - enter_nudge) * per_unit, 0.0f);
        if (fraction > enter) {
            // The trace may hold another obstacle's hit, backed off that one's face, which can end a hair short of
            // this one. Passed over, this one is left clear of the end by at least the gap on this axis.
            const float gap_fraction = prefer_nudged ? (start - MIN_CLEAR_GAP) * per_unit : fraction;
            if (fraction > leave || gap_fraction > trace.unnudged_fraction)
                return false;
            enter = fraction;
            enter_nudged = (start - impact_nudge) * per_unit;
            impact = plane;
        }
        return true;
    }

    // Taken in the same form as the entry fraction: a triangle's back face is entered where its front face is left,
    // and the two must come out equal, or a point or a level box would slip through a triangle now and then.
    bool move_out(float start, float end)
    {
        if (start > 0)
            return false;
        if (end > 0)
            leave = std::min(leave, (start + leave_nudge) * (1 / (start - end)));
        return leave >= enter;
    }

    trace_t& trace;
    const float impact_nudge = collision_impactnudge.value;
    const float start_nudge = collision_startnudge.value, end_nudge = collision_endnudge.value;
    const float enter_nudge = collision_enternudge.value, leave_nudge = collision_leavenudge.value;
    const bool prefer_nudged = static_cast<bool>(collision_prefernudgedfraction);
    float enter = NO_ENTRY, enter_nudged = NO_ENTRY, leave = 1;
    collision_plane_t impact{};
    float depth = NO_DEPTH;
    vec3_t depth_normal{};
};

float NearestAlong(const box_t& box, vec3_t direction)
{
    const vec3_t terms = Min(box.mins * direction, box.maxs * direction);
    return terms.x + terms.y + terms.z;
}

// The separating-axis test of a moving box and a brush.
class box_clip_t : public convex_clip_t {
public:
    box_clip_t(trace_t& trace, const box_sweep_t& sweep, const collision_brush_t& brush)
        : convex_clip_t(trace), sweep(sweep), brush(brush)
    {
    }

    bool clip_brush_faces()
    {
        for (const collision_plane_t& plane : brush.planes)
            if (!clip_axis(plane, true))
                return false;
        return true;
    }

    bool clip_box_faces()
    {
        for (const vec3_t& axis : UNIT_AXES)
            if (!clip_axis({vec3_t{} - axis, 0}, false) || !clip_axis({axis, 0}, false))
                return false;
        return true;
    }

    bool clip_edge_pairs()
    {
        const collision_material_t& material = brush.material;
        for (const vec3_t& edge : brush.edgedirs) {
            for (const vec3_t& axis : UNIT_AXES) {
                const vec3_t cross = Cross(edge, axis);
                if (LengthSquared(cross) < MIN_EDGE_AXIS_SQUARED)
                    continue;
                const vec3_t normal = Normalized(cross);
                if (!clip_axis({normal, 0, material.z3surfaceflags, material.texture}, false) ||
                    !clip_axis({-normal, 0, material.z3surfaceflags, material.texture}, false))
                    return false;
            }
        }
        return true;
    }

private:
    // The plane's distance is taken from the brush's corners.
    bool clip_axis(collision_plane_t plane, bool is_face)
    {
        plane.dist = Collision_FarthestAlong(brush.points, plane.normal);
        return clip(plane, NearestAlong(sweep.start, plane.normal) - plane.dist,
                    NearestAlong(sweep.end, plane.normal) - plane.dist, is_face);
    }

    const box_sweep_t& sweep;
    const collision_brush_t& brush;
};

vec3_t SnapToTriangleGrid(vec3_t point)
{
    const auto snap = [](float value) { return std::floor(value * TRIANGLE_GRID + 0.5f) * (1 / TRIANGLE_GRID); };
    return {snap(point.x), snap(point.y), snap(point.z)};
}

} // namespace

void Collision_Init()
{
    Cvar_RegisterVariables({&collision_impactnudge, &collision_startnudge, &collision_endnudge, &collision_enternudge,
                            &collision_leavenudge, &collision_prefernudgedfraction, &collision_endposnudge,
                            &collision_debug_tracelineasbox});
}

float Collision_SpareMargin()
{
    const bool is_biased =
        collision_startnudge.value != 0 || collision_endnudge.value != 0 || collision_enternudge.value != 0;
    return is_biased ? 0 : 0.875f; // the rest covers rounding and the snapping of triangles
}

void Collision_RecordHit(trace_t& trace, double fraction, double nudged_fraction, const trace_plane_t& plane,
                         const collision_material_t& material)
{
    trace.fraction = nudged_fraction;
    trace.unnudged_fraction = collision_prefernudgedfraction ? nudged_fraction : fraction;
    trace.plane = plane;
    trace.hitcontents = material.supercontents;
    trace.hitz3surfaceflags = material.z3surfaceflags;
    trace.hittexture = material.texture;
}

void Collision_TraceBrushBrushFloat(trace_t& trace, const box_sweep_t& sweep, const collision_brush_t& brush)
{
    // The faces are measured at the corners. Without any, the planes leave nothing inside them.
    if (brush.points.empty())
        return;
    box_clip_t clip(trace, sweep, brush);
    if (!clip.clip_brush_faces())
        return;
    const bool faces_suffice = brush.has_axial_planes_first || sweep.is_point();
    if (faces_suffice || (clip.clip_box_faces() && clip.clip_edge_pairs()))
        clip.finish(brush.material);
}

void Collision_TraceLineBrushFloat(trace_t& trace, vec3_t start, vec3_t end, const collision_brush_t& brush)
{
    if (collision_debug_tracelineasbox) [[unlikely]] {
        Collision_TraceBrushBrushFloat(trace, {start, {}, end}, brush);
        return;
    }

    convex_clip_t clip(trace);
    for (const collision_plane_t& plane : brush.planes)
        if (!clip.clip(plane, Dot(plane.normal, start) - plane.dist, Dot(plane.normal, end) - plane.dist, true))
            return;
    clip.finish(brush.material);
}

bool Collision_IsPointInBrush(vec3_t point, const collision_brush_t& brush)
{
    return brush.bounds.contains(point) &&
           std::all_of(brush.planes.begin(), brush.planes.end(),
                       [&](const collision_plane_t& plane) { return Dot(plane.normal, point) <= plane.dist; });
}

void Collision_PointInside(trace_t& trace, int supercontents)
{
    trace.startcontents |= supercontents;
    if (supercontents & trace.hitcontentsmask)
        trace.startsolid = trace.allsolid = true;
}

void Collision_PointTraceBrush(trace_t& trace, vec3_t point, const collision_brush_t& brush)
{
    if (Collision_IsPointInBrush(point, brush))
        Collision_PointInside(trace, brush.material.supercontents);
}

void Collision_TraceBrushAgainstTriangle(trace_t& trace, const box_sweep_t& sweep, const triangle_t& triangle,
                                         const collision_material_t& material)
{
    const triangle_t points = {SnapToTriangleGrid(triangle[0]), SnapToTriangleGrid(triangle[1]),
                               SnapToTriangleGrid(triangle[2])};
    const vec3_t edges[] = {points[2] - points[0], points[0] - points[1], points[1] - points[2]};
    std::array<collision_plane_t, 5> planes;
    const size_t plane_count = Collision_CalcPlanesForPolygonBrushFloat(points, material, planes);
    if (plane_count == 0 && sweep.is_point())
        return; // with no axis to separate them, the point would seem to be inside

    Collision_TraceBrushBrushFloat(
        trace, sweep,
        {.material = material, .planes = {planes.data(), plane_count}, .points = points, .edgedirs = edges});
}

void Collision_TraceLineAgainstTriangle(trace_t& trace, vec3_t start, vec3_t end, const triangle_t& triangle,
                                        const collision_material_t& material)
{
    const auto& [p0, p1, p2] = triangle;
    const vec3_t edge01 = p0 - p1, edge21 = p2 - p1;
    const vec3_t normal = Cross(edge01, edge21);
    const float dist = Dot(p0, normal), start_dist = Dot(normal, start), end_dist = Dot(normal, end);
    if (!(start_dist > dist && end_dist < dist))
        return;
    if (!(material.stopping_supercontents() & trace.hitcontentsmask) ||
        LengthSquared(normal) < MIN_TRIANGLE_NORMAL_SQUARED)
        return;

    const float per_unit = 1 / (start_dist - end_dist);
    const float fraction = (start_dist - dist) * per_unit;
    if (!(fraction <= trace.unnudged_fraction))
        return;

    const vec3_t impact = start + (end - start) * fraction;
    const auto is_outside = [&](vec3_t outward, vec3_t corner) { return Dot(impact, outward) > Dot(corner, outward); };
    if (is_outside(Cross(edge01, normal), p1) || is_outside(Cross(normal, edge21), p2) ||
        is_outside(Cross(normal, p0 - p2), p0))
        return;

    // The distances above are scaled by the length of the unnormalised normal, and so must the nudge be, or a large
    // triangle backs a line off by next to nothing and the next trace starts on its plane and passes through.
    const double length = std::sqrt(static_cast<double>(LengthSquared(normal)));
    const auto to_unit = static_cast<float>(1 / length);
    Collision_RecordHit(trace, fraction, fraction - collision_impactnudge.value * length * per_unit,
                        {normal * to_unit, dist * to_unit}, material);
}

void Collision_TraceBrushAgainstTriangleMesh(trace_t& trace, const box_sweep_t& sweep, const collision_mesh_t& mesh,
                                             const collision_material_t& material)
{
    mesh.for_triangles_near(sweep.bounds(), [&](const triangle_t& triangle) {
        Collision_TraceBrushAgainstTriangle(trace, sweep, triangle, material);
    });
}

void Collision_TraceLineAgainstTriangleMesh(trace_t& trace, vec3_t start, vec3_t end, const collision_mesh_t& mesh,
                                            const collision_material_t& material)
{
    mesh.for_triangles_near(box_sweep_t(start, {}, end).bounds(), [&](const triangle_t& triangle) {
        Collision_TraceLineAgainstTriangle(trace, start, end, triangle, material);
    });
}

trace_t Mod_TraceBoxObstacle(const box_t& obstacle, const collision_material_t& material, vec3_t start,
                             const box_t& box, vec3_t end, int mask)
{
    // Grown by the moving box, the obstacle stops a line where it would have stopped the box.
    const box_t grown{obstacle.mins - box.maxs, obstacle.maxs - box.mins};
    collision_plane_t planes[6];
    for (int axis = 0; axis < 3; axis++) {
        planes[2 * axis] = {UNIT_AXES[axis], grown.maxs[axis], material.z3surfaceflags, material.texture};
        planes[2 * axis + 1] = {vec3_t{} - UNIT_AXES[axis], -grown.mins[axis], material.z3surfaceflags,
                                material.texture};
    }
    const vec3_t extremes[] = {grown.mins, grown.maxs}; // all the corners that axial planes need

    trace_t trace(mask);
    Collision_TraceLineBrushFloat(
        trace, start, end,
        {.material = material, .planes = planes, .points = extremes, .edgedirs = {}, .has_axial_planes_first = true});
    return trace;
}

trace_t Mod_TracePointObstacle(const box_t& obstacle, int supercontents, vec3_t point, int mask)
{
    trace_t trace(mask);
    if (obstacle.contains(point))
        Collision_PointInside(trace, supercontents);
    return trace;
}
