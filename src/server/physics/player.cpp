// The engine's own player movement: from what a player presses to the velocity that the walk then moves by.
#include "core/math/angles.h"
#include "net/protocol/view.h"
#include "server/physics/physics.h"
#include "server/physics/world.h"
#include "server/receive/moves.h"
#include "server/server.h"
#include "server/shared/steps.h"

namespace {

// Each second, in degrees and in units.
constexpr float VIEWKICK_DECAY = 10, PUNCHVECTOR_DECAY = 20;
// The body leans further than the view does, and pitches less, the other way round.
constexpr float BODY_ROLL_FACTOR = 4, BODY_PITCH_FACTOR = -1.0f / 3;
constexpr float SINK_SPEED = 60, SWIM_SPEED_FACTOR = 0.7f;
// A ledge is ahead when there is no ground this far down from a point this far on.
constexpr float LEDGE_DISTANCE = 16, LEDGE_DEPTH = 34;

struct wish_t {
    vec3_t direction;
    float speed;

    // The cap is on the length, not on each axis: 400 forward and 300 aside make 500, which a
    // maximum of 320 cuts while the direction stays (0.8, 0.6).
    explicit wish_t(vec3_t velocity)
        : direction(Normalized(velocity)), speed(std::min(Length(velocity), sv_maxspeed.value))
    {
    }
};

float TickLength()
{
    return static_cast<float>(sv.frametime);
}

// A negative setting leaves the matter to the general one.
float Setting(const cvar_t& special, const cvar_t& general)
{
    // Zero counts as a real setting here and does not fall back.
    return special.value < 0 ? general.value : special.value;
}

// The call turns `v` into a unit vector and returns its former length, so the product has the new
// length. A vector no longer than `amount` becomes zero instead of turning round.
vec3_t Shortened(vec3_t v, float amount)
{
    const float length = Math_VectorNormalizeLength(v);
    return length > amount ? v * (length - amount) : vec3_t{};
}

// Adds up to `rate` each second, but no more than `missing`.
void Accelerate(sv_edict_t ent, vec3_t direction, float missing, float rate)
{
    // `missing` is negative for someone already faster than wished; he is not slowed here, as that
    // is left to friction.
    if (missing > 0)
        ent.velocity() += direction * std::min(missing, rate * TickLength());
}

void SV_DecayViewKick(sv_edict_t ent)
{
    ent.viewkick() = Shortened(ent.viewkick(), VIEWKICK_DECAY * TickLength());
    ent.punchvector() = Shortened(ent.punchvector(), PUNCHVECTOR_DECAY * TickLength());
}

void TurnBodyToView(sv_edict_t ent)
{
    vec3_t& angles = ent.angles();
    // Uses the angles from before the yaw is updated below. The roll is set even while the program
    // forces the view angles; pitch and yaw are then left alone.
    angles[ROLL] = BODY_ROLL_FACTOR * V_CalcRoll(angles, ent.velocity());
    if (ent.forceviewangles() != 0)
        return;
    const vec3_t view = ent.lookangles() + ent.viewkick();
    // A view pitched by 30 degrees gives the body -10.
    angles[PITCH] = view[PITCH] * BODY_PITCH_FACTOR;
    angles[YAW] = view[YAW];
}

void SV_WaterJumpMove(sv_edict_t ent)
{
    // The jump ends when its time is up or the player is out of the water, yet this tick still
    // gets the jump's velocity.
    if (sv.time > ent.teleportendtime() || ent.immersionlevel() == 0) {
        ent.clear_flag(FL_WATERJUMP);
        ent.teleportendtime() = 0;
    }
    // The horizontal part is held at `movedir` against whatever the player presses, while the
    // vertical part is left to the rest of the physics.
    ent.velocity() = {ent.movedir().x, ent.movedir().y, ent.velocity().z};
}

void SV_SwimMove(sv_edict_t ent, const move_command_t& cmd)
{
    // The full view angles, so that a swimmer who looks up or down swims that way.
    const axes_t view = Math_AngleVectors(ent.lookangles());
    // Any key, even a sideways one, stops the sinking.
    const bool is_idle = cmd.forward_speed == 0 && cmd.side_speed == 0 && cmd.up_speed == 0;
    const wish_t wish(view.forward * cmd.forward_speed + view.right * cmd.side_speed +
                      vec3_t{0, 0, is_idle ? -SINK_SPEED : cmd.up_speed});
    const float wish_speed = wish.speed * SWIM_SPEED_FACTOR;

    // Without the lower bound a long tick or a high friction would reverse the velocity. A
    // friction of 4 over 0.05 seconds leaves 0.8 of it.
    ent.velocity() *= std::max(1 - TickLength() * Setting(sv_waterfriction, sv_friction), 0.0f);
    // What is missing is measured against the whole speed, not the part along the wish. Someone at
    // full speed can therefore turn just as far as friction has made room.
    Accelerate(ent, wish.direction, wish_speed - Length(ent.velocity()),
               Setting(sv_wateraccelerate, sv_accelerate) * wish_speed);
}

void SV_GroundFriction(sv_edict_t ent)
{
    // Friction is worked out from the horizontal speed, and the unit heading also points to where
    // a ledge is looked for.
    vec3_t heading{ent.velocity().x, ent.velocity().y, 0};
    const float speed = Math_VectorNormalizeLength(heading);
    // The last line divides by the speed.
    if (speed == 0)
        return;

    float friction = sv_friction.value;
    // At the height of the feet, ahead in the direction of movement rather than of view. A trace
    // down from there that hits nothing has a fraction of 1.
    const vec3_t ahead = ent.origin() + heading * LEDGE_DISTANCE + vec3_t{0, 0, ent.mins().z};
    if (edgefriction.value != 1 &&
        SV_Trace(VM_EntityRay(*ent, ahead, ahead - vec3_t{0, 0, LEDGE_DEPTH}, MOVE_NOMONSTERS)).fraction == 1)
        friction *= edgefriction.value;

    // Below sv_stopspeed the loss stays constant, so a slow player comes to a real stop instead of
    // creeping ever slower. With a stop speed of 100, a friction of 4 and a tick of 0.05, a speed
    // of 300 loses 60, and one of 15 loses 20 and ends at 0.
    const float loss = TickLength() * std::max(speed, sv_stopspeed.value) * friction;
    ent.velocity() *= std::max(speed - loss, 0.0f) / speed;
}

void SV_GroundAccelerate(sv_edict_t ent, const wish_t& wish)
{
    // Just the part of the velocity along the wish counts, so movement across it does not hinder a
    // change of direction.
    Accelerate(ent, wish.direction, wish.speed - Dot(ent.velocity(), wish.direction), sv_accelerate.value * wish.speed);
}

// The air limit caps the speed along the wish, not the whole speed. With a limit of 30, a player
// flying fast forward can still gain up to 30 sideways.
void SV_AirAcceleration(sv_edict_t ent, const wish_t& wish)
{
    const float air_speed = std::min(wish.speed, sv_maxairspeed.value);
    Accelerate(ent, wish.direction, air_speed - Dot(ent.velocity(), wish.direction),
               Setting(sv_airaccelerate, sv_accelerate) * (sv_gameplayfix_z2airaccelerate ? air_speed : wish.speed));
}

// On the ground too: everywhere but in water.
void SV_PlayerAirMove(sv_edict_t ent, const move_command_t& cmd)
{
    // Someone who has just come out of a teleporter cannot back into it.
    const float forward = sv.time < ent.teleportendtime() ? std::max(cmd.forward_speed, 0.0f) : cmd.forward_speed;
    // A walking player cannot rise by command; other movetypes can.
    const float up = ent.movetype() == MOVETYPE_WALK ? 0 : cmd.up_speed;
    // The yaw alone, so that looking at the floor does not slow the player down.
    const axes_t heading = Math_AngleVectors({0, ent.angles()[YAW], 0});
    const wish_t wish(heading.forward * forward + heading.right * cmd.side_speed + vec3_t{0, 0, up});

    if (ent.movetype() == MOVETYPE_NOCLIP) {
        ent.velocity() = wish.direction * wish.speed;
    } else if (ent.has_flag(FL_ONGROUND)) {
        // Friction goes first, because the acceleration makes up what is missing from the velocity
        // that friction leaves.
        SV_GroundFriction(ent);
        SV_GroundAccelerate(ent, wish);
    } else {
        SV_AirAcceleration(ent, wish);
    }
}

void MoveByCommand(sv_edict_t ent, const move_command_t& cmd)
{
    SV_DecayViewKick(ent);
    // The dead get no further than this: their view kick fades, but their commands do nothing.
    if (ent.hitpoints() <= 0)
        return;

    // Has to come before the move, since SV_PlayerAirMove takes its heading from the body's yaw.
    TurnBodyToView(ent);
    // Tested before the depth, or a jumper who is still deep in the water would swim instead.
    if (ent.has_flag(FL_WATERJUMP))
        SV_WaterJumpMove(ent);
    else if (ent.immersionlevel() >= 2 && ent.movetype() != MOVETYPE_NOCLIP)
        SV_SwimMove(ent, cmd);
    else
        SV_PlayerAirMove(ent, cmd);
}

// Nothing where there is a wall or a deep drop.
std::optional<float> GroundHeightAhead(sv_edict_t player, float distance)
{
    constexpr float DEEPEST = 160;
    const vec3_t top =
        player.origin() + VM_StepAlongYaw(player.angles()[YAW], distance) + vec3_t{0, 0, player.eyeoffset().z};
    const trace_t trace = SV_LineTrace(top, top - vec3_t{0, 0, DEEPEST}, MOVE_NOMONSTERS, player, SUPERCONTENTS_SOLID);
    // Starting in solid means a wall, and a full trace means no ground within 160 units below the
    // eyes.
    return trace.startsolid || trace.fraction == 1 ? std::nullopt : std::optional(trace.endpos.z);
}

} // namespace

