/*
 * Changes the velocity of a player in the air for one move, leaving the vertical part to other
 * code as long as the wished direction is level. CL_Movement_AirMove limits the wished speed and
 * then picks one of two ways to accelerate: the Kestrobunny one for forward or back alone, or the
 * general one with its strafe rules. Air control, if on, comes last and turns the velocity that
 * the chosen way produced.
 */
#include "client/movement/air.h"

#include "net/protocol/stats.h"

#include <algorithm>
#include <cmath>

namespace {

struct acceleration_t {
    float limited_speed; // the wished speed, as far as the air allows
    // Per second: multiplied by the move's time and a speed, it gives the most that one move can
    // add.
    float rate;
    float zw_share; // 1: only up to the wished speed along the wished direction; 0: always; negative: speed-clamped
    float side_friction; // negative: never brakes harder than accelerating backwards would
};

vec3_t Horizontal(vec3_t v)
{
    return {v.x, v.y, 0};
}

// Splits the level velocity into a part along the wish and a part sideways to it, speeds up the
// first, brakes the second and joins them again.
void CL_Movement_Accelerate(move_state_t& state, const move_vars_t& vars, const wish_t& wish,
                            const acceleration_t& accel)
{
    const auto time = static_cast<float>(state.cmd.frame_time);
    const float share = std::abs(accel.zw_share);
    const float step = accel.rate * time * (vars.flags & MOVEFLAG_Z2AIRACCELERATE ? accel.limited_speed : wish.speed);
    // Mixes a gain that stops at the limit with one that does not. With a limit of 30, a speed of
    // 25 and a step of 10, share 1 gives 5, share 0 gives 10 and share 0.5 gives 7.5.
    const auto gain_from = [&](float speed) {
        return Clamp(accel.limited_speed - speed, 0, step) * share + step * (1 - share);
    };

    const float old_along = Dot(state.velocity, wish.direction), speed = Length(Horizontal(state.velocity));
    const float along = old_along + gain_from(old_along);
    const vec3_t sideways = Horizontal(state.velocity) - wish.direction * old_along;

    float kept = std::max(0.0f, 1 - time * accel.limited_speed * std::abs(accel.side_friction));
    if (accel.side_friction < 0 && !IsZero(sideways)) {
        // The speed that accelerating straight backwards would leave. The next lines solve for the
        // sideways share that keeps the total at least that high: along² + (sideways · kept)² =
        // braked². The test for zero above avoids dividing by no sideways speed.
        const float braked = std::max(0.0f, speed - gain_from(-speed));
        if (const float least_squared = (braked * braked - along * along) / LengthSquared(sideways); least_squared > 0)
            kept = std::max(kept, std::sqrt(least_squared));
    }

    vec3_t velocity = sideways * kept + wish.direction * along;
    // With a negative share the new speed may not pass what accelerating straight ahead would have
    // given, so turning cannot add more than that. A limit of 0 is left out, as there is no
    // direction to scale.
    if (const float limit = std::min(Length(velocity), speed + gain_from(speed)); accel.zw_share < 0 && limit > 0)
        velocity = Normalized(velocity) * limit;
    // Works on the level part only, so the old vertical speed is put back here.
    state.velocity = velocity + vec3_t{0, 0, state.velocity.z};
}

void CL_Movement_KestrobunnyAccelerate(move_state_t& state, const move_vars_t& vars, vec3_t direction, float wished)
{
    if (wished == 0)
        return;
    const float step = vars.maxairspeed * static_cast<float>(state.cmd.frame_time);
    const vec3_t current = Horizontal(state.velocity);
    const float speed = Length(current);

    // The margin of one percent sends a player who is already about as fast as he wishes to the
    // other branch, where he can gain beyond the wished speed.
    if (wished > speed * 1.01f) {
        wished = std::min(wished, speed + vars.kestrobunny_airforwardaccel * step);
    } else {
        // With the top speed at the air speed there is no room between them to fade the gain out over, and none is
        // given.
        const float room = vars.kestrobunny_topspeed - vars.maxairspeed;
        // Falls from 1 at the air speed to 0 at the top speed: with 300 and 900, a speed of 600
        // gives (900 - 600) / 600 = 0.5, so half the gain. Above the top speed it is held at 0,
        // which adds nothing but takes nothing away.
        const float headroom = room != 0 ? (vars.kestrobunny_topspeed - speed) / room : 0;
        wished = std::max(speed, vars.maxairspeed) + vars.kestrobunny_accel * std::max(0.0f, headroom) * step;
    }

    vec3_t push = direction * wished - current;
    // Also normalizes `push` in place, so from here on it is only a direction. Using its length as
    // the limit keeps the change from overshooting the wanted velocity.
    const float strength = std::min(vars.kestrobunny_turnaccel * step, Math_VectorNormalizeLength(push));
    const vec3_t heading = Normalized(current);
    // Weakens only the part that brakes. With a ratio of 0.25 and a backward part of -0.8, 0.6 is
    // added along the heading and -0.2 remains.
    if (const float backward = Dot(push, heading); vars.kestrobunny_backtosideratio < 1 && backward < 0)
        push -= heading * ((1 - vars.kestrobunny_backtosideratio) * backward);
    state.velocity += push * strength;
}

// Turns the velocity without changing the speed, most strongly when the player asks for straight ahead.
void CL_Movement_AirControl(move_state_t& state, const move_vars_t& vars, vec3_t direction, float wished)
{
    const move_command_t& cmd = state.cmd;
    // Counted in steps of 45 degrees: the strength is 32 straight ahead, 16 at 11.25 degrees and 0
    // from 22.5 degrees on, to either side. No keys at all would also read as straight ahead,
    // hence the separate test below.
    const auto off_ahead = static_cast<float>(std::abs(std::atan2(cmd.side_speed, cmd.forward_speed)) / (PI / 4));
    const float strength = 32 * (1 - 2 * off_ahead);
    if ((cmd.forward_speed == 0 && cmd.side_speed == 0) || strength <= 0)
        return;

    vec3_t heading = Horizontal(state.velocity);
    const float speed = Math_VectorNormalizeLength(heading), agreement = Dot(heading, direction);
    // Moving across or against the wish gives no turn; the square further down would hide the
    // sign.
    if (agreement <= 0)
        return;
    const float turn = strength * Clamp(wished / vars.maxairspeed, 0, 1) * vars.aircontrol * agreement * agreement *
                       static_cast<float>(cmd.frame_time);
    // The sum is scaled back to the old level speed, so only the direction changes.
    state.velocity = Normalized(heading * speed + direction * turn) * speed + vec3_t{0, 0, state.velocity.z};
}

// Zero switches either rule off. Where strafing has the lower limit or the higher rate, the share
// becomes 1, so the gain stops at the limited speed.
void ApplyStrafeRules(acceleration_t& accel, const move_vars_t& vars)
{
    if (vars.maxairstrafespeed != 0) {
        accel.limited_speed = std::min(accel.limited_speed, vars.maxairstrafespeed);
        if (vars.maxairspeed > vars.maxairstrafespeed)
            accel.zw_share = 1;
    }
    if (vars.airstrafeaccelerate != 0) {
        accel.rate = vars.airstrafeaccelerate;
        if (vars.airaccelerate < vars.airstrafeaccelerate)
            accel.zw_share = 1;
    }
}

} // namespace

