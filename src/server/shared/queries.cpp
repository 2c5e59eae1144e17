// The builtins that place entities in the world and ask it questions.
#include "core/scope.h"
#include "models/model.h"
#include "server/cvars.h"
#include "server/shared/builtins.h"
#include "server/shared/entity_list.h"
#include "server/shared/sweep.h"
#include "vm/builtins/builtin.h"

#include <algorithm>

namespace {

// For the profile.
constexpr int TRACE_COST = 30, TOSS_COST = 600;

constexpr int MAX_TOSS_STEPS = 200;
constexpr float TOSS_STEP_TIME = 0.05f;
// What a step of a predicted flight costs, in statements: about what its trace takes. A flight of all its steps took
// 40 microseconds, and a loop of them would have gone on for minutes within the limit of jumps.
constexpr size_t TOSS_STEP_STATEMENTS = 32;
// What a step of a trace costs, in statements: about what it takes, some 7 nanoseconds. A line across a map of 1,600
// pillars passes 611 nodes of its hulls, or 60 steps of its hierarchy, which weigh 120.
constexpr uint64_t TRACE_STEP_STATEMENTS = 8;
// How many words of an entity's fields copying costs a statement: about what it takes. A program of 20,000 fields took
// 2 microseconds a copy, and a loop of them went on for twenty seconds within the limit of jumps.
constexpr size_t COPIED_WORDS_PER_STATEMENT = 32;

enum class pvs_answer_t { hidden, visible, viewpoint_in_solid, no_visibility_data, free_entity };

// The move type and the entity to pass are arguments `first` and the next.
trace_request_t RequestFromArgs(vec3_t start, const box_t& box, vec3_t end, int first)
{
    VM_AddCost(TRACE_COST);
    const prvm_edict_t& pass = VM_ArgEdict(first + 1);
    return {start, end, box, VM_ArgInt(first), &pass, VM_HitContentsMask(&pass)};
}

pvs_answer_t CheckPVS(vec3_t viewpoint, const box_t& box)
{
    const model_t* map = VM_World().world_model();
    if (!map || !map->ops.get_pvs || !map->ops.box_touching_pvs)
        return pvs_answer_t::no_visibility_data;
    const bytes_t row = map->ops.get_pvs(*map, viewpoint);
    if (row.empty())
        return pvs_answer_t::viewpoint_in_solid;
    return map->ops.box_touching_pvs(*map, row, box) ? pvs_answer_t::visible : pvs_answer_t::hidden;
}

bool IsWithinRadius(const game_entity_t& entity, vec3_t center, float radius)
{
    if (entity.solid() == SOLID_NOT && !sv_gameplayfix_blowupfallenzombies)
        return false;
    const vec3_t local = center - entity.origin();
    const box_t box = entity.box();
    const vec3_t target = sv_gameplayfix_findradiusdistancetobox ? box.nearest_point(local) : box.center();
    return DistanceSquared(local, target) < radius * radius;
}

} // namespace

charged_traces_t::~charged_traces_t()
{
    VM_ChargeStatements((collision_steps - steps_before) * TRACE_STEP_STATEMENTS);
}

void SetMinMaxSize(prvm_edict_t& ent, const box_t& box)
{
    if (box.mins.x > box.maxs.x || box.mins.y > box.maxs.y || box.mins.z > box.maxs.z)
        PRVM_Error("SetMinMaxSize: backwards mins/maxs");
    const game_world_t& world = VM_World();
    ent[world.field.mins] = box.mins;
    ent[world.field.maxs] = box.maxs;
    ent[world.field.boxsize] = box.size();
    world.link(ent);
}

void VM_DoSetOrigin()
{
    if (prvm_edict_t& ent = VM_ArgEdict(0); VM_CheckLiveEdict(ent, "setorigin")) {
        game_entity_t(ent).origin() = VM_ArgVector(1);
        VM_World().link(ent);
    }
}

void VM_DoSetSize()
{
    if (prvm_edict_t& ent = VM_ArgEdict(0); VM_CheckLiveEdict(ent, "setsize"))
        SetMinMaxSize(ent, {VM_ArgVector(1), VM_ArgVector(2)});
}

void VM_DoCopyEntity()
{
    const prvm_edict_t& source = VM_ArgEdict(0);
    prvm_edict_t& destination = VM_ArgEdict(1);
    if (!VM_CheckLiveEdict(source, "copyentity", "read") || !VM_CheckLiveEdict(destination, "copyentity"))
        return;
    VM_ChargeStatements(static_cast<size_t>(prog->entityfields) / COPIED_WORDS_PER_STATEMENT);
    std::memmove(destination.words, source.words, prog->entityfields * sizeof(prvm_word_t));
    VM_World().link(destination);
}

