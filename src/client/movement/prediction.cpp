#include "client/movement/prediction.h"

#include "client/client.h"
#include "client/movement/physics.h"
#include "core/game_mode.h"
#include "core/numeric.h"
#include "net/protocol/effects.h"
#include "server/cvars.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

cvar_t cl_movement{CVAR_SAVE, "cl_movement", "0", "enables clientside prediction of your player movement"};

namespace {

cvar_t cl_movement_minping{CVAR_SAVE, "cl_movement_minping", "0",
                           "whether to use prediction when ping is lower than this value in milliseconds"};

// For a server that does not send its own values.
cvar_t cl_movement_maxspeed{0, "cl_movement_maxspeed", "320", "how fast you can move (should match sv_maxspeed)"};
cvar_t cl_movement_maxairspeed{0, "cl_movement_maxairspeed", "30",
                               "how fast you can move while in the air (should match sv_maxairspeed)"};
cvar_t cl_movement_stopspeed{
    0, "cl_movement_stopspeed", "100",
    "speed below which you will be slowed rapidly to a stop rather than sliding endlessly (should match sv_stopspeed)"};
cvar_t cl_movement_friction{0, "cl_movement_friction", "4", "how fast you slow down (should match sv_friction)"};
cvar_t cl_movement_wallfriction{0, "cl_movement_wallfriction", "1",
                                "how fast you slow down while sliding along a wall (should match sv_wallfriction)"};
cvar_t cl_movement_waterfriction{0, "cl_movement_waterfriction", "-1",
                                 "how fast you slow down (should match sv_waterfriction), if less than 0 the "
                                 "cl_movement_friction variable is used instead"};
cvar_t cl_movement_edgefriction{
    0, "cl_movement_edgefriction", "1",
    "how much to slow down when you may be about to fall off a ledge (should match edgefriction)"};
cvar_t cl_movement_stepheight{0, "cl_movement_stepheight", "18",
                              "how tall a step you can step in one instant (should match sv_stepheight)"};
cvar_t cl_movement_accelerate{0, "cl_movement_accelerate", "10",
                              "how fast you accelerate (should match sv_accelerate)"};
cvar_t cl_movement_airaccelerate{0, "cl_movement_airaccelerate", "-1",
                                 "how fast you accelerate while in the air (should match sv_airaccelerate), if less "
                                 "than 0 the cl_movement_accelerate variable is used instead"};
cvar_t cl_movement_wateraccelerate{0, "cl_movement_wateraccelerate", "-1",
                                   "how fast you accelerate while in water (should match sv_wateraccelerate), if less "
                                   "than 0 the cl_movement_accelerate variable is used instead"};
cvar_t cl_movement_jumpvelocity{0, "cl_movement_jumpvelocity", "270",
                                "how fast you move upward when you begin a jump (should match the zorvac code)"};
cvar_t cl_movement_airaccel_zw{
    0, "cl_movement_airaccel_zw", "1",
    "ratio of ZW-style air control as opposed to simple acceleration (reduces speed gain when zigzagging) (should "
    "match "
    "sv_airaccel_zw); when < 0, the speed is clamped against the maximum allowed forward speed after the move"};
cvar_t cl_movement_airaccel_sideways_friction{0, "cl_movement_airaccel_sideways_friction", "0",
                                              "anti-sideways movement stabilization (should match "
                                              "sv_airaccel_sideways_friction); when < 0, only so much friction "
                                              "is applied that braking (by accelerating backwards) cannot be stronger"};

constexpr double SHORTEST_MOVE = 0.0005;
constexpr double LONGEST_MOTION = 0.5;       // seconds between two messages that still tell a mover's speed
constexpr float LONGEST_MOTION_STEP2 = 1e6f; // a mover shifted further than 1,000 units was put there
constexpr float SLOWING_SHARE = 1.0f / 16;   // of the distance a mover would have gone, and
constexpr float SLOWING_ROUNDING = 0.25f;    // units: less is its slowing down
constexpr double LONGEST_WHOLE_MOVE = 0.05;  // the server runs a longer one in two halves
constexpr double LONGEST_MOVE = 0.1;         // and of a yet longer one, only this much

struct move_var_source_t {
    float move_vars_t::*field;
    stat_t stat;
    const cvar_t* local = nullptr;         // none: 0
    const cvar_t* when_negative = nullptr; // stands in for `local`
};

constexpr move_var_source_t move_var_sources[] = {
    {&move_vars_t::wallfriction, STAT_MOVEVARS_WALLFRICTION, &cl_movement_wallfriction},
    {&move_vars_t::waterfriction, STAT_MOVEVARS_WATERFRICTION, &cl_movement_waterfriction, &cl_movement_friction},
    {&move_vars_t::friction, STAT_MOVEVARS_FRICTION, &cl_movement_friction},
    {&move_vars_t::edgefriction, STAT_MOVEVARS_EDGEFRICTION, &cl_movement_edgefriction},
    {&move_vars_t::timescale, STAT_MOVEVARS_TIMESCALE, &slowmo},
    {&move_vars_t::ticrate, STAT_MOVEVARS_TICRATE},
    {&move_vars_t::gravity, STAT_MOVEVARS_GRAVITY, &sv_gravity},
    {&move_vars_t::entgravity, STAT_MOVEVARS_ENTGRAVITY},
    {&move_vars_t::stopspeed, STAT_MOVEVARS_STOPSPEED, &cl_movement_stopspeed},
    {&move_vars_t::maxspeed, STAT_MOVEVARS_MAXSPEED, &cl_movement_maxspeed},
    {&move_vars_t::spectatormaxspeed, STAT_MOVEVARS_SPECTATORMAXSPEED, &cl_movement_maxspeed},
    {&move_vars_t::maxairspeed, STAT_MOVEVARS_MAXAIRSPEED, &cl_movement_maxairspeed},
    {&move_vars_t::accelerate, STAT_MOVEVARS_ACCELERATE, &cl_movement_accelerate},
    {&move_vars_t::airaccelerate, STAT_MOVEVARS_AIRACCELERATE, &cl_movement_airaccelerate, &cl_movement_accelerate},
    {&move_vars_t::wateraccelerate, STAT_MOVEVARS_WATERACCELERATE, &cl_movement_wateraccelerate,
     &cl_movement_accelerate},
    {&move_vars_t::jumpvelocity, STAT_MOVEVARS_JUMPVELOCITY, &cl_movement_jumpvelocity},
    {&move_vars_t::stepheight, STAT_MOVEVARS_STEPHEIGHT, &cl_movement_stepheight},
    {&move_vars_t::airaccel_zw, STAT_MOVEVARS_AIRACCEL_ZW, &cl_movement_airaccel_zw},
    {&move_vars_t::airaccel_sideways_friction, STAT_MOVEVARS_AIRACCEL_SIDEWAYS_FRICTION,
     &cl_movement_airaccel_sideways_friction},
    {&move_vars_t::airstopaccelerate, STAT_MOVEVARS_AIRSTOPACCELERATE},
    {&move_vars_t::airstrafeaccelerate, STAT_MOVEVARS_AIRSTRAFEACCELERATE},
    {&move_vars_t::maxairstrafespeed, STAT_MOVEVARS_MAXAIRSTRAFESPEED},
    {&move_vars_t::aircontrol, STAT_MOVEVARS_AIRCONTROL},
    {&move_vars_t::kestrobunny_airforwardaccel, STAT_MOVEVARS_KESTROBUNNY_AIRFORWARDACCEL},
    {&move_vars_t::kestrobunny_accel, STAT_MOVEVARS_KESTROBUNNY_ACCEL},
    {&move_vars_t::kestrobunny_topspeed, STAT_MOVEVARS_KESTROBUNNY_TOPSPEED},
    {&move_vars_t::kestrobunny_turnaccel, STAT_MOVEVARS_KESTROBUNNY_TURNACCEL},
    {&move_vars_t::kestrobunny_backtosideratio, STAT_MOVEVARS_KESTROBUNNY_BACKTOSIDERATIO},
};

move_vars_t ServerMoveVars()
{
    move_vars_t vars{.flags = static_cast<uint32_t>(cl.stats[STAT_MOVEFLAGS])};
    for (const move_var_source_t& source : move_var_sources)
        vars.*source.field = cl.stat_float(source.stat);
    return vars;
}

// A setting that is no finite number, as a server's line may make one, counts as its default: the client's own
// values stand in for the server's that are none, and must be numbers themselves.
float OwnValue(const cvar_t& setting)
{
    return std::isfinite(setting.value) ? setting.value : COM_ToFloat(setting.default_string);
}

move_vars_t LocalMoveVars()
{
    move_vars_t vars;
    for (const move_var_source_t& source : move_var_sources) {
        if (source.local)
            vars.*source.field =
                OwnValue(*(source.when_negative && OwnValue(*source.local) < 0 ? source.when_negative : source.local));
    }
    vars.entgravity = 1;
    vars.ticrate = OwnValue(slowmo) / Clamp(cl_netfps.value, 1, 1000);
    return vars;
}

// A value that is no finite number would make the predicted place none either, and it would stay so for as long as the
// server sends it: such a value counts as the client's own.
void TakeOwnForNonFinite(move_vars_t& vars)
{
    const auto finite = [&](const move_var_source_t& source) { return std::isfinite(vars.*source.field); };
    if (std::ranges::all_of(move_var_sources, finite))
        return;
    const move_vars_t own = LocalMoveVars();
    for (const move_var_source_t& source : move_var_sources) {
        if (!finite(source))
            vars.*source.field = own.*source.field;
    }
}

// The move after which the player stood where the server last said. A KV7 frame that was lost may have held the
// player's newest place: the frames after it tell of newer moves, but carry him only when he moved again, and until
// then the moves since the place the client has must run from it, with the velocity he had there.
uint32_t ReplayBase()
{
    const uint32_t newest = cl_static.server_move_sequence, placed = cl_static.player_move_sequence;
    return cl_static.protocol == PROTOCOL_KV7 && placed != 0 ? std::min(placed, newest) : newest;
}

// How many moves, from the front of the queue, are to run from the player's place.
int PendingMoves()
{
    const uint32_t base = ReplayBase();
    int count = 0;
    while (count < MOVE_QUEUE_SIZE && cl.move_queue[count].sequence > base)
        count++;
    return count;
}

bool ShouldPredict(int pending)
{
    int delay_ms = 0;
    for (int i = 0; i < pending; i++)
        delay_ms += cl.move_queue[i].duration_ms;
    return cl_movement && static_cast<float>(delay_ms) >= cl_movement_minping.value &&
           cl_static.server_move_sequence != 0 && !cl_static.demo_playing && cl_static.signon == SIGNONS &&
           cl.stats[STAT_HEALTH] > 0 && !cl.intermission;
}

// The doors, lifts and trains that the last message moved. The moves replayed start where that message put the
// player, so while they run, these stand where it put them and go on as they went between the last two messages,
// carrying a player who stands on them and pushing one they move into, as the server does. When it ends they are back
// where they are drawn.
class moving_brushes_t {
public:
    moving_brushes_t()
    {
        movers.clear();
        for (const int number : cl.brushmodel_entities) {
            const client_entity_t& entity = cl.entities[number];
            if (const std::optional<vec3_t> velocity = LastMotion(entity)) {
                const vec3_t drawn = Matrix4x4_OriginFromMatrix(entity.render.matrix);
                movers.push_back({number, *velocity, entity.render.matrix, entity.render.inverse_matrix,
                                  entity.render.mins, entity.render.maxs});
                Shift(movers.back(), entity.current_state.origin - drawn);
            }
        }
    }
    ~moving_brushes_t()
    {
        for (const mover_t& mover : movers) {
            render_entity_t& render = cl.entities[mover.number].render;
            render.matrix = mover.matrix;
            render.inverse_matrix = mover.inverse_matrix;
            render.mins = mover.mins;
            render.maxs = mover.maxs;
        }
    }
    moving_brushes_t(const moving_brushes_t&) = delete;
    moving_brushes_t& operator=(const moving_brushes_t&) = delete;

