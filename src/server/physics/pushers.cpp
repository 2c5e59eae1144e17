// Pushers: brush entities that carry what stands on them and shove what is in their way.
#include "core/console.h"
#include "core/math/angles.h"
#include "core/scope.h"
#include "server/physics/movetypes.h"
#include "server/physics/physics.h"
#include "server/physics/slide.h"
#include "server/server.h"
#include "server/shared/entity_list.h"

namespace {

// A model that rounds the boxes traced against it up to its hulls lets a box collide beyond its linked box, on the side
// of its maxima, by up to the size of the widest hull. Those boxes are pushed too, or the pusher would move into one
// unpushed and then be blocked by it for good.
box_t GatheringBox(const model_t& model, box_t swept)
{
    constexpr box_t WIDE{{0, 0, 0}, {64, 64, 64}};
    if (model.ops.hull_box_for_size)
        swept.mins -= model.ops.hull_box_for_size(model, WIDE).size();
    return swept.expanded(1);
}

// One tick's move of a pusher.
class push_t {
public:
    push_t(sv_edict_t pusher, float time)
        : pusher(pusher), move(pusher.velocity() * time), turn(pusher.avelocity() * time),
          start_origin(pusher.origin()), start_angles(pusher.angles()), start_time(pusher.localtime()),
          end_time(start_time + time)
    {
    }

    void move_pusher() const { place_pusher(start_origin + move, start_angles + turn, end_time); }

    // Moves the pusher and all that it touches. If something cannot give way, nothing moves, and that is the result.
    sv_edict_t move_all(const model_t& model) const
    {
        // A pusher that stands turned covers more than its model's unturned box, whether or not it turns now.
        box_t swept = VM_TurnedModelBox(model, Abs(start_angles) + Abs(turn)).translated(start_origin);
        swept.add(swept.translated(move));
        move_pusher();

        // Those that were moved gather at the front. A touch function may remove the pusher: what it has not reached
        // by then stays where it is.
        entity_list_t nearby(sv.world, GatheringBox(model, swept));
        size_t moved = 0;
        for (size_t i = 0; i < nearby.size() && !pusher.is_free(); i++) {
            const sv_edict_t ent = nearby[i];
            if (!can_be_pushed(ent))
                continue;
            ent.priv().water_check_wanted = true;
            if (!stands_on_pusher(ent) && !is_inside_pusher(ent))
                continue;

            nearby.swap(i, moved++);
            ent.priv().origin_before_push = ent.origin();
            ent.priv().angles_before_push = ent.angles();
            if (!push_aside(ent) && !crush(ent)) {
                undo(nearby, moved);
                return ent;
            }
        }
        return {};
    }

private:
    void place_pusher(vec3_t origin, vec3_t angles, float time) const
    {
        pusher.origin() = origin;
        pusher.angles() = angles;
        pusher.localtime() = time;
        SV_LinkEdict(pusher);
    }

    bool can_be_pushed(sv_edict_t ent) const
    {
        switch (SaturateToInt(ent.movetype())) {
        case MOVETYPE_NONE:
        case MOVETYPE_PUSH:
        case MOVETYPE_NOCLIP:
        case MOVETYPE_FOLLOW:
        case MOVETYPE_FAKEPUSH: return false;
        default:
            return !ent.is_free() && ent.owner().number != pusher.number() && pusher.owner().number != ent.number();
        }
    }

    bool stands_on_pusher(sv_edict_t ent) const
    {
        return ent.has_flag(FL_ONGROUND) && ent.groundentity().number == pusher.number();
    }

    bool is_inside_pusher(sv_edict_t ent) const
    {
        collision_body_t body = VM_EntityBody(*pusher, SV_GetModelFromEdict(pusher));
        body.supercontents = SUPERCONTENTS_BODY;
        return Collision_TraceBoxAgainstModel(body, ent.origin(), ent.box(), ent.origin(), VM_HitContentsMask(&*ent))
            .startsolid;
    }

    vec3_t displacement_of(sv_edict_t ent) const
    {
        if (IsZero(turn))
            return move;
        const axes_flu_t axes = Math_AngleVectorsFLU(-turn);
        const vec3_t arm = ent.origin() - pusher.origin();
        return move + vec3_t{Dot(arm, axes.forward), Dot(arm, axes.left), Dot(arm, axes.up)} - arm;
    }

