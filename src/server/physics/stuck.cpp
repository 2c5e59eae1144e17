#include "server/physics/stuck.h"

#include "core/console.h"
#include "server/physics/physics.h"
#include "server/physics/world.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

namespace {

constexpr vec3_t UNSTICK_OFFSETS[] = {{0, 0, -1}, {0, 0, 1},   {-1, 0, 0}, {1, 0, 0},  {0, -1, 0},
                                      {0, 1, 0},  {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
// After those, the search goes up and down by this share of the entity's height.
constexpr double VERTICAL_REACH = 0.36;
// ... but a box of absurd height must not hold the server up.
constexpr int MAX_VERTICAL_REACH = 4096;
// What testing a place costs a program that asked for it, in statements: about what its traces take. A box of absurd
// height that is stuck has 8,192 places tried, 2 ms, and droptofloor tries twice: a loop of it on one went on for hours
// within the limit of jumps.
constexpr size_t PLACE_TEST_STATEMENTS = 64;

// Hull traces round a box to one of a few sizes, so they miss what sticks out beyond that.
bool HasCornerInside(const box_t& box, int mask)
{
    constexpr float INSET = 1.0f / 32;
    box_t inner = box;
    for (int axis = 0; axis < 3; axis++) {
        if (box.size()[axis] >= 2 * INSET) {
            inner.mins[axis] += INSET;
            inner.maxs[axis] -= INSET;
        }
    }
    std::array<vec3_t, 8> corners;
    for (unsigned corner = 0; corner < corners.size(); corner++)
        corners[corner] = inner.corner(corner);
    return SV_ContentsAtPoints(corners) & mask;
}

// True when the entity would be stuck at that offset. Otherwise it is moved there, and from there back toward where it
// was as far as it can go.
bool SV_TestEntityPosition(sv_edict_t ent, vec3_t offset)
{
    if (prog->storage)
        VM_ChargeStatements(PLACE_TEST_STATEMENTS);
    const int mask = VM_HitContentsMask(&*ent);
    const vec3_t place = ent.origin() + offset;
    const trace_t trace = SV_BoxTrace(ent, place, ent.origin(), MOVE_NOMONSTERS);
    if (trace.startcontents & mask)
        return true;
    if (sv.worldmodel->ops.hull_box_for_size && ent.mins() != ent.maxs() &&
        HasCornerInside(ent.box().translated(place), mask))
        return true;

    if (DistanceSquared(trace.endpos, ent.origin()) >= 0.0001f) {
        if (SV_BoxTrace(ent, trace.endpos, trace.endpos, MOVE_NOMONSTERS).startsolid)
            Con_Print("SV_TestEntityPosition: trace.endpos detected to be in solid. NOT using it.\n");
        else
            ent.origin() = trace.endpos;
    }
    return false;
}

std::optional<vec3_t> FindFreeOffset(sv_edict_t ent)
{
    for (const vec3_t& offset : UNSTICK_OFFSETS)
        if (!SV_TestEntityPosition(ent, offset))
            return offset;

    const int reach = std::min(SaturateToInt(ent.box().size().z * VERTICAL_REACH), MAX_VERTICAL_REACH);
    for (int distance = 2; distance <= reach; distance++)
        for (const int height : {-distance, distance})
            if (const vec3_t offset{0, 0, static_cast<float>(height)}; !SV_TestEntityPosition(ent, offset))
                return offset;
    return std::nullopt;
}

const char* ClassOf(sv_edict_t ent)
{
    return PRVM_GetString(ent.classname()).c_str();
}

enum class unstick_t { stuck, was_free, freed };

unstick_t SV_UnstickEntity(sv_edict_t ent, const char* kind)
{
    if (!SV_TestEntityPosition(ent, {}))
        return unstick_t::was_free;
    const std::optional<vec3_t> offset = FindFreeOffset(ent);
    if (!offset)
        return unstick_t::stuck;
    SV_LinkEdict(ent);
    Con_DevPrintf("Unstuck %s %i (classname \"%s\") with offset %f %f %f.\n", kind, ent.number(), ClassOf(ent),
                  offset->x, offset->y, offset->z);
    return unstick_t::freed;
}

} // namespace

bool SV_NudgeOutOfSolid(sv_edict_t ent)
{
    const bool stuck = SV_UnstickEntity(ent, "entity") == unstick_t::stuck;
    if (stuck && developer_extra)
        Con_DevPrintf("Stuck entity %i (classname \"%s\").\n", ent.number(), ClassOf(ent));
    return !stuck;
}

void SV_FreeStuckPlayer(sv_edict_t ent)
{
    const unstick_t result = SV_UnstickEntity(ent, "player entity");
    if (result == unstick_t::was_free)
        ent.oldorigin() = ent.origin();
    if (result != unstick_t::stuck)
        return;

    if (SV_TestEntityPosition(ent, ent.oldorigin() - ent.origin()))
        return Con_DevPrintf("Stuck player entity %i (classname \"%s\").\n", ent.number(), ClassOf(ent));
    Con_DevPrintf("Unstuck player entity %i (classname \"%s\") by restoring oldorigin.\n", ent.number(), ClassOf(ent));
    SV_LinkEdict(ent);
}

void SV_ReportStuckEntities()
{
    // Pushers, followers, fixed and free-flying entities may stand where they like.
    const auto is_held_to_the_world = [](sv_edict_t ent) {
        switch (static_cast<int>(ent.movetype())) {
        case MOVETYPE_PUSH:
        case MOVETYPE_NONE:
        case MOVETYPE_FOLLOW:
        case MOVETYPE_NOCLIP: return false;
        default: return true;
        }
    };
    for (int number = 1; number < prog->num_edicts; number++) {
        const sv_edict_t ent(prog->edicts[number]);
        if (!prog->edicts[number].free && is_held_to_the_world(ent) && SV_TestEntityPosition(ent, {}))
            Con_Print("entity in invalid position\n");
    }
}
