/*
 * Sweeps a box, line or point through the world first and then against the entities near its path,
 * gathering the hits into one trace. The constructor's world trace bounds the region that
 * clip_to_entities searches, so it must come first; later clips merge into the same trace, and
 * result() hands out a copy with the nudge and the shift undone. The functions below build the
 * requests, contents masks and bodies that a sweep works on, pick bounds for brush entities, and
 * copy a trace into the program's globals.
 */
#include "server/shared/sweep.h"

#include "core/console.h"
#include "models/model.h"
#include "server/cvars.h"
#include "server/shared/entity_list.h"
#include "server/shared/pose.h"

namespace {

// Missiles hit monsters from this far away.
constexpr float MISSILE_MARGIN = 15;
constexpr box_t EVERYWHERE = box_t::around({}, 1e9f);

trace_t TraceWorld(const model_t* model, vec3_t start, const box_t& box, vec3_t end, int mask)
{
    if (box != box_t{})
        return Collision_TraceBoxAgainstWorld(model, start, box, end, mask);
    return start == end ? Collision_TracePointAgainstWorld(model, start, mask)
                        : Collision_TraceLineAgainstWorld(model, start, end, mask);
}

trace_t TraceBody(const collision_body_t& body, vec3_t start, const box_t& box, vec3_t end, int mask)
{
    if (box != box_t{})
        return Collision_TraceBoxAgainstModel(body, start, box, end, mask);
    return start == end ? Collision_TracePointAgainstModel(body, start, mask)
                        : Collision_TraceLineAgainstModel(body, start, end, mask);
}

} // namespace

sweep_t::sweep_t(const trace_request_t& request, const model_t* world_model, missile_point_reach_t missile_point_reach)
    : request(request)
{
    // The sweep runs a little past the requested end, and shorten_factor is the requested share of
    // that longer path: 30 units with a nudge of 2 give 30 / 32 = 0.9375. A sweep without length
    // has no direction to be extended in.
    if (const float nudge = collision_endposnudge.value; nudge > 0 && start != end) {
        const double length = Distance(start, end);
        shorten_factor = length / (length + nudge);
        end += Normalized(end - start) * nudge;
    }

    trace = TraceWorld(world_model, start, box, end, request.mask);
    trace.startsolid_brushmodel = trace.startsolid;
    if (trace.startsolid || trace.fraction < 1)
        trace.ent = 0;

    const bool is_point = is_line && request.start == request.end;
    // A missile's reach must include the margin, or monsters that only the widened box touches
    // would never become candidates. A motionless point goes without it when the caller asks for
    // that.
    const bool grows_reach =
        request.type == MOVE_MISSILE && !(is_point && missile_point_reach == missile_point_reach_t::point);
    box_t mover = grows_reach ? box.expanded(MISSILE_MARGIN) : box;
    if (!is_line && world_model && world_model->ops.hull_box_for_size)
        mover.add(world_model->ops.hull_box_for_size(*world_model, box));
    // Nothing beyond the place where the world stopped the sweep can be hit sooner, so the region
    // ends there. A missile line from x = 0 that the world stops at x = 100 searches from -16 to
    // 116: the margin of 15 and one unit more.
    reach = sv_debugmove
                ? EVERYWHERE
                : box_t{Min(start, trace.endpos) + mover.mins, Max(start, trace.endpos) + mover.maxs}.expanded(1);
}

bool sweep_t::clip(const collision_body_t& body, const box_t& mover, int entity, bool is_brush_model)
{
    const trace_t hit = TraceBody(body, start, mover, end, request.mask);
    // Compared before the merge, which may change the fraction that the hit is measured against.
    const bool nearer = hit.unnudged_fraction < trace.unnudged_fraction;
    Collision_CombineTraces(trace, hit, entity, is_brush_model);
    return nearer;
}

bool sweep_t::clip_to_body(const collision_body_t& body, int entity, bool is_brush_model)
{
    return clip(body, box, entity, is_brush_model);
}

bool sweep_t::passes_through(const prvm_edict_t& candidate, bool mover_is_point) const
{
    const game_entity_t obstacle(candidate);
    if (obstacle.solid() < SOLID_BBOX || (request.type == MOVE_NOMONSTERS && obstacle.solid() != SOLID_BSP))
        return true;

    const prvm_edict_t* pass = request.pass;
    // Unowned entities have 0 as their owner's number, which is also the world's. Without this
    // return, a sweep that passes the world would go through all of them by the owner test below.
    if (!pass || pass->number == 0)
        return false;
    return &candidate == pass || game_entity_t(*pass).owner().number == candidate.number ||
           obstacle.owner().number == pass->number || (mover_is_point && obstacle.box().mins == obstacle.box().maxs);
}

bool sweep_t::clip_to_entities(world_t& grid, mesh_pitch_t mesh_pitch)
{
    bool nearer = false;
    for (const prvm_edict_t& candidate : entity_list_t(grid, reach)) {
        const game_entity_t obstacle(candidate);
        // A widened sweep has volume even if the missile is a line, so it isn't treated as a point
        // when obstacles without size are passed over.
        const bool widened = request.type == MOVE_MISSILE && obstacle.has_any_flag(FL_MONSTER);
        if (passes_through(candidate, is_line && !widened))
            continue;

        const bool is_brush_model = obstacle.solid() == SOLID_BSP;
        const model_t* model = is_brush_model || request.type == MOVE_HITMODEL ? obstacle.model() : nullptr;
        const bool flipped = model && model->type == MODEL_MESH && mesh_pitch == mesh_pitch_t::flipped;
        // The |= makes the clip run for each candidate; a short-circuiting || would stop clipping
        // after the first nearer hit.
        nearer |= clip(VM_EntityBody(candidate, model, flipped ? -1 : 1), widened ? box.expanded(MISSILE_MARGIN) : box,
                       candidate.number, is_brush_model);
    }
    return nearer;
}

