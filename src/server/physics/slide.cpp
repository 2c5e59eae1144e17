#include "server/physics/slide.h"

#include "server/physics/physics.h"
#include "server/server.h"
#include "server/shared/steps.h"

#include <algorithm>
#include <cfloat>

namespace {

constexpr int MAX_NUDGES = 11;
constexpr int MAX_SLIDES = 5;

trace_t TraceMove(sv_edict_t ent, vec3_t end)
{
    return SV_BoxTrace(ent, ent.origin(), end, SV_MoveTypeOf(ent));
}

// A map's hulls end a trace in the solid that it starts in: it tells nothing of the way on, and its fraction of 1 is
// no free path. They give no way out either.
bool StartsInsideHulls(sv_edict_t ent, const trace_t& trace)
{
    return trace.startsolid_brushmodel && IsZero(trace.penetration_normal) &&
           (SV_BoxTrace(ent, ent.origin(), ent.origin(), MOVE_WORLDONLY).startcontents & VM_HitContentsMask(&*ent));
}

// An entity that starts inside a brush is first moved out through the nearest face, where that is known. One that
// starts inside the world's hulls stays where it is.
trace_t TraceMoveFromFreePlace(sv_edict_t ent, vec3_t end)
{
    const vec3_t start = ent.origin();
    trace_t trace = TraceMove(ent, end);
    for (int nudges = 0; trace.startsolid_brushmodel && sv_gameplayfix_nudgeoutofsolid; nudges++) {
        if (nudges == MAX_NUDGES || IsZero(trace.penetration_normal)) {
            // The move is made from where the entity is put back, not from the last place that it was nudged to,
            // which may lie inside the world.
            if (nudges > 0) {
                ent.origin() = start;
                trace = TraceMove(ent, end);
            }
            break;
        }
        // A box that lies exactly against a face is still inside, and would sink through it.
        const auto depth = static_cast<float>(sv_gameplayfix_nudgeoutofsolid_bias.value - trace.penetration_depth);
        ent.origin() += trace.penetration_normal * std::max(depth, MOVE_EPSILON);
        trace = TraceMove(ent, end);
    }
    if (StartsInsideHulls(ent, trace))
        trace.endpos = ent.origin();
    return trace;
}

// Up, along and down again. The result is that of the move along; nothing, with the entity put back, if it got nowhere.
std::optional<move_result_t> StepOver(sv_edict_t ent, vec3_t push, float step_height)
{
    const vec3_t start = ent.origin();
    if (const move_result_t up = SV_MoveEntityAlong(ent, {0, 0, step_height}); up.diverted)
        return up;
    const move_result_t along = SV_MoveEntityAlong(ent, push);
    if (along.diverted)
        return along;
    if (const move_result_t down = SV_MoveEntityAlong(ent, {0, 0, start.z - ent.origin().z}); down.diverted)
        return down;

    const vec3_t gain = Abs(ent.origin() - start);
    if (gain.x >= MOVE_EPSILON || gain.y >= MOVE_EPSILON)
        return along;
    ent.origin() = start;
    return std::nullopt;
}

fly_result_t Slide(sv_edict_t ent, float step_height)
{
    vec3_t& velocity = ent.velocity();
    const vec3_t primal_velocity = velocity;
    vec3_t base_velocity = velocity;
    float time_left = static_cast<float>(sv.frametime);
    slide_planes_t planes;
    fly_result_t result;

    for (int slide = 0; slide < MAX_SLIDES && !IsZero(velocity); slide++) {
        const vec3_t push = velocity * time_left;
        const auto [trace, diverted] = SV_MoveEntityAlong(ent, push);
        result.diverted = diverted;
        if (diverted || trace.fraction == 1)
            break;

        const bool is_wall = trace.plane.normal.z == 0;
        if (SV_IsFloor(trace)) {
            result.hit_floor = true;
            VM_StandOn(*ent, trace);
        } else if (is_wall && step_height == 0) {
            result.hit_wall = true;
            result.wall_normal = trace.plane.normal;
        } else if (const auto step = is_wall ? StepOver(ent, push, step_height) : std::nullopt) {
            result.diverted = step->diverted;
            if (step->diverted)
                break;
            planes.clear();
            time_left *= static_cast<float>(1 - step->trace.fraction);
            continue;
        }

        if (trace.fraction >= slide_planes_t::PROGRESS_FRACTION) {
            base_velocity = velocity;
            planes.clear();
        }
        planes.add(trace.plane.normal);
        const std::optional<vec3_t> onward = planes.slide(base_velocity, velocity);
        if (!onward)
            result.hit_floor = result.hit_wall = true; // wedged
        // Turning back would make it tremble in sloping corners.
        velocity = onward && Dot(*onward, primal_velocity) > 0 ? *onward : vec3_t{};
        time_left *= static_cast<float>(1 - trace.fraction);
    }

    if (sv_gameplayfix_easierwaterjump && ent.has_flag(FL_WATERJUMP) && !result.diverted)
        velocity = primal_velocity;
    return result;
}

} // namespace

int SV_MoveTypeOf(sv_edict_t ent)
{
    if (ent.movetype() == MOVETYPE_FLYMISSILE)
        return MOVE_MISSILE;
    return ent.solid() == SOLID_TRIGGER || ent.solid() == SOLID_NOT ? MOVE_NOMONSTERS : MOVE_NORMAL;
}

float SV_GravityOf(sv_edict_t ent)
{
    // Two large finite factors would make an infinite fall, whose trace ends nowhere and leaves the origin NaN.
    const float gravity = VM_FieldOr(*ent, prog->field.gravity, 1) * sv_gravity.value;
    return std::clamp(gravity, -FLT_MAX, FLT_MAX);
}

move_result_t SV_MoveEntityAlong(sv_edict_t ent, vec3_t push, move_options_t options)
{
    move_result_t result{TraceMoveFromFreePlace(ent, ent.origin() + push)};
    const trace_t& trace = result.trace;
    if (trace.startsolid_brushmodel && options.stay_if_stuck)
        return result;

    const vec3_t velocity = ent.velocity();
    ent.origin() = trace.endpos;
    SV_LinkEdict(ent);
    if (options.touch_triggers)
        SV_TouchTriggersInBox(ent);

    const bool stands_on_it = ent.has_flag(FL_ONGROUND) && ent.groundentity().number == trace.ent;
    if (trace.ent != TRACE_NO_ENTITY && ent.solid() >= SOLID_TRIGGER && !stands_on_it)
        SV_TouchEachOther(ent, trace);

    result.diverted = ent.is_free() || ent.origin() != trace.endpos || ent.velocity() != velocity;
    return result;
}

fly_result_t SV_FlyMove(sv_edict_t ent, bool apply_gravity, float step_height)
{
    if (sv.frametime <= 0)
        return {};

    const bool falls = apply_gravity && !(sv_gameplayfix_nogravityonground && ent.has_flag(FL_ONGROUND));
    const float fall = falls ? static_cast<float>(SV_GravityOf(ent) * sv.frametime) : 0;
    const float fall_afterwards = sv_gameplayfix_gravityunaffectedbyticrate ? fall / 2 : 0;

    ent.velocity().z -= fall - fall_afterwards;
    const fly_result_t result = Slide(ent, step_height);
    if (!ent.has_flag(FL_ONGROUND))
        ent.velocity().z -= fall_afterwards;
    return result;
}
