// Walking: sliding, and stepping up and down stairs.
#include "core/math/angles.h"
#include "server/physics/movetypes.h"
#include "server/physics/physics.h"
#include "server/physics/slide.h"
#include "server/physics/stuck.h"
#include "server/send/broadcast.h"
#include "server/server.h"

namespace {

// A fall counts as hard from the speed that gravity gives in this many seconds.
constexpr float HARD_LANDING_TIME = 0.1f;

// All that a move changes, for taking it back.
struct motion_t {
    vec3_t origin, velocity;
    float flags;
    prvm_entity_t ground;

    explicit motion_t(sv_edict_t ent)
        : origin(ent.origin()), velocity(ent.velocity()), flags(ent.entityflags()), ground(ent.groundentity())
    {
    }

    bool on_ground() const { return SaturateToInt(flags) & FL_ONGROUND; }

    // Puts back the fields only. The caller has to link the entity again, or the grid would keep
    // it where the abandoned move left it.
    void restore(sv_edict_t ent) const
    {
        ent.origin() = origin;
        ent.velocity() = velocity;
        ent.entityflags() = flags;
        ent.groundentity() = ground;
    }
};

// Height is left out: (0.01, 0, -300) passes, (1, 0, 0) does not.
bool IsLevelWithinEpsilon(vec3_t v)
{
    return std::abs(v.x) < MOVE_EPSILON && std::abs(v.y) < MOVE_EPSILON;
}

void FinishMove(sv_edict_t ent)
{
    SV_BoundVelocity(ent);
    SV_LinkAndTouch(ent);
}

// A slow fall may not reach the floor that the entity is standing on.
bool HasFloorUnderfoot(sv_edict_t ent)
{
    // Starting a unit higher puts a floor that the box already touches in the middle of the trace.
    constexpr vec3_t UP{0, 0, 1};
    const trace_t trace = SV_BoxTrace(ent, ent.origin() + UP, ent.origin() - UP, SV_MoveTypeOf(ent));
    return trace.fraction < 1 && SV_IsFloor(trace);
}

// The more squarely a walker faces the wall, the less it slides along.
void SV_WallSlideFriction(sv_edict_t ent, vec3_t normal)
{
    // The normal points out of the wall, so a level look straight at it gives -1 + 0.5 = -0.5, and
    // half of the speed along the wall is kept. A product of -0.8 keeps 70%, and from -0.5 upward
    // there is no friction.
    const float facing = Dot(normal, Math_AngleVectors(ent.lookangles()).forward) + 0.5f;
    if (facing >= 0)
        return;
    vec3_t& velocity = ent.velocity();
    const vec3_t along = (velocity - normal * Dot(normal, velocity)) * (1 + facing);
    velocity = {along.x, along.y, velocity.z};
}

bool MayStepUp(sv_edict_t ent, const motion_t& start)
{
    if (IsLevelWithinEpsilon(start.velocity))
        return false;
    if (ent.movetype() != MOVETYPE_WALK)
        return ent.movetype() == MOVETYPE_FLY;
    return start.on_ground() || ent.immersionlevel() != 0 || (sv_jumpstep && sv_gameplayfix_stepwhilejumping);
}

bool MayStepDown(sv_edict_t ent, const motion_t& start)
{
    // Only for a walker that lost the ground in this very move without rising. One that began it
    // in the air is not pulled down.
    return sv_gameplayfix_stepdown && ent.immersionlevel() < 3 && start.velocity.z < MOVE_EPSILON &&
           start.on_ground() && !ent.has_flag(FL_ONGROUND);
}

// Makes the move again, a step higher. True when the entity is now up there, and has to come down.
bool StepUp(sv_edict_t ent, const motion_t& start, const motion_t& unstepped, bool apply_gravity)
{
    ent.origin() = start.origin;
    ent.velocity() = start.velocity;
    if (SV_MoveEntityAlong(ent, {0, 0, sv_stepheight.value}, {.touch_triggers = true}).diverted)
        return false;

    // The slide starts level, and the old vertical speed is added to what it leaves: -20 at the
    // start and -5 from the slide make -25.
    ent.velocity().z = 0;
    const fly_result_t move = SV_FlyMove(ent, apply_gravity);
    ent.velocity().z += start.velocity.z;
    if (move.diverted)
        return false;
    FinishMove(ent);

    // The step gained nothing along x and y, so the plain move stands. FinishMove has already
    // linked the entity at the raised place, hence the second link.
    if ((move.hit_floor || move.hit_wall) && IsLevelWithinEpsilon(ent.origin() - unstepped.origin)) {
        unstepped.restore(ent);
        SV_LinkEdict(ent);
        return false;
    }
    if (move.hit_wall && sv_wallfriction)
        SV_WallSlideFriction(ent, move.wall_normal);
    return true;
}

void StepDown(sv_edict_t ent, const motion_t& start, const motion_t& unstepped)
{
    // The step height plus the fall of this tick: with a height of 18, a speed of -40 and 0.05
    // seconds, -2 - 18 = -20.
    const float drop = static_cast<float>(start.velocity.z * sv.frametime - sv_stepheight.value);
    const auto [trace, diverted] = SV_MoveEntityAlong(ent, {0, 0, drop}, {.touch_triggers = true});
    if (diverted)
        return;
    // Without a floor to stand on down there, the result of the plain move counts. FinishMove then
    // links whichever place was chosen.
    if (trace.fraction == 1 || !SV_IsFloor(trace))
        unstepped.restore(ent);
    FinishMove(ent);
}

void Fall(sv_edict_t ent)
{
    SV_BoundVelocity(ent);
    SV_FlyMove(ent, true);
    SV_LinkAndTouch(ent);
    ent.priv().water_check_wanted = true;
}

void LandHard(sv_edict_t ent, vec3_t velocity)
{
    if (ent.movetypesteplandevent())
        SV_CallAs(ent, ent.movetypesteplandevent(), "movetypesteplandevent: NULL function", velocity);
    else if (!sv_sound_land.string.empty())
        SV_StartSound(ent, 0, sv_sound_land.string, 255, 1);
}

void FallIfUnsupported(sv_edict_t ent)
{
    // Copied before the fall, because landing changes the velocity and the test below needs the
    // speed of impact. With a gravity of 800, a landing is hard above 80 units a second.
    const vec3_t velocity = ent.velocity();
    if (!ent.has_flag(FL_ONGROUND)) {
        Fall(ent);
        if (velocity.z < -HARD_LANDING_TIME * sv_gravity.value && ent.has_flag(FL_ONGROUND) && !ent.is_free())
            LandHard(ent, velocity);
    } else if (velocity.z >= MOVE_EPSILON && sv_gameplayfix_upwardvelocityclearsongroundflag) {
        ent.clear_flag(FL_ONGROUND);
        Fall(ent);
    }
}

} // namespace