trace_t sweep_t::result() const
{
    trace_t result = trace;
    // Shortening takes the end in shifted coordinates, so the shift comes off only afterwards.
    if (shorten_factor < 1)
        Collision_ShortenTrace(result, shorten_factor, request.end + shift);
    result.endpos -= shift;
    return result;
}

int VM_HitContentsMask(const prvm_edict_t* ent)
{
    constexpr int OBSTACLES = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY;
    if (!ent)
        return OBSTACLES | SUPERCONTENTS_CORPSE;
    // A nonzero mask set by the program replaces the choice by solidity below; one too large for
    // an int is saturated.
    if (const float own_mask = ent->get(prog->field.kvhitcontentsmask); own_mask != 0)
        return SaturateToInt(own_mask);

    const game_entity_t mover(*ent);
    if (mover.solid() == SOLID_SLIDEBOX)
        return OBSTACLES | (mover.has_any_flag(FL_MONSTER) ? SUPERCONTENTS_MONSTERCLIP : SUPERCONTENTS_PLAYERCLIP);
    if (mover.solid() == SOLID_TRIGGER || mover.solid() == SOLID_CORPSE)
        return OBSTACLES;
    return OBSTACLES | SUPERCONTENTS_CORPSE;
}

trace_request_t VM_EntityMove(const prvm_edict_t& ent, vec3_t start, vec3_t end, int type)
{
    return {start, end, game_entity_t(ent).box(), type, &ent, VM_HitContentsMask(&ent)};
}

trace_request_t VM_EntityRay(const prvm_edict_t& ent, vec3_t start, vec3_t end, int type)
{
    return {start, end, {}, type, &ent, VM_HitContentsMask(&ent)};
}

collision_body_t VM_EntityBody(const prvm_edict_t& ent, const model_t* model, float pitch_sign)
{
    const game_entity_t entity(ent);
    collision_body_t body{.model = model,
                          .box = entity.box(),
                          .supercontents = entity.solid() == SOLID_CORPSE ? SUPERCONTENTS_CORPSE : SUPERCONTENTS_BODY};
    if (model && !model->is_brush_model)
        body.pose = VM_EntityPose(ent, model);

    // Only a model turns with its entity; a plain box stays aligned to the axes whatever the
    // angles.
    if (model && !IsZero(entity.angles())) {
        body.matrix =
            Matrix4x4_CreateFromOriginAnglesScale(entity.origin(), entity.angles() * vec3_t{pitch_sign, 1, 1});
        body.inverse_matrix = Matrix4x4_Invert_Simple(body.matrix);
    } else {
        // Without rotation, the inverse is merely the negated origin.
        body.matrix.set_column(3, entity.origin());
        body.inverse_matrix.set_column(3, -entity.origin());
    }
    return body;
}

box_t VM_BrushEntityBox(const prvm_edict_t& ent, const model_t& model)
{
    if (!model.ops.trace_box)
        Con_DevPrintf("edict %i: SOLID_BSP with non-collidable model\n", ent.number);
    const game_entity_t entity(ent);
    // Absolute values keep angles and spin from cancelling: a yaw of 90 with a yaw speed of -90
    // would add up to 0 and select the unturned bounds. An entity that spins but has no angles yet
    // gets the turned bounds too.
    return VM_TurnedModelBox(model, Abs(entity.angles()) + Abs(entity.avelocity()));
}

box_t VM_TurnedModelBox(const model_t& model, vec3_t turn)
{
    // Pitch or roll needs the bounds for any rotation, even when there is yaw as well; yaw alone
    // gets by with yaw_bounds.
    if (turn[PITCH] != 0 || turn[ROLL] != 0)
        return model.rotated_bounds();
    return turn[YAW] != 0 ? model.yaw_bounds() : model.normal_bounds();
}

void VM_SetTraceGlobals(const trace_t& trace)
{
    const auto& globals = prog->globals;
    const prvm_known_globals_t& global = prog->global;
    globals.set(global.trace_allsolid, trace.allsolid);
    globals.set(global.trace_startsolid, trace.startsolid);
    globals.set(global.trace_fraction, static_cast<float>(trace.fraction));
    globals.set(global.trace_inwater, trace.inwater);
    globals.set(global.trace_inopen, trace.inopen);
    globals.set(global.trace_endpos, trace.endpos);
    globals.set(global.trace_plane_normal, trace.plane.normal);
    globals.set(global.trace_plane_dist, trace.plane.dist);
    globals.set(global.trace_ent, {trace.ent == TRACE_NO_ENTITY ? 0 : trace.ent});
    globals.set(global.trace_kvstartcontents, static_cast<float>(trace.startcontents));
    globals.set(global.trace_kvhitcontents, static_cast<float>(trace.hitcontents));
    globals.set(global.trace_kvhitz3surfaceflags, static_cast<float>(trace.hitz3surfaceflags));
    // The temporary string is made only if the program has this global.
    if (prvm_string_t* name = globals.find(global.trace_kvhittexturename))
        *name = trace.hittexture ? PRVM_SetTempString(trace.hittexture->name.view()) : prvm_string_t{};
}

void VM_ClearTraceGlobals()
{
    trace_t nothing;
    nothing.fraction = 0;
    VM_SetTraceGlobals(nothing);
}
