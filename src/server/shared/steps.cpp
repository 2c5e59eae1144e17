#include "server/shared/steps.h"

#include "server/cvars.h"
#include "server/shared/builtins.h"
#include "server/shared/sweep.h"
#include "vm/builtins/builtin.h"

#include <algorithm>
#include <cmath>

namespace {

using trace_function_t = trace_t (*)(const trace_request_t&);

// A flier keeps between these heights above its enemy, by this much a step.
constexpr float LOWEST_HOVER = 30, HIGHEST_HOVER = 40, HOVER_STEP = 8;
// What a step costs the program that asked for it, in statements: about what its traces take. A monster with no way
// open to it tries eleven on each movetogoal, 4 microseconds, and a loop of those went on for most of a minute within
// the limit of jumps.
constexpr size_t STEP_STATEMENTS = 128;

prvm_entity_t EntityHit(const trace_t& trace)
{
    return {trace.ent == TRACE_NO_ENTITY ? 0 : trace.ent};
}

float ClimbTowardEnemy(const game_entity_t& monster)
{
    if (!monster.enemy())
        return 0;
    const float height = monster.origin().z - game_entity_t(PRVM_EDICT_NUM(monster.enemy())).origin().z;
    return height > HIGHEST_HOVER ? -HOVER_STEP : height < LOWEST_HOVER ? HOVER_STEP : 0;
}

// A trace that starts inside a wall finds no way on through it, so only the place it leads to tells whether the way
// is open: the monster may come out of the wall, but not go deeper into the rock.
bool LeadsIntoWall(const prvm_edict_t& ent, const trace_t& trace)
{
    const trace_request_t there = VM_EntityMove(ent, trace.endpos, trace.endpos, MOVE_NOMONSTERS);
    return trace.startsolid_brushmodel && (VM_World().trace(there).startcontents & there.mask);
}

bool FlyStep(prvm_edict_t& ent, vec3_t move, trace_function_t trace_function)
{
    const game_entity_t monster(ent);
    const vec3_t start = monster.origin(), end = start + move;
    trace_t trace = trace_function(VM_EntityMove(ent, start, end + vec3_t{0, 0, ClimbTowardEnemy(monster)}));
    if (trace.fraction < 1 && monster.enemy())
        trace = trace_function(VM_EntityMove(ent, start, end));
    if (trace.fraction < 1 || LeadsIntoWall(ent, trace))
        return false;
    if (monster.has_any_flag(FL_SWIM) && !(VM_World().point_contents(trace.endpos) & SUPERCONTENTS_LIQUIDSMASK))
        return false;
    monster.origin() = trace.endpos;
    return true;
}

bool WalkStep(prvm_edict_t& ent, vec3_t move, trace_function_t trace_function)
{
    const game_entity_t monster(ent);
    const vec3_t start = monster.origin(), end = start + move, step{0, 0, sv_stepheight.value};
    trace_t trace = trace_function(VM_EntityMove(ent, end + step, end - step));
    if (trace.startsolid)
        trace = trace_function(VM_EntityMove(ent, end, end - step));
    if (trace.startsolid)
        return false;

    // One that has lost part of its ground already may go anywhere, in the hope of finding more.
    const bool is_slipping = monster.has_any_flag(FL_PARTIALGROUND);
    if (trace.fraction == 1) {
        if (is_slipping) {
            monster.origin() = end;
            monster.clear_flag(FL_ONGROUND);
        }
        return is_slipping;
    }

    monster.origin() = trace.endpos;
    if (!VM_GroundUnderBox(ent)) {
        if (!is_slipping)
            monster.origin() = start;
        return is_slipping;
    }
    monster.clear_flag(FL_PARTIALGROUND);
    ent.set(prog->field.groundentity, EntityHit(trace));
    return true;
}

} // namespace

bool VM_GroundUnderBox(const prvm_edict_t& ent, int trace_type)
{
    const game_world_t& world = VM_World();
    const game_entity_t monster(ent);
    const box_t box = monster.box().translated(monster.origin());
    const std::array corners{box.corner(0), box.corner(1), box.corner(2), box.corner(3)};

    const auto rests_on_solid = [&](vec3_t corner) {
        return world.point_contents(corner - vec3_t{0, 0, 1}) & (SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY);
    };
    if (std::all_of(corners.begin(), corners.end(), rests_on_solid))
        return true;

    const auto probe = [&](vec3_t from) {
        return world.trace(VM_EntityRay(ent, from, from - vec3_t{0, 0, 2 * sv_stepheight.value}, trace_type));
    };
    const trace_t middle = probe({box.center().x, box.center().y, box.mins.z});
    return middle.fraction < 1 && std::all_of(corners.begin(), corners.end(), [&](vec3_t corner) {
               const trace_t trace = probe(corner);
               return trace.fraction < 1 && middle.endpos.z - trace.endpos.z <= sv_stepheight.value;
           });
}

void VM_DoCheckBottom(int trace_type)
{
    const charged_traces_t charge;
    VM_ReturnFloat(VM_GroundUnderBox(VM_ArgEdict(0), trace_type));
}

bool VM_MonsterStep(prvm_edict_t& ent, vec3_t move, bool report_traces)
{
    VM_ChargeStatements(STEP_STATEMENTS);
    // A trace toward no number finds its way free, to no place.
    const game_entity_t monster(ent);
    if (!IsFinite(monster.origin() + move))
        return false;
    const trace_function_t trace = report_traces ? VM_World().reported_trace : VM_World().trace;
    return monster.has_any_flag(FL_FLY | FL_SWIM) ? FlyStep(ent, move, trace) : WalkStep(ent, move, trace);
}

vec3_t VM_StepAlongYaw(float yaw, float distance)
{
    return vec3_t(dvec3_t{std::cos(yaw * DEG_TO_RAD), std::sin(yaw * DEG_TO_RAD), 0} * distance);
}

void VM_StandOn(prvm_edict_t& ent, const trace_t& trace)
{
    game_entity_t(ent).set_flag(FL_ONGROUND);
    ent.set(prog->field.groundentity, EntityHit(trace));
}

void VM_DoWalkMove(bool report_traces)
{
    prvm_edict_t& ent = VM_Self();
    const bool moved = VM_CheckLiveEdict(ent, "walkmove") &&
                       game_entity_t(ent).has_any_flag(FL_ONGROUND | FL_FLY | FL_SWIM) &&
                       VM_MonsterStep(ent, VM_StepAlongYaw(VM_ArgFloat(0), VM_ArgFloat(1)), report_traces);
    if (moved) {
        VM_World().link(ent);
        VM_World().touch_triggers(ent);
    }
    // Only now, since the triggers' own calls overwrite the result.
    VM_ReturnFloat(moved);
}