void SV_GroundMove(sv_edict_t ent)
{
    if (sv.frametime <= 0)
        return;

    SV_FreeStuckPlayer(ent);
    // The water state comes first in the condition so that it is updated for every movetype: the
    // step tests read the immersionlevel that it stores.
    const bool apply_gravity =
        !SV_UpdateWaterState(ent) && ent.movetype() == MOVETYPE_WALK && !ent.has_flag(FL_WATERJUMP);
    SV_BoundVelocity(ent);

    const motion_t start(ent);
    // Given a step height, SV_FlyMove climbs by itself and reports no hit_wall, so StepUp is not
    // tried as well.
    const fly_result_t move =
        SV_FlyMove(ent, apply_gravity, sv_gameplayfix_stepmultipletimes ? sv_stepheight.value : 0);
    if (!move.hit_floor && !(sv_gameplayfix_downtracesupportsongroundflag && HasFloorUnderfoot(ent)))
        ent.clear_flag(FL_ONGROUND);
    FinishMove(ent);
    if (move.diverted || ent.is_free() || ent.has_flag(FL_WATERJUMP) || sv_nostep)
        return;

    const motion_t unstepped(ent);
    // StepUp runs within the condition. StepDown follows when it left the entity raised, or when
    // no wall was hit and the ground fell away.
    if (move.hit_wall ? MayStepUp(ent, start) && StepUp(ent, start, unstepped, apply_gravity) : MayStepDown(ent, start))
        StepDown(ent, start, unstepped);
}

void SV_Physics_Stepper(sv_edict_t ent)
{
    if (!ent.has_flag(FL_FLY | FL_SWIM))
        FallIfUnsupported(ent);
    if (!SV_RunThinks(ent))
        return;

    server_edict_private_t& priv = ent.priv();
    // The exchange clears the request as it reads it. A fall asks for a check even if the entity
    // ends where it was last checked.
    if (std::exchange(priv.water_check_wanted, false) || ent.origin() != priv.water_check_origin) {
        priv.water_check_origin = ent.origin();
        SV_WaterTransition(ent);
    }
}
