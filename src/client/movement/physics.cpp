#include "client/movement/physics.h"

#include "client/client.h"
#include "client/collision.h"
#include "client/movement/air.h"
#include "core/game_mode.h"
#include "core/math/angles.h"
#include "server/shared/slide_planes.h"

#include <algorithm>
#include <cmath>

cvar_t cl_movement_track_canjump{
    CVAR_SAVE, "cl_movement_track_canjump", "1",
    "track if the player released the jump key between two jumps to decide if he is able to jump or not; when off, "
    "this "
    "causes some \"sliding\" slightly above the floor when the jump key is held too long; if the mod allows repeated "
    "jumping by holding space all the time, this has to be set to zero too"};

namespace {

constexpr int WALLS = SUPERCONTENTS_SOLID | SUPERCONTENTS_PLAYERCLIP;
constexpr int OBSTACLES = WALLS | SUPERCONTENTS_BODY;
constexpr float MIN_FLOOR_NORMAL = 0.7f;
constexpr float EYE_HEIGHT = 22;
constexpr int MAX_BUMPS = 8;
constexpr vec3_t UP{0, 0, 1};

const move_vars_t& vars = cl.move_vars;

client_trace_t Sweep(vec3_t start, const box_t& box, vec3_t end, int mask = OBSTACLES)
{
    return CL_TraceBox(start, box, end, mask, CLHIT_BRUSH_MODELS | CLHIT_PLAYERS);
}

float MoveTime(const move_state_t& state)
{
    return static_cast<float>(state.cmd.frame_time);
}

bool IsZW()
{
    return cl_static.protocol == PROTOCOL_ZW;
}

// The server's positions arrive rounded, which can leave them just inside a wall.
vec3_t CL_Movement_Unstick(vec3_t origin)
{
    constexpr float STEP = 0.125f;
    constexpr float heights[] = {0, STEP, -STEP};
    constexpr vec2_t sides[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const auto is_free = [](vec3_t place) { return !Sweep(place, cl.player_crouch_box, place, WALLS).startsolid; };

    for (const float height : heights) {
        if (is_free(origin + UP * height))
            return origin + UP * height;
    }
    for (const float height : heights) {
        for (const vec2_t side : sides) {
            if (const vec3_t place = origin + vec3_t{side.x * STEP, side.y * STEP, height}; is_free(place))
                return place;
        }
    }
    return origin;
}

void FindWater(move_state_t& state)
{
    const auto liquid_at = [&](float height) {
        return CL_PointSuperContents(state.origin + UP * height) & SUPERCONTENTS_LIQUIDSMASK;
    };
    state.watertype = liquid_at(state.box.mins.z + 1);
    state.waterlevel = !state.watertype                   ? WATERLEVEL_DRY
                       : !liquid_at(state.box.center().z) ? WATERLEVEL_FEET
                       : !liquid_at(EYE_HEIGHT)           ? WATERLEVEL_SWIMMING
                                                          : WATERLEVEL_SUBMERGED;
}

// As the server steps in a move: from where the wall stopped it, up a step, the whole of the move again, and down as
// far as it went up. Nothing when that gets nowhere. The movement flags the server sends do not say whether it steps
// within the move, so prediction always does, as the server does by default.
std::optional<trace_t> TryStep(const move_state_t& state, vec3_t move, const trace_t& blocked)
{
    const vec3_t start = blocked.endpos;
    const vec3_t raised = Sweep(start, state.box, start + UP * vars.stepheight).endpos;
    trace_t along = Sweep(raised, state.box, raised + move);
    along.endpos = Sweep(along.endpos, state.box, {along.endpos.x, along.endpos.y, start.z}).endpos;
    const vec3_t gained = Abs(along.endpos - start);
    if (std::max(gained.x, gained.y) < 1.0f / 32)
        return {};
    return along;
}

// Frees the player from solid, and finds his box and his water.
void UpdateBoxAndWater(move_state_t& state)
{
    state.origin = CL_Movement_Unstick(state.origin);
    state.crouched =
        state.cmd.crouch || (state.crouched && Sweep(state.origin, cl.player_stand_box, state.origin).startsolid);
    state.box = state.crouched ? cl.player_crouch_box : cl.player_stand_box;
    FindWater(state);
}

// The floor within a unit below the player; none when there is nothing there to stand on.
std::optional<client_trace_t> FloorUnderfoot(const move_state_t& state)
{
    const client_trace_t ground = Sweep(state.origin + UP, state.box, state.origin - UP);
    if (ground.fraction < 1 && ground.plane.normal.z > MIN_FLOOR_NORMAL)
        return ground;
    return {};
}

// As the server keeps its on-ground flag from move to move: a move that met a floor stands on it, and one that ends
// with no floor just below has left the ground; otherwise the flag stays as it was. So a player who ran over an edge
// and met it on his way may still jump in the next move, as on the server, and one who rises past a step top is
// still in the air.
void NoteGround(move_state_t& state, bool met_floor)
{
    const std::optional<client_trace_t> floor = FloorUnderfoot(state);
    state.onground = met_floor || (state.onground && floor);
    state.ground_entity = state.onground && floor ? floor->network_entity : 0;
}

// True when the move met a floor on its way. It turns along what it meets as the server's slide does, or in a corner
// of the curved walls the prediction would run on where the server has stopped the player, and the view tremble.
bool CL_Movement_SlideMove(move_state_t& state)
{
    UpdateBoxAndWater(state);
    float time = MoveTime(state);
    bool met_floor = false;
    const vec3_t primal_velocity = state.velocity;
    vec3_t base_velocity = state.velocity;
    slide_planes_t planes;

    for (int bump = 0; bump < MAX_BUMPS && LengthSquared(state.velocity) > 0; bump++) {
        const vec3_t move = state.velocity * time;
        trace_t trace = Sweep(state.origin, state.box, state.origin + move);
        if (trace.fraction < 1 && trace.plane.normal.z == 0) {
            // A step keeps the velocity for what is left of the move.
            if (const std::optional<trace_t> step = TryStep(state, move, trace)) {
                state.origin = step->endpos;
                time -= time * static_cast<float>(step->fraction);
                planes.clear();
                continue;
            }
        }

        if (trace.fraction >= 0.001)
            state.origin = trace.endpos;
        if (trace.fraction == 1)
            break;
        met_floor |= trace.plane.normal.z > MIN_FLOOR_NORMAL;
        time -= time * static_cast<float>(trace.fraction);

        if (trace.fraction >= slide_planes_t::PROGRESS_FRACTION) {
            base_velocity = state.velocity;
            planes.clear();
        }
        planes.add(trace.plane.normal);
        const std::optional<vec3_t> onward = planes.slide(base_velocity, state.velocity);
        state.velocity = onward && Dot(*onward, primal_velocity) > 0 ? *onward : vec3_t{};
    }
    return met_floor;
}

wish_t WishFor(vec3_t velocity)
{
    const float speed = Math_VectorNormalizeLength(velocity);
    return {velocity, speed};
}

vec3_t CommandedVelocity(const move_command_t& cmd, vec3_t angles)
{
    const axes_t axes = Math_AngleVectors(angles);
    return axes.forward * cmd.forward_speed + axes.right * cmd.side_speed;
}

// What is missing of the wished speed is measured along the wished way, or against the whole speed.
enum class measured_t { along_wish, whole_speed };

void AccelerateToward(move_state_t& state, const wish_t& wish, float rate, float speed_share,
                      measured_t measured = measured_t::along_wish)
{
    const float speed = std::min(wish.speed, vars.maxspeed) * speed_share * (state.crouched ? 0.5f : 1);
    const float had = measured == measured_t::along_wish ? Dot(state.velocity, wish.direction) : Length(state.velocity);
    if (const float missing = speed - had; missing > 0)
        state.velocity += wish.direction * std::min(rate * MoveTime(state) * speed, missing);
}

bool IsHeadingOverLedge(const move_state_t& state, vec3_t heading)
{
    const vec3_t ahead = state.origin + heading * 16 + UP * state.box.mins.z;
    const trace_t probe = Sweep(ahead, IsZW() ? state.box : box_t{}, ahead - UP * 34);
    return probe.fraction == 1 && !probe.startsolid;
}

void ApplyGroundFriction(move_state_t& state)
{
    vec3_t heading{state.velocity.x, state.velocity.y, 0};
    const float speed = Math_VectorNormalizeLength(heading);
    if (speed <= 0)
        return;
    const bool at_ledge = vars.edgefriction != 1 && IsHeadingOverLedge(state, heading);
    const float friction = vars.friction * (at_ledge ? vars.edgefriction : 1);
    state.velocity *= std::max(0.0f, 1 - MoveTime(state) * friction * std::max(speed, vars.stopspeed) / speed);
}

void FallAndSlide(move_state_t& state)
{
    const bool on_ground = state.onground;
    const bool weightless = on_ground && (vars.flags & MOVEFLAG_NOGRAVITYONGROUND);
    const float fall = weightless ? 0 : vars.gravity * vars.entgravity * MoveTime(state);
    const float fall_after = vars.flags & MOVEFLAG_GRAVITYUNAFFECTEDBYTICRATE ? fall / 2 : 0;

    state.velocity.z -= fall - fall_after;
    if (on_ground && IsZW())
        state.velocity.z = 0;
    const bool landed = (!on_ground || !IsZero(state.velocity)) && CL_Movement_SlideMove(state);
    // As on the server, the second half is due only in the air. Taken on the ground as well, it stayed behind as speed
    // downward, the next jump started that much slower, and the arc again depended on the length of the moves.
    if (!on_ground && !landed)
        state.velocity.z -= fall_after;
    NoteGround(state, landed);
}

void Jump(move_state_t& state)
{
    move_command_t& cmd = state.cmd;
    if (cmd.jump && state.onground && (cmd.can_jump || !cl_movement_track_canjump)) {
        state.velocity.z += vars.jumpvelocity;
        state.onground = cmd.can_jump = false;
    }
}

void CL_Movement_Walk(move_state_t& state)
{
    // A ZW server lets the player jump before it moves him. Ours moves one who stands on the ground by the ground's
    // rules first, and only the game program's think that follows lets him jump: the move in which he leaves the
    // ground still has the ground's friction and acceleration. Jumping first, a player who turned or was not at full
    // speed as he left the ground was predicted on a course of his own for the whole of a round trip.
    const bool jumps_first = IsZW();
    if (jumps_first)
        Jump(state);

    const wish_t wish = WishFor(CommandedVelocity(state.cmd, {0, state.cmd.view_angles[YAW], 0}));
    if (state.onground) {
        ApplyGroundFriction(state);
        AccelerateToward(state, wish, vars.accelerate, 1);
    } else {
        CL_Movement_AirMove(state, vars, wish);
    }

    if (!jumps_first)
        Jump(state);
    FallAndSlide(state);
}

// Leaping out of the water at a ledge is the server program's affair and arrives with its next update.
void CL_Movement_Swim(move_state_t& state)
{
    constexpr wish_t SINK{-UP, 60};

    const move_command_t& cmd = state.cmd;
    const bool idle = cmd.forward_speed == 0 && cmd.side_speed == 0 && cmd.up_speed == 0;
    const wish_t wish = idle ? SINK : WishFor(CommandedVelocity(cmd, cmd.view_angles) + UP * cmd.up_speed);

    const float friction = vars.waterfriction * (IsZW() ? static_cast<float>(state.waterlevel) : 1);
    state.velocity *= Clamp(1 - MoveTime(state) * friction, 0, 1);
    // Our server swims the player toward what he wishes only while his whole speed falls short of it, so one who
    // lets go while rising keeps rising for a while; measured along the wish, he was predicted to sink at once.
    AccelerateToward(state, wish, vars.wateraccelerate, 0.7f,
                     IsZW() ? measured_t::along_wish : measured_t::whole_speed);
    if (cmd.jump) {
        state.velocity.z = state.watertype & SUPERCONTENTS_LAVA    ? 50
                           : state.watertype & SUPERCONTENTS_SLIME ? 80
                           : gamemode == GAME_VAELIX               ? 200
                                                                   : 100;
    }
    NoteGround(state, CL_Movement_SlideMove(state));
}

// A speed or an angle that is no number goes to the server as 0, and a speed beyond what 16 bits hold as the most they
// hold. The player's settings can make them so (a speed of no number makes every move's speed none, whatever is
// held), and run as they are, they would make the velocity no number either, and stop the replay where it is.
void TakeAsSent(move_command_t& cmd)
{
    for (float* speed : {&cmd.forward_speed, &cmd.side_speed, &cmd.up_speed})
        *speed = std::isnan(*speed) ? 0 : Clamp(*speed, -32768.0f, 32767.0f);
    for (int axis = 0; axis < 3; axis++)
        cmd.view_angles[axis] = std::isfinite(cmd.view_angles[axis]) ? cmd.view_angles[axis] : 0;
}

} // namespace

void CL_Movement_UpdateStatus(move_state_t& state)
{
    UpdateBoxAndWater(state);
    const std::optional<client_trace_t> floor = FloorUnderfoot(state);
    state.onground = floor.has_value();
    state.ground_entity = floor ? floor->network_entity : 0;
}

void CL_Movement_Carry(move_state_t& state, vec3_t offset)
{
    state.origin = Sweep(state.origin, state.box, state.origin + offset).endpos;
}

bool CL_Movement_InsideEntity(const move_state_t& state, int number)
{
    return CL_BoxInBrushEntity(number, state.origin, state.box, OBSTACLES);
}

void CL_Movement_RunMove(move_state_t& state)
{
    TakeAsSent(state.cmd);
    if (!state.cmd.jump)
        state.cmd.can_jump = true;
    UpdateBoxAndWater(state);
    if (state.waterlevel >= WATERLEVEL_SWIMMING)
        CL_Movement_Swim(state);
    else
        CL_Movement_Walk(state);
}
