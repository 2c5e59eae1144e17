// One tick of the game world: who thinks and moves, and in what order.
#include "core/console.h"
#include "server/physics/movetypes.h"
#include "server/physics/physics.h"
#include "server/physics/world.h"
#include "server/server.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the loop in SV_RunThinks, so that a think function that keeps asking for another moment
// within the same tick cannot hold up the server.
constexpr int MAX_THINKS_PER_TICK = 128;
// A squared speed: whatever is slower than 0.01 units a second is brought to a full stop.
constexpr float LEAST_SPEED_SQUARED = 0.0001f;

// The start is exclusive and the end inclusive. As `after` is at least 0, a nextthink of 0 or less
// means that no think is due.
bool ThinksBeforeTickEnds(sv_edict_t ent, float after)
{
    return ent.nextthink() > after && ent.nextthink() <= sv.time + sv.frametime;
}

// Infinities are caught as well as NaN, though the message names just the latter. The value is a
// reference into the entity, so the zero takes effect at once.
void RepairComponent(float& value, const char* what, sv_edict_t ent)
{
    if (std::isfinite(value))
        return;
    Con_Printf("Got a NaN %s on entity #%i (%s)\n", what, ent.number(), PRVM_GetString(ent.classname()).c_str());
    value = 0;
}

// No trace is made, so nothing blocks the way. Linking keeps the entity's box in the world in step
// with its origin.
void FlyFreely(sv_edict_t ent)
{
    SV_UpdateWaterState(ent);
    ent.origin() += ent.velocity() * static_cast<float>(sv.frametime);
    ent.angles() += ent.avelocity() * static_cast<float>(sv.frametime);
    SV_LinkEdict(ent);
}

// Differs from a null mover: the entity still thinks, and no bad movetype is reported.
void StandStill(sv_edict_t) {}

using mover_t = void (*)(sv_edict_t ent);

// How an entity of that type moves after it has thought; null for a bad type and for those that think by themselves.
// `client` is null unless the entity is a player.
mover_t MoverAfterThinking(int movetype, const sv_client_t* client)
{
    switch (movetype) {
    case MOVETYPE_NONE: return StandStill;
    // The same timeout makes SV_RunPreThink skip SV_PlayerThinkMove, so the tick either both
    // steers and walks such a player or does neither.
    case MOVETYPE_WALK: return client && client->clmovement_inputtimeout > 0 ? StandStill : SV_GroundMove;
    case MOVETYPE_FLY: return client ? SV_GroundMove : SV_Physics_Thrown;
    case MOVETYPE_TOSS:
    case MOVETYPE_FLYMISSILE:
    case MOVETYPE_BOUNCE:
    case MOVETYPE_BOUNCEMISSILE: return SV_Physics_Thrown;
    case MOVETYPE_NOCLIP: return FlyFreely;
    case MOVETYPE_FOLLOW: return SV_Physics_Attached;
    case MOVETYPE_PHYSICS: return client ? StandStill : SV_LinkAndTouch;
    default: return nullptr;
    }
}

void ThinkAndMove(sv_edict_t ent, const sv_client_t* client)
{
    // NaN has no integer value; -1 matches none of the types and ends up in the message about a
    // bad movetype.
    const int movetype = std::isnan(ent.movetype()) ? -1 : SaturateToInt(ent.movetype());
    if (movetype == MOVETYPE_PUSH || movetype == MOVETYPE_FAKEPUSH)
        return SV_Physics_Mover(ent);
    if (movetype == MOVETYPE_STEP)
        return SV_Physics_Stepper(ent);

    // Chosen before the think function runs, so a movetype that is changed while thinking counts
    // from the next tick on.
    const mover_t mover = MoverAfterThinking(movetype, client);
    if (!mover)
        Con_Printf("%s: bad movetype %i\n", client ? "SV_Physics_ClientEntity" : "SV_Physics", movetype);
    else if (SV_RunThinks(ent))
        mover(ent);
}

void SV_RunPreThink(sv_client_t& client)
{
    const sv_edict_t ent = client.edict();
    SV_BoundVelocity(ent);
    if (client.clmovement_inputtimeout <= 0) {
        SV_PlayerThinkMove(client);
        // On the clock of his moves, which lags the server's by his ping: from where his last move or the tick left
        // him. Until he has sent a move the tick covers no time of his.
        if (client.cmd.receive_time != 0)
            client.tick_moved_until = std::max(client.tick_moved_until, client.move_clock) + sv.frametime;
    }
    // Checked anew around the call, since both the move before it and the program may leave a
    // velocity that is not finite or is too fast.
    SV_BoundVelocity(ent);
    SV_CallAs(ent, sv_globals.PlayerPreThink(), "ZC function PlayerPreThink is missing");
    SV_BoundVelocity(ent);
}

// Triggers are touched here even when the mover was StandStill, so a player whom the tick does not
// move still sets them off.
void SV_Physics_ClientEntity(sv_client_t& client)
{
    const sv_edict_t ent = client.edict();
    SV_BoundVelocity(ent);
    ThinkAndMove(ent, &client);
    SV_BoundVelocity(ent);
    SV_LinkAndTouch(ent);
    SV_BoundVelocity(ent);
}

void SV_RunPostThink(sv_client_t& client)
{
    const sv_edict_t ent = client.edict();
    SV_BoundVelocity(ent);
    SV_CallAs(ent, sv_globals.PlayerPostThink(), "ZC function PlayerPostThink is missing");
    SV_BoundVelocity(ent);
    SV_NoteForcedViewAngles(client);
    // Counts down to exactly 0, at which the tick takes over his movement. With ticks of 0.02, a
    // timeout of 0.03 becomes 0.01 and then 0.
    client.clmovement_inputtimeout = static_cast<float>(std::max(client.clmovement_inputtimeout - sv.frametime, 0.0));
}

