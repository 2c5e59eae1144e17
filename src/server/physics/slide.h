// How a moving box meets what is in its way.
#pragma once

#include "server/physics/world.h"
#include "server/shared/slide_planes.h"

// Speeds and distances below this are taken for rounding errors.
inline constexpr float MOVE_EPSILON = 1.0f / 32;

inline bool SV_IsFloor(const trace_t& trace)
{
    return trace.plane.normal.z > 0.7f;
}

// What the entity's movement collides with.
int SV_MoveTypeOf(sv_edict_t ent);

// In units a second, each second.
float SV_GravityOf(sv_edict_t ent);

struct move_options_t {
    bool stay_if_stuck = false; // in the world or a brush entity
    bool touch_triggers = false;
};

struct move_result_t {
    trace_t trace;
    bool diverted = false; // a touch function moved the entity, changed its velocity or removed it
};

// Moves the entity in a straight line until it hits something, links it and runs the touch functions.
move_result_t SV_MoveEntityAlong(sv_edict_t ent, vec3_t push, move_options_t options = {});

struct fly_result_t {
    bool hit_floor = false;
    bool hit_wall = false; // an upright one, with no step height given
    bool diverted = false;
    vec3_t wall_normal{};
};

// Slides the entity along whatever it meets during sv.frametime. With a step height it climbs walls that low.
fly_result_t SV_FlyMove(sv_edict_t ent, bool apply_gravity, float step_height = 0);