    move_result_t shove(sv_edict_t ent, vec3_t push) const
    {
        const scoped_value_t intangible(pusher.solid(), SOLID_NOT);
        return SV_MoveEntityAlong(ent, push, {.stay_if_stuck = true, .touch_triggers = true});
    }

    static void put_back(sv_edict_t ent)
    {
        ent.origin() = ent.priv().origin_before_push;
        ent.angles() = ent.priv().angles_before_push;
    }

    // False when the entity is still inside the pusher.
    bool push_aside(sv_edict_t ent) const
    {
        const vec3_t push = displacement_of(ent);
        if (ent.movetype() == MOVETYPE_PHYSICS) {
            ent.origin() += push;
            SV_LinkAndTouch(ent);
            return true;
        }

        const auto [trace, diverted] = shove(ent, push);
        ent.angles()[YAW] += static_cast<float>(trace.fraction * turn[YAW]);
        if (diverted)
            return true;
        if (ent.movetype() != MOVETYPE_WALK && !(trace.fraction == 1 && stands_on_pusher(ent)))
            ent.clear_flag(FL_ONGROUND);
        if (!is_inside_pusher(ent))
            return true;

        // Rounding may have left it just inside.
        for (const float scale : {1.1f, 0.9f}) {
            put_back(ent);
            if (shove(ent, push * scale).diverted || !is_inside_pusher(ent))
                return true;
        }
        return false;
    }

    // Only a solid entity with a size can stop a pusher; the others shrink to a point.
    static bool crush(sv_edict_t ent)
    {
        if (ent.mins().x == ent.maxs().x)
            return true;
        if (ent.solid() != SOLID_NOT && ent.solid() != SOLID_TRIGGER)
            return false;
        ent.maxs() = ent.mins() = {0, 0, ent.mins().z};
        return true;
    }

    void undo(const entity_list_t& moved, size_t count) const
    {
        place_pusher(start_origin, start_angles, start_time);
        for (size_t i = 0; i < count; i++) {
            put_back(moved[i]);
            SV_LinkEdict(moved[i]);
        }
    }

    const sv_edict_t pusher;
    const vec3_t move, turn;
    const vec3_t start_origin, start_angles;
    const float start_time, end_time;
};

void SV_PushMove(sv_edict_t pusher, float time)
{
    if (IsZero(pusher.velocity()) && IsZero(pusher.avelocity())) {
        pusher.localtime() += time;
        return;
    }

    const int solid = SaturateToInt(pusher.solid());
    const model_t* model = SV_GetModelFromEdict(pusher);
    if (solid < SOLID_NOT || solid > SOLID_CORPSE)
        return Con_Printf("SV_PushMove: entity #%i, unrecognized solid type %f\n", pusher.number(), pusher.solid());
    if (solid > SOLID_TRIGGER && !model)
        return Con_Printf("SV_PushMove: entity #%i has an invalid modelindex %f\n", pusher.number(),
                          pusher.modelindex());

    const push_t push(pusher, time);
    if (solid <= SOLID_TRIGGER) {
        push.move_pusher();
    } else if (const sv_edict_t blocker = push.move_all(*model); blocker && pusher.blocked()) {
        sv_globals.other() = blocker;
        SV_CallAs(pusher, pusher.blocked(), "ZC function self.blocked is missing");
    }

    for (int axis = 0; axis < 3; axis++)
        pusher.angles()[axis] = Math_AngleMod(pusher.angles()[axis]);
}

} // namespace

void SV_Physics_Mover(sv_edict_t ent)
{
    // It never moves beyond its next think, so without one it stands still.
    const float think_time = ent.nextthink();
    const float move_time = std::min(think_time - ent.localtime(), static_cast<float>(sv.frametime));
    if (!(move_time > 0))
        return;

    SV_PushMove(ent, move_time);
    if (think_time <= ent.localtime() && !ent.is_free()) {
        ent.nextthink() = 0;
        sv_globals.other() = {};
        SV_CallAs(ent, ent.think(), "ZC function self.think is missing");
    }
}