    // Moves them on by `seconds`, and with them the player when he stands on one or when one moves into him.
    void advance(move_state_t& state, double seconds)
    {
        for (const mover_t& mover : movers) {
            if (mover.velocity == vec3_t{})
                continue;
            const vec3_t step = mover.velocity * static_cast<float>(seconds);
            const vec3_t start = state.origin;
            // He goes only as far as the walls let him, out of the way of a rising one and after a sinking one, so
            // that his sweep never starts inside it.
            const bool carried = state.onground && state.ground_entity == mover.number;
            bool pushed = carried && step.z > 0;
            if (pushed)
                CL_Movement_Carry(state, step);
            Shift(mover, step);
            if (carried && step.z <= 0) {
                CL_Movement_Carry(state, step);
            } else if (!carried && CL_Movement_InsideEntity(state, mover.number)) {
                Shift(mover, -step);
                CL_Movement_Carry(state, step);
                Shift(mover, step);
                pushed = true;
            }
            // A wall kept him from going the whole way, and the mover would close round him: the server's push is
            // blocked, and leaves the mover and him where they were. It tries again on its next tick, as this does on
            // the next move.
            if (pushed && CL_Movement_InsideEntity(state, mover.number)) {
                Shift(mover, -step);
                state.origin = start;
            }
        }
    }