void VM_DoTraceLine()
{
    const vec3_t start = VM_ArgVector(0), end = VM_ArgVector(1);
    const trace_request_t request = RequestFromArgs(start, {}, end, 2);
    if (!IsFinite(start) || !IsFinite(end))
        PRVM_Error("%s: NAN errors detected in traceline('%f %f %f', '%f %f %f', %i, entity %i)\n", prog->name(),
                   start.x, start.y, start.z, end.x, end.y, end.z, request.type, request.pass->number);
    const charged_traces_t charge;
    VM_World().reported_trace(request);
}

void VM_DoTraceBox()
{
    const vec3_t start = VM_ArgVector(0), mins = VM_ArgVector(1), maxs = VM_ArgVector(2), end = VM_ArgVector(3);
    const trace_request_t request = RequestFromArgs(start, {mins, maxs}, end, 4);
    if (!IsFinite(start) || !IsFinite(end))
        PRVM_Error(
            "%s: NAN errors detected in tracebox('%f %f %f', '%f %f %f', '%f %f %f', '%f %f %f', %i, entity %i)\n",
            prog->name(), start.x, start.y, start.z, mins.x, mins.y, mins.z, maxs.x, maxs.y, maxs.z, end.x, end.y,
            end.z, request.type, request.pass->number);
    const charged_traces_t charge;
    VM_World().reported_trace(request);
}

void VM_DoTraceToss(const toss_rules_t& rules)
{
    VM_AddCost(TOSS_COST);
    prvm_edict_t& ent = VM_ArgEdict(0);
    if (ent.number == 0)
        return VM_Warning("tracetoss: can not use world entity\n");
    VM_ArgEdict(1);

    vec3_t& origin = game_entity_t(ent).origin();
    vec3_t& velocity = game_entity_t(ent).velocity();
    const scoped_value_t keep_origin(origin, origin), keep_velocity(velocity, velocity);
    const float fall = rules.gravity * TOSS_STEP_TIME * VM_FieldOr(ent, prog->field.gravity, 1);
    trace_t trace;
    for (int step = 0; step < MAX_TOSS_STEPS && trace.fraction == 1; step++) {
        VM_ChargeStatements(TOSS_STEP_STATEMENTS);
        rules.limit_velocity(ent);
        velocity.z -= fall * rules.share_before_move;
        trace = VM_World().trace(VM_EntityMove(ent, origin, origin + velocity * TOSS_STEP_TIME));
        origin = trace.endpos;
        velocity.z -= fall * (1 - rules.share_before_move);
    }
    VM_SetTraceGlobals(trace);
}

void VM_DoPointContents()
{
    VM_ReturnFloat(Mod_Z1BSP_NativeContentsFromSuperContents(VM_World().point_contents(VM_ArgVector(0))));
}

void VM_DoGetLight()
{
    const model_t* map = VM_World().world_model();
    const light_sample_t light =
        map && map->ops.light_point ? map->ops.light_point(*map, VM_ArgVector(0)) : light_sample_t{};
    VM_ReturnVector(light.ambient + light.diffuse * 0.5f);
}

void VM_DoCheckPVS(const box_t& box)
{
    const bool is_free = VM_ArgEdict(1).free;
    if (is_free)
        VM_Warning("checkpvs: can not check free entity\n");
    VM_ReturnFloat(static_cast<int>(is_free ? pvs_answer_t::free_entity : CheckPVS(VM_ArgVector(0), box)));
}

void VM_DoFindRadius(chain_order_t order)
{
    const prvm_field_t<prvm_entity_t> link{VM_ArgCount() == 3 ? VM_Arg<int32_t>(2) : prog->field.chain.offset};
    if (!link)
        PRVM_Error("VM_findchain: %s doesnt have the specified chain field !", prog->name());
    VM_CheckFieldOffset(link.offset, 1, "findradius");

    const vec3_t center = VM_ArgVector(0);
    const float radius = VM_ArgFloat(1);
    entity_list_t nearby(*VM_World().grid, box_t::around(center, radius + 1));
    if (order == chain_order_t::highest_first)
        nearby.sort_by_number();
    VM_AddCost(static_cast<int>(nearby.size()));

    prvm_entity_t head{};
    for (const prvm_edict_t& ent : nearby)
        if (IsWithinRadius(game_entity_t(ent), center, radius))
            ent[link] = std::exchange(head, ent);
    VM_ReturnEdict(head);
}
