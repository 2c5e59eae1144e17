// The server program and the client-side program each live in a world of models and solid entities. This folder holds
// what both do there, and works on the current machine; a game_world_t tells it how that machine's world differs.
#pragma once

#include "models/animation/frame_blend.h"
#include "models/collision/trace.h"
#include "server/layout.h"
#include "vm/prog.h"

struct world_t;

// What a trace collides with. Programs may pass any number; an unknown one acts as MOVE_NORMAL.
enum move_type_t : int {
    MOVE_NORMAL,
    MOVE_NOMONSTERS, // the world and SOLID_BSP entities
    MOVE_MISSILE,    // monsters are hit from further away
    MOVE_WORLDONLY,
    MOVE_HITMODEL, // entities are hit on their models instead of their boxes
};

struct trace_request_t {
    vec3_t start{}, end{};
    box_t box{}; // what moves; zero for a line
    int type = MOVE_NORMAL;
    const prvm_edict_t* pass = nullptr; // missed, like its owner and whatever it owns; the world counts as none
    int mask = 0;                       // the supercontents that stop it
};

// Where a program's fixed layout has the fields that both programs have.
struct game_layout_t {
    prvm_field_t<float> modelindex, solid, entityflags;
    prvm_field_t<vec3_t> origin, velocity, angles, avelocity, mins, maxs, boxsize;
    prvm_field_t<prvm_entity_t> enemy, owner;
};

struct game_world_t {
    const char* prefix; // "SV" or "CL", for messages
    game_layout_t field;
    world_t* grid;

    const model_t* (*world_model)();
    const model_t* (*model_by_index)(int index); // null for any index that names none
    // The frames that a model shows now, by this side's clock.
    frameblends_t (*blend_frames)(const framegroupblends_t& groups, const model_t* model);
    // -1 for an entity whose pitch runs the other way.
    float (*pitch_sign)(const prvm_edict_t& ent);
    // The view that an entity, with all that is attached to it, hangs from; nothing unless it is a view model.
    std::optional<matrix4x4_t> (*view_matrix)(const prvm_edict_t& ent);

    void (*link)(prvm_edict_t& ent);
    // Runs the triggers that a linked entity has stepped into.
    void (*touch_triggers)(prvm_edict_t& ent);

    int (*point_contents)(vec3_t point);
    trace_t (*trace)(const trace_request_t& request);
    // The same, which also leaves the result in the program's trace globals.
    trace_t (*reported_trace)(const trace_request_t& request);

    // What a tag behind an attachment loop gives: the matrix as far as the chain was followed, or else the identity.
    bool keeps_looped_chain = false;
};

// The client fills its entry before it runs a program. The menu has none, and lists none of this folder's builtins.
extern const game_world_t* vm_game_worlds[PRVM_NUM_MACHINES];

inline const game_world_t& VM_World()
{
    return *vm_game_worlds[prog - prvm_prog_list];
}

// An entity of either program.
class game_entity_t {
public:
    explicit game_entity_t(const prvm_edict_t& edict) : edict(edict), field(VM_World().field) {}

    vec3_t& origin() const { return edict[field.origin]; }
    vec3_t& velocity() const { return edict[field.velocity]; }
    vec3_t& angles() const { return edict[field.angles]; }
    vec3_t& avelocity() const { return edict[field.avelocity]; }
    box_t box() const { return {edict[field.mins], edict[field.maxs]}; }
    float solid() const { return edict[field.solid]; }
    prvm_entity_t enemy() const { return edict[field.enemy]; }
    prvm_entity_t owner() const { return edict.get(field.owner); } // the client-side program may lack it

    bool has_any_flag(int flags) const { return this->flags() & flags; }
    void set_flag(int flag) const { edict[field.entityflags] = static_cast<float>(flags() | flag); }
    void clear_flag(int flag) const { edict[field.entityflags] = static_cast<float>(flags() & ~flag); }

    // Null for a free entity too.
    const model_t* model() const
    {
        return edict.free ? nullptr : VM_World().model_by_index(SaturateToInt(edict[field.modelindex]));
    }

private:
    int flags() const { return SaturateToInt(edict[field.entityflags]); }

    const prvm_edict_t& edict;
    const game_layout_t& field;
};

// A field in which 0, like its absence, stands for the usual value.
inline float VM_FieldOr(const prvm_edict_t& ent, prvm_field_t<float> field, float usual)
{
    const float value = ent.get(field);
    return value != 0 ? value : usual;
}

inline vec3_t VM_FieldOr(const prvm_edict_t& ent, prvm_field_t<vec3_t> field, vec3_t usual)
{
    const vec3_t value = ent.get(field);
    return LengthSquared(value) != 0 ? value : usual;
}

inline prvm_edict_t& VM_Self()
{
    return PRVM_EDICT_NUM(prog->globals.get(prog->global.self));
}

// The current machine's own State, which starts afresh with each program. What it points to belongs in prog->pool.
template <typename State>
State& VM_ProgramState()
{
    static struct {
        int instance_number;
        State state;
    } slots[PRVM_NUM_MACHINES];

    auto& slot = slots[prog - prvm_prog_list];
    if (slot.instance_number != prog->instance_number)
        slot = {prog->instance_number, {}};
    return slot.state;
}
