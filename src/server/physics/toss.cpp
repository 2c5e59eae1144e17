// Entities that are thrown, and those that are carried.
#include "core/math/angles.h"
#include "server/physics/movetypes.h"
#include "server/physics/physics.h"
#include "server/physics/slide.h"
#include "server/physics/stuck.h"
#include "server/send/entity_states.h"
#include "server/server.h"
#include "server/shared/steps.h"

namespace {

constexpr int MAX_BOUNCES = 5; // in one tick

// The share of its speed into a surface with which an entity leaves it, unless it has a bouncefactor.
constexpr float MISSILE_BOUNCE_FACTOR = 1, GRENADE_BOUNCE_FACTOR = 0.5f;
// A bounce ends below the speed that gravity gives in this many seconds, unless the entity has a bouncestop.
constexpr float BOUNCE_STOP_TIME = 0.075f;

bool StaysAtRest(sv_edict_t ent)
{
    if (ent.velocity().z >= MOVE_EPSILON && sv_gameplayfix_upwardvelocityclearsongroundflag)
        return false;
    if (!ent.groundentity() || !sv_gameplayfix_noairborncorpse)
        return true;

    const sv_edict_t ground = SV_Edict(ent.groundentity());
    // By the boxes that are seen, not the linked ones: those have margins, which would leave it hanging beside the
    // entity that moved away.
    if (!ground.is_free())
        return SV_EntityCullBox(ent).overlaps(SV_EntityCullBox(ground));

    // Maps hang items in the air by removing the brush entity that they were dropped on.
    ent.groundentity() = {};
    return ent.priv().resting_on_brush && sv_gameplayfix_noairborncorpse_allowsuspendeditems;
}

// Turns the velocity off the surface that was hit. True when the entity stays lying there.
bool Rebound(sv_edict_t ent, const trace_t& trace)
{
    vec3_t& velocity = ent.velocity();
    const vec3_t normal = trace.plane.normal;
    const auto bounce = [&](float usual_factor) {
        velocity =
            SV_ClipVelocityToPlane(velocity, normal, 1 + VM_FieldOr(*ent, prog->field.bouncefactor, usual_factor));
    };

    if (ent.movetype() == MOVETYPE_BOUNCEMISSILE) {
        bounce(MISSILE_BOUNCE_FACTOR);
        return false;
    }
    if (ent.movetype() == MOVETYPE_BOUNCE) {
        bounce(GRENADE_BOUNCE_FACTOR);
        const float speed = sv_gameplayfix_grenadebouncedownslopes ? std::abs(Dot(normal, velocity)) : velocity.z;
        return SV_IsFloor(trace) &&
               speed < VM_FieldOr(*ent, prog->field.bouncestop, BOUNCE_STOP_TIME) * SV_GravityOf(ent);
    }
    velocity = SV_ClipVelocityToPlane(velocity, normal);
    ent.priv().resting_on_brush = SV_IsFloor(trace) && SV_Edict(trace.ent).solid() == SOLID_BSP;
    return SV_IsFloor(trace);
}

move_result_t MoveOutAndAlong(sv_edict_t ent, vec3_t push)
{
    const move_result_t move = SV_MoveEntityAlong(ent, push, {.stay_if_stuck = true, .touch_triggers = true});
    if (!move.trace.startsolid_brushmodel)
        return move;
    SV_NudgeOutOfSolid(ent);
    return SV_MoveEntityAlong(ent, push, {.touch_triggers = true});
}

// False when a touch function took over.
bool Fly(sv_edict_t ent)
{
    float time_left = static_cast<float>(sv.frametime);
    for (int bounce = 0; bounce < MAX_BOUNCES && time_left > 0; bounce++) {
        const auto [trace, diverted] = MoveOutAndAlong(ent, ent.velocity() * time_left);
        if (diverted)
            return false;
        if (trace.fraction == 1)
            break;

        if (Rebound(ent, trace)) {
            VM_StandOn(*ent, trace);
            ent.velocity() = ent.avelocity() = {};
            break;
        }
        ent.clear_flag(FL_ONGROUND);
        if (!sv_gameplayfix_slidemoveprojectiles || ent.movetype() == MOVETYPE_BOUNCEMISSILE)
            break;
        time_left *= static_cast<float>(1 - trace.fraction);
    }
    return true;
}

axes_t ModelAxes(vec3_t angles)
{
    return Math_AngleVectors(angles * vec3_t{-1, 1, 1});
}

} // namespace

void SV_Physics_Thrown(sv_edict_t ent)
{
    if (ent.has_flag(FL_ONGROUND)) {
        if (StaysAtRest(ent))
            return;
        ent.clear_flag(FL_ONGROUND);
    }

    ent.priv().resting_on_brush = false;
    SV_BoundVelocity(ent);
    const float time = static_cast<float>(sv.frametime);
    if (ent.movetype() == MOVETYPE_TOSS || ent.movetype() == MOVETYPE_BOUNCE)
        ent.velocity().z -= SV_GravityOf(ent) * time;
    ent.angles() += ent.avelocity() * time;
    if (Fly(ent))
        SV_WaterTransition(ent);
}

// Three fields change their meaning: eyeoffset is the follower's offset from the leader, viewkick the leader's angles
// when that was taken, and lookangles the difference of their angles.
void SV_Physics_Attached(sv_edict_t ent)
{
    const sv_edict_t leader = SV_Edict(ent.aiment());
    vec3_t offset = ent.eyeoffset();
    if (leader.angles() != ent.viewkick()) {
        const axes_t then = ModelAxes(ent.viewkick()), now = ModelAxes(leader.angles());
        const vec3_t arm = then.forward * offset.x + then.right * offset.y + then.up * offset.z;
        offset = {Dot(arm, now.forward), Dot(arm, now.right), Dot(arm, now.up)};
    }
    ent.origin() = leader.origin() + offset;
    ent.angles() = leader.angles() + ent.lookangles();
    SV_LinkEdict(ent);
}
