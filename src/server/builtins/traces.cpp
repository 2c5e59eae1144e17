/*
 * Answers the server program's questions about lines, boxes and sight, and settles entities on the
 * floor. Many of the builtins check their argument count and pass on to shared code, while aiming,
 * dropping and the choice of a player for monsters to look for are worked out here. That choice
 * lasts between calls: ChooseNextCheckClient sets sv.lastcheck, sv.lastchecktime and
 * check_client_view together, and VM_SV_checkclient relies on them describing the same player.
 */
#include "core/console.h"
#include "server/builtins/builtins.h"
#include "server/physics/physics.h"
#include "server/physics/stuck.h"
#include "server/physics/world.h"
#include "server/server.h"
#include "server/shared/builtins.h"
#include "server/shared/steps.h"
#include "vm/builtins/builtin.h"

namespace {

constexpr float AIM_HEIGHT = 20, AIM_RANGE = 2048;

// Monsters look for one player at a time, and for this many seconds.
constexpr double CHECK_CLIENT_INTERVAL = 0.1;

// The clusters that were in sight of sv.lastcheck when it was chosen.
struct {
    std::array<uint8_t, SV_PVS_BYTES> bits;
    size_t size;
} check_client_view;

// Team 0 is no team: under teamplay, two entities numbered 0 may still aim at each other, while
// two numbered 5 may not.
bool MayAimAt(sv_edict_t shooter, sv_edict_t target)
{
    const bool is_teammate = teamplay && shooter.teamnumber() > 0 && shooter.teamnumber() == target.teamnumber();
    return target.damagemode() == DAMAGE_AIM && target != shooter && !is_teammate;
}

// Turns a shot up or down, but never aside, toward the visible target that is nearest to its line.
vec3_t AimedDirection(sv_edict_t shooter, vec3_t forward)
{
    const vec3_t start = shooter.origin() + vec3_t{0, 0, AIM_HEIGHT};
    const auto first_hit = [&](vec3_t end) {
        return SV_LineTrace(start, end, MOVE_NORMAL, shooter, SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY).ent;
    };
    if (const int hit = first_hit(start + forward * AIM_RANGE);
        hit != TRACE_NO_ENTITY && MayAimAt(shooter, SV_Edict(hit)))
        return forward;

    sv_edict_t best;
    // The least cosine that counts, raised with each better target. At 0.93, a target 20 degrees
    // off the line (0.94) qualifies and one 30 degrees off (0.87) does not.
    float best_cosine = sv_aim.value;
    VM_AddCost(prog->num_edicts - 1);
    // A statement for each entity it looks at, as the searches of the entities count them: a loop of calls among 20,000
    // entities would otherwise go on for a quarter of an hour within the limit of jumps.
    VM_ChargeStatements(static_cast<size_t>(prog->num_edicts - 1));
    for (const sv_edict_t target : prog->edicts_from(1)) {
        if (!MayAimAt(shooter, target))
            continue;
        const float cosine = Dot(Normalized(target.center() - start), forward);
        // The angle is compared first, so that a trace is spent just on a target that would win.
        if (cosine >= best_cosine && first_hit(target.center()) == target.number()) {
            best = target;
            best_cosine = cosine;
        }
    }
    if (!best)
        return forward;

    // Keeps the distance along the shot and takes the height from the target. With forward (1, 0,
    // 0) and an offset of (300, 40, 50), the shot goes along (300, 0, 50): the 40 to the side is
    // dropped.
    const vec3_t offset = best.origin() - shooter.origin();
    const vec3_t level = forward * Dot(offset, forward);
    return Normalized(vec3_t{level.x, level.y, offset.z});
}

void LieOn(sv_edict_t ent, const trace_t& ground)
{
    SV_LinkEdict(ent);
    VM_StandOn(*ent, ground);
    ent.priv().resting_on_brush = true;
}

// For an entity whose box starts in solid: drops the middle of its base instead.
bool DropBadlyPlacedEntity(sv_edict_t ent)
{
    const vec3_t origin = ent.origin();
    const vec3_t base{ent.box().center().x, ent.box().center().y, ent.mins().z};
    const trace_t trace = SV_Trace(VM_EntityRay(*ent, origin + base, origin + DROP_TO_FLOOR));
    if (!trace.startsolid && trace.fraction == 1)
        return false;

    Con_DevPrintf("droptofloor at %f %f %f - %s BADLY PLACED ENTITY\n", origin.x, origin.y, origin.z,
                  trace.startsolid ? "COULD NOT FIX" : "FIXED");
    // The trace followed the middle of the base, so that offset comes off again: if a base of (0,
    // 0, -24) lands at height 0, the origin goes to 24.
    if (!trace.startsolid)
        ent.origin() = trace.endpos - base;
    SV_NudgeOutOfSolid(ent);
    LieOn(ent, trace.startsolid ? trace_t() : trace);
    return true;
}

bool DropToFloor(sv_edict_t ent)
{
    // Measured before the nudge, so that moving the entity out of solid does not shift where the
    // drop ends.
    const vec3_t end = ent.origin() + DROP_TO_FLOOR;
    if (sv_gameplayfix_droptofloorstartsolid_nudgetocorrect)
        SV_NudgeOutOfSolid(ent);

    const trace_t trace = SV_BoxTrace(ent, ent.origin(), end);
    if (trace.startsolid && sv_gameplayfix_droptofloorstartsolid)
        return DropBadlyPlacedEntity(ent);
    if (trace.fraction == 1)
        return false;
    ent.origin() = trace.endpos;
    LieOn(ent, trace);
    return true;
}

bool IsAlive(sv_edict_t ent)
{
    return !ent.is_free() && ent.hitpoints() > 0;
}

// Goes round the player slots from the last one chosen: of 4, slot 4 is followed by 1. A full
// round ends at the starting slot even if that player is dead or has FL_NOTARGET, so the caller
// has to check for life itself.
void ChooseNextCheckClient()
{
    const int previous = Clamp(sv.lastcheck, 1, sv_static.maxclients);
    sv_edict_t player = SV_Edict(previous);
    do {
        VM_AddCost(1);
        player = SV_Edict(player.number() % sv_static.maxclients + 1);
    } while (player.number() != previous && !(IsAlive(player) && !player.has_flag(FL_NOTARGET)));

    const model_t& map = *sv.worldmodel;
    check_client_view.size = map.ops.fat_pvs ? map.ops.fat_pvs(map, player.eye(), 0, check_client_view.bits, false) : 0;
    sv.lastcheck = player.number();
    sv.lastchecktime = sv.time;
}

// A size of 0 means that there is no visibility data to go by, and then every point counts as in
// sight.
bool CheckClientMaySee(vec3_t point)
{
    const model_t& map = *sv.worldmodel;
    return check_client_view.size == 0 ||
           map.ops.box_touching_pvs(map, {check_client_view.bits.data(), check_client_view.size}, {point, point});
}

} // namespace

