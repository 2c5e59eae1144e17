// A trace through a whole world, which is clipped by one thing after another.
#pragma once

#include "server/shared/game_world.h"

//     sweep_t sweep(request, world_model);
//     if (request.type != MOVE_WORLDONLY)
//         sweep.clip_to_entities(grid, mesh_pitch_t::flipped);
//     return sweep.result();
// Only clip_to_entities needs a current machine. The world model is reported as entity 0.
class sweep_t {
public:
    enum class mesh_pitch_t { flipped, as_given };
    // Where a point trace under MOVE_MISSILE looks for monsters: the server's looks as far as its grown box reaches,
    // the client's only about the point itself.
    enum class missile_point_reach_t { grown_box, point };

    sweep_t(const trace_request_t& request, const model_t* world_model,
            missile_point_reach_t missile_point_reach = missile_point_reach_t::grown_box);

    // Whatever may still be hit touches this box.
    const box_t& bounds() const { return reach; }

    // These are true when they found a hit strictly nearer than all before.
    bool clip_to_body(const collision_body_t& body, int entity, bool is_brush_model);
    bool clip_to_entities(world_t& grid, mesh_pitch_t mesh_pitch);

    trace_t result() const;

private:
    bool clip(const collision_body_t& body, const box_t& mover, int entity, bool is_brush_model);
    bool passes_through(const prvm_edict_t& candidate, bool mover_is_point) const;

    const trace_request_t request;
    // A box without size moves as a line, along a path that is shifted to where that box is.
    const bool is_line = request.box.mins == request.box.maxs;
    const vec3_t shift = is_line ? request.box.mins : vec3_t{};
    const box_t box = is_line ? box_t{} : request.box;
    vec3_t start = request.start + shift, end = request.end + shift;
    double shorten_factor = 1; // below 1 while the end is nudged
    box_t reach;
    trace_t trace;
};

// The supercontents that stop an entity, or no entity in particular.
int VM_HitContentsMask(const prvm_edict_t* ent);

// An entity's own box, moved past the entity itself and stopped by what stops it.
trace_request_t VM_EntityMove(const prvm_edict_t& ent, vec3_t start, vec3_t end, int type = MOVE_NORMAL);
// The same for a line.
trace_request_t VM_EntityRay(const prvm_edict_t& ent, vec3_t start, vec3_t end, int type = MOVE_NORMAL);

// An entity as traces see it: by its model if that is given, else by its box. The pose lasts as VM_EntityPose's does.
collision_body_t VM_EntityBody(const prvm_edict_t& ent, const model_t* model, float pitch_sign = 1);

// The box, about its origin, that a SOLID_BSP entity is linked with: one that holds the model however it is turning.
box_t VM_BrushEntityBox(const prvm_edict_t& ent, const model_t& model);
// The least of a model's boxes that allows for turns about the axes on which `turn` is not zero.
box_t VM_TurnedModelBox(const model_t& model, vec3_t turn);

void VM_SetTraceGlobals(const trace_t& trace);
void VM_ClearTraceGlobals();