    // Where the moves replayed so far have carried mover `number`, when it is one of them.
    std::optional<vec3_t> origin_of(int number) const
    {
        const auto found = std::ranges::find(movers, number, &mover_t::number);
        if (found == movers.end())
            return {};
        return Matrix4x4_OriginFromMatrix(cl.entities[number].render.matrix);
    }

private:
    struct mover_t {
        int number;
        vec3_t velocity;
        matrix4x4_t matrix, inverse_matrix;
        vec3_t mins, maxs;
    };

    // Its speed between the last two messages, when the last moved it. The server sends nothing of where a mover
    // will stop: one that covered less ground in the last interval than its speed before would have taken it reached
    // its stop within it, or turned back, and stands where the last message put it (speed 0) until messages show it
    // moving on. Going on at the slower speed would carry the rider past the stop.
    static std::optional<vec3_t> LastMotion(const client_entity_t& entity)
    {
        if (entity.current_state.time < cl.mtime[0])
            return {};
        const std::optional<vec3_t> last = Motion(entity.previous_state, entity.current_state);
        const std::optional<vec3_t> before = Motion(entity.earlier_state, entity.previous_state);
        if (last && before && IsSlowing(*before, *last, entity.current_state.time - entity.previous_state.time))
            return vec3_t{};
        return last;
    }