void VM_SV_traceline()
{
    VM_ExpectArgs(4, 8);
    VM_DoTraceLine();
}

void VM_SV_tracebox()
{
    VM_ExpectArgs(6, 8);
    VM_DoTraceBox();
}

void VM_SV_tracetoss()
{
    VM_ExpectArgs(2);
    VM_DoTraceToss({.gravity = sv_gravity.value, .share_before_move = 0.5f, .limit_velocity = [](prvm_edict_t& ent) {
                        SV_BoundVelocity(ent);
                    }});
}

void VM_SV_aim()
{
    VM_ExpectArgs(2);
    const vec3_t forward = sv_globals.v_forward();
    // An sv_aim of 1 or more turns the help off, and the program gets v_forward back unchanged.
    const bool assists = sv_aim.value < 1 && VM_CheckLiveEdict(VM_ArgEdict(0), "aim", "use");
    VM_ReturnVector(assists ? AimedDirection(VM_ArgEdict(0), forward) : forward);
}

void VM_SV_droptofloor()
{
    VM_ExpectArgs(0, 2);
    VM_ReturnFloat(VM_CheckLiveEdict(VM_Self(), "droptofloor") && DropToFloor(VM_Self()));
}

void VM_SV_walkmove()
{
    VM_ExpectArgs(2, 3);
    VM_DoWalkMove(false);
}

void VM_SV_checkbottom()
{
    VM_ExpectArgs(1);
    VM_DoCheckBottom(MOVE_NOMONSTERS);
}

void VM_SV_pointcontents()
{
    VM_ExpectArgs(1);
    VM_DoPointContents();
}

void VM_SV_findradius()
{
    VM_ExpectArgs(2, 3);
    VM_DoFindRadius(chain_order_t::any);
}

void VM_SV_checkclient()
{
    VM_ExpectArgs(0);
    if (sv.lastcheck == 0 || sv.time - sv.lastchecktime >= CHECK_CLIENT_INTERVAL)
        ChooseNextCheckClient();
    const sv_edict_t player = SV_Edict(sv.lastcheck), monster = VM_Self();
    // Life is checked on each call, but the view is the one from the player's eye when chosen,
    // which may be almost 0.1 seconds old.
    VM_ReturnEdict(IsAlive(player) && CheckClientMaySee(monster.eye()) ? prvm_entity_t(player) : prvm_entity_t{});
}

void VM_SV_checkpvs()
{
    VM_ExpectArgs(2);
    VM_DoCheckPVS(sv_edict_t(VM_ArgEdict(1)).absolute_box());
}

void VM_SV_getlight()
{
    VM_ExpectArgs(1);
    VM_DoGetLight();
}
