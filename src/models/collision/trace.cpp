/*
 * Runs the trace slots of models and finishes what they return. Against a body, the ends are taken
 * into its space, the slot or a plain box is traced, and planes and penetration are turned back to
 * the world; the fraction needs no change, as a linear transform keeps ratios along the move. The
 * end position is then worked out from the caller's own ends. Results for several entities are
 * merged one at a time, each already finished in this way.
 */
#include "models/collision/trace.h"

#include "models/model.h"

#include <algorithm>

// Each thread has its own count, so walks add to it without locking.
thread_local constinit uint64_t collision_steps = 0;

namespace {

constexpr model_pose_t REST_POSE;

// The way from start to end, in single precision as the kernels take it. Only a way longer than a float holds, between
// ends that it holds, is taken in double precision: in single it is infinite, which would put a miss's end at infinity
// and that of a move stopped at once at no number at all.
dvec3_t Move(vec3_t start, vec3_t end)
{
    const vec3_t move = end - start;
    // For example, x from -3e38 to 3e38 is a move of 6e38, beyond the float limit of about 3.4e38.
    return IsFinite(move) || !IsFinite(start) || !IsFinite(end) ? dvec3_t(move) : dvec3_t(end) - dvec3_t(start);
}

trace_t EndMove(trace_t trace, vec3_t start, vec3_t end)
{
    // Backing off a surface can take a fraction below 0 when the move starts close to it, which
    // would put the end behind the start.
    trace.fraction = Clamp(trace.fraction, 0, 1);
    trace.unnudged_fraction = Clamp(trace.unnudged_fraction, 0, 1);
    trace.endpos = vec3_t(dvec3_t(start) + Move(start, end) * trace.fraction);
    return trace;
}

// The same for a trace made in a body's space: what it tells of directions and distances is turned to the world's.
trace_t EndMove(trace_t trace, const collision_body_t& body, vec3_t start, vec3_t end)
{
    // A zero normal means that nothing was hit, so there is no plane to turn.
    if (!IsZero(trace.plane.normal)) {
        const vec4_t plane = Matrix4x4_TransformPositivePlane(body.matrix, trace.plane.normal, trace.plane.dist);
        trace.plane = {plane.xyz(), plane.w};
    }
    if (!IsZero(trace.penetration_normal)) {
        // The matrix may scale as well as rotate. Dividing keeps the normal's length, while the
        // depth grows with the body: -2 at scale 3 becomes -6.
        const float scale = Matrix4x4_ScaleFromMatrix(body.matrix);
        trace.penetration_normal = Matrix4x4_Transform3x3(body.matrix, trace.penetration_normal) / scale;
        trace.penetration_depth *= scale;
    }
    return EndMove(trace, start, end);
}

vec3_t ToBodySpace(const collision_body_t& body, vec3_t point)
{
    return Matrix4x4_Transform(body.inverse_matrix, point);
}

} // namespace

trace_t Collision_TraceBoxAgainstModel(const collision_body_t& body, vec3_t start, const box_t& box, vec3_t end,
                                       int mask)
{
    const vec3_t from = ToBodySpace(body, start), to = ToBodySpace(body, end);
    // The fallback material has supercontents alone, so a hit on the box reports no texture.
    return EndMove(body.model && body.model->ops.trace_box
                       ? body.model->ops.trace_box(*body.model, body.pose, from, box, to, mask)
                       : Mod_TraceBoxObstacle(body.box, {body.supercontents}, from, box, to, mask),
                   body, start, end);
}

trace_t Collision_TraceLineAgainstModel(const collision_body_t& body, vec3_t start, vec3_t end, int mask)
{
    const vec3_t from = ToBodySpace(body, start), to = ToBodySpace(body, end);
    // The empty box makes the obstacle trace a line.
    return EndMove(body.model && body.model->ops.trace_line
                       ? body.model->ops.trace_line(*body.model, body.pose, from, to, mask)
                       : Mod_TraceBoxObstacle(body.box, {body.supercontents}, from, {}, to, mask),
                   body, start, end);
}