    static std::optional<vec3_t> Motion(const entity_state_t& before, const entity_state_t& now)
    {
        // Out of view before, or put there, or another entity in the slot: as the drawing does, no motion between.
        if (!before.active || before.modelindex != now.modelindex || ((before.effects ^ now.effects) & EF_TELEPORT_BIT))
            return {};
        const double interval = now.time - before.time;
        const vec3_t moved = now.origin - before.origin;
        if (interval <= 0 || interval > LONGEST_MOTION || moved == vec3_t{} ||
            LengthSquared(moved) > LONGEST_MOTION_STEP2)
            return {};
        return moved * static_cast<float>(1 / interval);
    }

    // Whether the mover went less far in `interval` at `last` than it would have at `before`; the margin is for the
    // rounding of the origins (to an eighth of a unit in the coarser forms) and of the message times (floats). One
    // that turned back within the interval went less far as well. One that goes back as fast as it came has turned
    // where the messages meet, and goes on as it goes now.
    static bool IsSlowing(vec3_t before, vec3_t last, double interval)
    {
        const float time = static_cast<float>(interval);
        return Length(last) * time < Length(before) * time * (1 - SLOWING_SHARE) - SLOWING_ROUNDING;
    }

    static void Shift(const mover_t& mover, vec3_t offset)
    {
        // A brush entity's matrix has no projection, so a move only changes the columns that place it.
        render_entity_t& render = cl.entities[mover.number].render;
        render.matrix.set_column(3, render.matrix.column(3) + offset);
        const matrix4x4_t& inverse = render.inverse_matrix;
        render.inverse_matrix.set_column(3, inverse.column(3) - vec3_t{Dot(inverse.row3(0), offset),
                                                                       Dot(inverse.row3(1), offset),
                                                                       Dot(inverse.row3(2), offset)});
        render.mins += offset;
        render.maxs += offset;
    }