void RunClients()
{
    using stage_t = void (*)(sv_client_t&);
    constexpr stage_t STAGES[] = {SV_RunPreThink, SV_Physics_ClientEntity, SV_RunPostThink};

    // The program may drop a client at any stage.
    const auto run = [](stage_t stage, sv_client_t& client) {
        // A client that is not in the game yet has its command emptied, so that no old input is
        // acted on once it spawns.
        if (!client.spawned)
            client.cmd = {};
        else if (!client.edict().is_free())
            stage(client);
    };
    // Either every client finishes a stage before the next stage begins, or each client goes
    // through all three stages before the next client's turn. The program can see the difference
    // when players affect each other.
    if (sv_gameplayfix_consistentplayerprethink) {
        for (const stage_t stage : STAGES)
            for (sv_client_t& client : sv_static.clients)
                run(stage, client);
    } else {
        for (sv_client_t& client : sv_static.clients)
            for (const stage_t stage : STAGES)
                run(stage, client);
    }
}

// Reaches those that are spawned meanwhile too, if their numbers are still to come.
template <typename Visit>
void ForEachEntityFrom(int first, Visit visit)
{
    // The count is read afresh on each round because a visit may raise it.
    for (int number = first; number < prog->num_edicts; number++)
        if (!prog->edicts[number].free)
            visit(sv_edict_t(prog->edicts[number]));
}

void RunOtherEntities()
{
    // Number 0 is the world, and 1 to maxclients belong to the players, whom RunClients handles.
    const int first = sv_static.maxclients + 1;
    const int delay_new_entities = sv_gameplayfix_delayprojectiles.integer;
    // Asking also marks the entity as moved, so the answer is true once until has_moved is
    // cleared.
    const auto is_new = [](sv_edict_t ent) { return !std::exchange(ent.priv().has_moved, true); };

    // A positive setting makes a new entity sit out the pass that first meets it. Otherwise it
    // moves at once. is_new must stay the first operand: were it skipped, nothing would be marked
    // and the second pass would move everything again.
    ForEachEntityFrom(first, [&](sv_edict_t ent) {
        if (!is_new(ent) || delay_new_entities <= 0)
            ThinkAndMove(ent, nullptr);
    });
    // Picks up entities that were spawned during the first pass into numbers it had already gone
    // by.
    if (delay_new_entities < 0)
        ForEachEntityFrom(first, [&](sv_edict_t ent) {
            if (is_new(ent))
                ThinkAndMove(ent, nullptr);
        });
}

void RunFrameFunction(prvm_func_t function, const char* missing)
{
    sv_globals.other() = {};
    SV_CallAs({}, function, missing);
}

} // namespace

bool SV_RunThinks(sv_edict_t ent)
{
    // For a tick from 1.0 to 1.05, a think at 1.01 that asks for 1.03 runs again, and one that
    // then asks for 1.08 waits. Asking for the same moment again ends the loop, as the next one
    // must be later.
    float time = 0;
    for (int round = 0; round < MAX_THINKS_PER_TICK && !ent.is_free() && ThinksBeforeTickEnds(ent, time); round++) {
        // nextthink is cleared before the call so that the function can set a new one. An overdue
        // think runs at the tick's start, not in the past.
        time = std::max(std::exchange(ent.nextthink(), 0.0f), static_cast<float>(sv.time));
        sv_globals.time() = time;
        sv_globals.self() = ent;
        sv_globals.other() = {};
        PRVM_Call(ent.think(), "ZC function self.think is missing");
        if (!sv_gameplayfix_multiplethinksperframe)
            break;
    }
    return !ent.is_free();
}

void SV_BoundVelocity(sv_edict_t ent)
{
    vec3_t& velocity = ent.velocity();
    if (!IsFinite(velocity) || !IsFinite(ent.origin())) [[unlikely]] {
        for (int axis = 0; axis < 3; axis++) {
            RepairComponent(velocity[axis], "velocity", ent);
            RepairComponent(ent.origin()[axis], "origin", ent);
        }
    }

    // Doubles, because the square of a large finite float would overflow to infinity and the
    // scaling below would then give zero.
    const double speed_squared = LengthSquared(dvec3_t(velocity)), limit = sv_maxvelocity.value;
    if (speed_squared < LEAST_SPEED_SQUARED)
        velocity = {};
    else if (speed_squared > limit * limit)
        velocity = vec3_t(dvec3_t(velocity) * (limit / std::sqrt(speed_squared)));
}

void SV_Physics()
{
    sv_globals.ticklength() = static_cast<float>(sv.frametime);
    RunFrameFunction(sv_globals.StartFrame(), "ZC function StartFrame is missing");

    // A reference, so that a count which the program changes during the tick is the one lowered at
    // the end.
    float& retouches = sv_globals.retouchcount();
    if (retouches > 0)
        ForEachEntityFrom(1, SV_TouchTriggersInBox);
    RunClients();
    if (!sv_freezenonclients)
        RunOtherEntities();
    if (retouches > 0)
        retouches = std::max(retouches - 1, 0.0f);

    if (prog->func.EndFrame)
        RunFrameFunction(prog->func.EndFrame, "ZC function EndFrame is missing");
    // Gives up unused slots at the end of the list, which shortens later passes. It stops at the
    // first slot that cannot be reused, and the world and the client slots stay.
    while (prog->num_edicts > sv_static.maxclients + 1 && PRVM_ED_CanAlloc(prog->edicts[prog->num_edicts - 1]))
        prog->num_edicts--;
    // The clock moves last, so the whole tick sees its starting time. While the others are frozen
    // it stands still, though clients still run.
    if (!sv_freezenonclients)
        sv.time += sv.frametime;
}