void CL_Movement_AirMove(move_state_t& state, const move_vars_t& vars, const wish_t& wish)
{
    const move_command_t& cmd = state.cmd;
    // Crouching halves the speed after the limit: a wish of 400 with a limit of 300 gives 150.
    const float air_speed = std::min(wish.speed, vars.maxairspeed) * (state.crouched ? 0.5f : 1);
    const float agreement = Dot(state.velocity, wish.direction);

    // Needs motion toward the wish already; from a standstill or against the motion the general
    // way below applies.
    if (vars.kestrobunny_turnaccel != 0 && agreement > 0 && cmd.side_speed == 0 && cmd.forward_speed != 0) {
        CL_Movement_KestrobunnyAccelerate(state, vars, wish.direction, air_speed);
    } else {
        acceleration_t accel{
            .limited_speed = air_speed,
            .rate = vars.airstopaccelerate != 0 && agreement < 0 ? vars.airstopaccelerate : vars.airaccelerate,
            .zw_share = vars.airaccel_zw,
            .side_friction = vars.maxairspeed != 0 ? vars.airaccel_sideways_friction / vars.maxairspeed : 0,
        };
        // Strafe rules come after the general values, since they overwrite them, and only for
        // sideways keys alone.
        if (cmd.forward_speed == 0 && cmd.side_speed != 0)
            ApplyStrafeRules(accel, vars);
        CL_Movement_Accelerate(state, vars, wish, accel);
    }

    if (vars.aircontrol != 0)
        CL_Movement_AirControl(state, vars, wish.direction, air_speed);
}