    // Kept from one replay to the next, so that a steady frame allocates nothing. Main thread only.
    static inline std::vector<mover_t> movers;
};

// The latest time of the moves the server has run. The server runs each move from the latest time it has run to the
// move's own time, as it reads the times: in single precision, and not in the whole milliseconds that the move counts.
// So a move of 50 ms by its count may run in two halves there, and where it climbs a step it ends a step further on
// than in one. The clock steps back when a server message comes late, and the time that it goes over again is run once.
// A move that comes too soon after the one before to be run at all leaves the server's clock where it was, and its time
// is run with the next move. A ZW server runs each move for its length.
class move_clock_t {
public:
    explicit move_clock_t(int pending)
    {
        for (int i = MOVE_QUEUE_SIZE - 1; i >= pending; i--) {
            if (cl.move_queue[i].sequence != 0)
                run_time(i);
        }
    }

    // How long the server runs move `i`, the one after those already counted. Without an earlier move to start from,
    // it runs for its length.
    double run_time(int i)
    {
        const move_command_t& move = cl.move_queue[i];
        if (cl_static.protocol == PROTOCOL_ZW || !counted) {
            count(move);
            return move.frame_time;
        }
        const double slice = std::max(0.0, SentTime(move) - latest);
        if (slice > SHORTEST_MOVE)
            count(move);
        return slice;
    }

private:
    static double SentTime(const move_command_t& move) { return static_cast<float>(move.time); }

    void count(const move_command_t& move)
    {
        latest = counted ? std::max(latest, SentTime(move)) : SentTime(move);
        counted = true;
    }