void SV_PlayerThinkMove(sv_client_t& client)
{
    const sv_edict_t ent = client.edict();
    // Comes first, so that the program's function and the engine's own movement both find the
    // current input on the entity.
    SV_CopyMoveToEntity(client);
    SV_BoundVelocity(ent);
    // A program with its own SV_PlayerPhysics replaces the engine's movement altogether, including
    // the fading of the view kick.
    if (prog->func.SV_PlayerPhysics && sv_playerphysicszc)
        SV_CallAs(ent, prog->func.SV_PlayerPhysics, "ZC function SV_PlayerPhysics is missing");
    else if (ent.movetype() != MOVETYPE_NONE)
        MoveByCommand(ent, client.cmd);
    SV_BoundVelocity(ent);
}

void SV_NoclipPlayerMove(sv_client_t& client)
{
    const sv_edict_t ent = client.edict();
    const move_command_t& cmd = client.cmd;
    const axes_t view = Math_AngleVectors(ent.lookangles());
    const wish_t wish(view.forward * cmd.forward_speed + view.right * cmd.side_speed + vec3_t{0, 0, cmd.up_speed});
    ent.velocity() = wish.direction * wish.speed;
}

// The view follows the ground ahead only where that is level or rises or falls evenly.
void SV_ComputeIdealPitch(sv_edict_t player)
{
    // Six points, from 36 to 96 units ahead.
    constexpr int FIRST_SAMPLE = 3, LAST_SAMPLE = 8;
    constexpr float SAMPLE_SPACING = 12, TOLERANCE = 0.1f;
    if (!player.has_flag(FL_ONGROUND))
        return;

    float previous = 0, slope = 0;
    int steps = 0;
    for (int sample = FIRST_SAMPLE; sample <= LAST_SAMPLE; sample++) {
        const std::optional<float> height = GroundHeightAhead(player, static_cast<float>(sample) * SAMPLE_SPACING);
        // Any early return keeps the ideal pitch as it was.
        if (!height)
            return;
        // The first difference is taken from 0 and means nothing, so the first sample just sets
        // `previous`.
        const float step = *height - std::exchange(previous, *height);
        if (sample == FIRST_SAMPLE || std::abs(step) < TOLERANCE)
            continue;
        if (steps > 0 && std::abs(step - slope) > TOLERANCE)
            return;
        slope = step;
        steps++;
    }
    // A single step may be a kerb rather than a slope, so it changes nothing. Ground that rises by
    // 6 at each sample gives five equal steps and, with a scale of 0.8, a pitch of -4.8; level
    // ground gives 0.
    if (steps != 1)
        player.idealpitch() = steps == 0 ? 0 : -slope * sv_idealpitchscale.value;
}