trace_t Collision_TracePointAgainstModel(const collision_body_t& body, vec3_t point, int mask)
{
    const vec3_t local = ToBodySpace(body, point);
    // Points are traced in the rest pose, whatever pose the body has.
    trace_t trace = body.model && body.model->ops.trace_point
                        ? body.model->ops.trace_point(*body.model, REST_POSE, local, mask)
                        : Mod_TracePointObstacle(body.box, body.supercontents, local, mask);
    trace.endpos = point;
    return trace;
}

trace_t Collision_TraceBoxAgainstWorld(const model_t* model, vec3_t start, const box_t& box, vec3_t end, int mask)
{
    // Without a slot the result is a miss with a mask of 0, and EndMove still gives it an end
    // position.
    return EndMove(model && model->ops.trace_box ? model->ops.trace_box(*model, REST_POSE, start, box, end, mask)
                                                 : trace_t(),
                   start, end);
}

trace_t Collision_TraceLineAgainstWorld(const model_t* model, vec3_t start, vec3_t end, int mask)
{
    return EndMove(model && model->ops.trace_line ? model->ops.trace_line(*model, REST_POSE, start, end, mask)
                                                  : trace_t(),
                   start, end);
}

trace_t Collision_TracePointAgainstWorld(const model_t* model, vec3_t point, int mask)
{
    trace_t trace =
        model && model->ops.trace_point ? model->ops.trace_point(*model, REST_POSE, point, mask) : trace_t();
    trace.endpos = point;
    return trace;
}

// The result should begin as a miss over the same move, since fractions are compared directly.
void Collision_CombineTraces(trace_t& result, const trace_t& trace, int touched, bool is_brush_model)
{
    result.allsolid |= trace.allsolid;
    result.inwater |= trace.inwater;
    result.startcontents |= trace.startcontents;

    if (trace.startsolid) {
        result.startsolid = true;
        result.startsolid_brushmodel |= is_brush_model;
        // Names the entity the move began inside, unless a nearer hit is already recorded. A later
        // hit replaces it.
        if (result.unnudged_fraction == 1)
            result.ent = touched;
        // Depths are 0 or negative, so the smaller is the deeper: -4 replaces -1. The first is
        // taken whatever its depth, as no normal is set yet.
        if (trace.penetration_depth < result.penetration_depth || IsZero(result.penetration_normal)) {
            result.penetration_depth = trace.penetration_depth;
            result.penetration_normal = trace.penetration_normal;
        }
    }

    // The plane check keeps out misses, which would tie at 1 with a result that has no hit and put
    // their entity in it.
    if (trace.unnudged_fraction <= result.unnudged_fraction && LengthSquared(trace.plane.normal) > 0) {
        result.fraction = trace.fraction;
        result.unnudged_fraction = trace.unnudged_fraction;
        result.endpos = trace.endpos;
        result.plane = trace.plane;
        result.ent = touched;
        result.hitcontents = trace.hitcontents;
        result.hitz3surfaceflags = trace.hitz3surfaceflags;
        result.hittexture = trace.hittexture;
    }
}

void Collision_ShortenTrace(trace_t& trace, double shorten_factor, vec3_t end)
{
    constexpr double ROUNDING_ALLOWANCE = 0.000001;
    const auto stretched = [&](double fraction) {
        // The outer maximum stops the allowance from pulling a hit back: 0 stays 0 rather than
        // going negative.
        return std::max(std::min(fraction / shorten_factor - ROUNDING_ALLOWANCE, 1.0), fraction);
    };
    trace.fraction = stretched(trace.fraction);
    trace.unnudged_fraction = stretched(trace.unnudged_fraction);
    // A hit that remains keeps its endpos, as stretching the fraction does not move the point.
    if (trace.fraction < 1)
        return;

    // The hit lay in the extension.
    trace.fraction = trace.unnudged_fraction = 1;
    // What was found at the start, such as startsolid and startcontents, is left alone because
    // shortening the move does not change it.
    trace.endpos = end;
    trace.plane = {};
    trace.ent = TRACE_NO_ENTITY;
    trace.hitcontentsmask = trace.hitcontents = trace.hitz3surfaceflags = 0;
    trace.hittexture = nullptr;
}