    double latest = 0;
    bool counted = false;
};

// Whether jump has been released passes from each move to the next, and stays in the queue for the next replay.
void ReplayMoves(move_state_t& state, int pending, bool server_onground)
{
    moving_brushes_t movers;
    CL_Movement_UpdateStatus(state); // whether he starts on the ground, and on one of them
    // Just after he left the ground, and just before he lands, the floor is within the unit below him in which the
    // status finds one, and yet he is in the air: the server's flag tells, as it does from move to move in the replay.
    // A ZW server sends no such flag.
    if (cl_static.protocol != PROTOCOL_ZW && !server_onground) {
        state.onground = false;
        state.ground_entity = 0;
    }
    move_clock_t clock(pending);
    // A move too short to run leaves its own memory of the jump key, and passes on that of the move before it, as the
    // server keeps it: a jump pressed in such a move is made in the next.
    bool can_jump = pending < MOVE_QUEUE_SIZE && cl.move_queue[pending].can_jump;
    for (int i = pending - 1; i >= 0; i--) {
        state.cmd = cl.move_queue[i];
        state.cmd.frame_time = std::min(clock.run_time(i), LONGEST_MOVE);
        if (i + 1 < MOVE_QUEUE_SIZE)
            state.cmd.can_jump = can_jump;
        can_jump = state.cmd.can_jump;
        if (state.cmd.frame_time <= SHORTEST_MOVE)
            continue;
        // The server runs a move, both halves of a long one together, against the movers as its last tick left
        // them, and its ticks move them on after it.
        const double whole = state.cmd.frame_time;
        if (whole > LONGEST_WHOLE_MOVE) {
            state.cmd.frame_time = whole / 2;
            CL_Movement_RunMove(state);
        }
        CL_Movement_RunMove(state);
        movers.advance(state, whole);
        cl.move_queue[i].can_jump = can_jump = state.cmd.can_jump;
    }
    CL_Movement_UpdateStatus(state);
    if (const std::optional<vec3_t> carried = state.onground ? movers.origin_of(state.ground_entity) : std::nullopt) {
        cl.ridden_mover = state.ground_entity;
        cl.ridden_mover_origin = *carried;
    }
}

// A part of the server's speed that is no finite number is 0, as the server's own check of speeds makes it: run as it
// is, it would make the whole replay's speed none.
vec3_t FiniteParts(vec3_t velocity)
{
    for (int axis = 0; axis < 3; axis++)
        velocity[axis] = std::isfinite(velocity[axis]) ? velocity[axis] : 0;
    return velocity;
}

} // namespace

void CL_Movement_LoadVars()
{
    // A ZW server sends its values in messages of their own.
    if (cl_static.protocol == PROTOCOL_ZW)
        cl.move_vars.flags = 0;
    else
        cl.move_vars = cl.stats[STAT_MOVEVARS_TICRATE] != 0 ? ServerMoveVars() : LocalMoveVars();
    TakeOwnForNonFinite(cl.move_vars);

    if (!(cl.move_vars.flags & MOVEFLAG_VALID) && gamemode == GAME_VAELIX)
        cl.move_vars.flags = MOVEFLAG_Z2AIRACCELERATE;
}

void CL_PredictMovement()
{
    if (cl.prediction_active && !cl.prediction_replay)
        return;

    const int pending = PendingMoves();
    cl.prediction_active = ShouldPredict(pending);
    // Only a replay from an older place starts at the speed he had there: without one, the view bobs and rolls, and
    // the client program reads, at the newest speed that the server sent.
    const bool from_older_place = cl.prediction_active && ReplayBase() < cl_static.server_move_sequence;
    move_state_t state{.origin = cl.entities[cl.player_entity].current_state.origin,
                       .velocity =
                           FiniteParts(from_older_place ? cl_static.player_move_velocity : cl.received_velocity[0])};
    cl.ridden_mover = 0;
    if (cl.prediction_active) {
        ReplayMoves(state, pending, from_older_place ? cl_static.player_move_onground : cl.received_onground);
        cl.onground = state.onground;
    }

    cl.movement_velocity = state.velocity;
    if (!cl_static.demo_playing) {
        cl.prediction_replay = false;
        cl.predicted_origin = state.origin;
    }

    if (cl.onground) {
        cl.last_on_ground_time = cl.move_queue[0].time;
        if (!cl.was_onground)
            cl.landing_time = cl.last_on_ground_time;
    }
    cl.was_onground = cl.onground;
}

void CL_Movement_Init()
{
    Cvar_RegisterVariables({&cl_movement, &cl_movement_minping, &cl_movement_track_canjump, &cl_movement_maxspeed,
                            &cl_movement_maxairspeed, &cl_movement_stopspeed, &cl_movement_friction,
                            &cl_movement_wallfriction, &cl_movement_waterfriction, &cl_movement_edgefriction,
                            &cl_movement_stepheight, &cl_movement_accelerate, &cl_movement_airaccelerate,
                            &cl_movement_wateraccelerate, &cl_movement_jumpvelocity, &cl_movement_airaccel_zw,
                            &cl_movement_airaccel_sideways_friction});
}
