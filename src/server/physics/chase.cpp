#include "server/physics/chase.h"

#include "core/math/angles.h"
#include "core/math/random.h"
#include "server/physics/world.h"
#include "server/server.h"
#include "server/shared/steps.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

#include <cmath>

namespace {

// Directions are yaws.
constexpr float NO_DIRECTION = -1;
constexpr float COMPASS_STEP = 45;
// A goal that is no further off than this along an axis gives no direction on it.
constexpr float DEAD_ZONE = 10;

// Turns the monster, which must be `self`, toward the yaw, and steps once it nearly faces that way.
bool SV_TryStepDirection(sv_edict_t ent, float yaw, float distance)
{
    ent.ideal_yaw() = yaw;
    VM_changeyaw();

    const vec3_t start = ent.origin();
    const bool way_is_free = VM_MonsterStep(*ent, VM_StepAlongYaw(yaw, distance));
    // This misses the turns that remain to the other side, and games are balanced for that.
    if (const float lag = ent.angles()[YAW] - yaw; lag > COMPASS_STEP && lag < 360 - COMPASS_STEP)
        ent.origin() = start;
    SV_LinkAndTouch(ent);
    return way_is_free;
}

float DirectionAlong(float offset, float positive, float negative)
{
    return offset > DEAD_ZONE ? positive : offset < -DEAD_ZONE ? negative : NO_DIRECTION;
}

void SV_ChooseChaseDirection(sv_edict_t ent, sv_edict_t goal, float distance)
{
    const float heading = Math_AngleMod(std::trunc(ent.ideal_yaw() / COMPASS_STEP) * COMPASS_STEP);
    const float turnaround = Math_AngleMod(heading - 180);
    // True ends the search, also because a trigger has removed the monster.
    const auto go = [&](float yaw) { return SV_TryStepDirection(ent, yaw, distance) || ent.is_free(); };
    const auto go_onward = [&](float yaw) { return yaw != NO_DIRECTION && yaw != turnaround && go(yaw); };

    const vec3_t offset = goal.origin() - ent.origin();
    float first = DirectionAlong(offset.x, 0, 180), second = DirectionAlong(offset.y, 90, 270);
    if (first != NO_DIRECTION && second != NO_DIRECTION) {
        const float diagonal = first == 0 && second == 270 ? 315 : (first + second) / 2;
        if (go_onward(diagonal))
            return;
    }

    if ((Random_Int() & 1) || std::abs(offset.y) > std::abs(offset.x))
        std::swap(first, second);
    if (go_onward(first) || go_onward(second) || go(heading))
        return;

    const bool ascending = Random_Int() & 1;
    for (int i = 0; i < 8; i++)
        if (go_onward(COMPASS_STEP * static_cast<float>(ascending ? i : 7 - i)))
            return;
    if (go(turnaround))
        return;

    ent.ideal_yaw() = heading;
    if (!VM_GroundUnderBox(*ent))
        ent.set_flag(FL_PARTIALGROUND);
}

bool SV_GoalWithinReach(sv_edict_t ent, sv_edict_t goal, float distance)
{
    return World_EntityBox(sv.world, ent.number())
        .expanded(distance)
        .overlaps(World_EntityBox(sv.world, goal.number()));
}

} // namespace

void SV_MoveToGoal()
{
    VM_ExpectArgs(1);
    const sv_edict_t ent = VM_Self(), goal = SV_Edict(ent.goaltarget());
    const float distance = VM_ArgFloat(0);
    if (!ent.has_flag(FL_ONGROUND | FL_FLY | FL_SWIM))
        return VM_ReturnFloat(0);
    if (ent.enemy() && SV_GoalWithinReach(ent, goal, distance))
        return;

    // Now and then it looks for a better way although this one is free.
    if (Random_Int() % 4 == 1 || !SV_TryStepDirection(ent, ent.ideal_yaw(), distance))
        SV_ChooseChaseDirection(ent, goal, distance);
}
