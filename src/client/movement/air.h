// How a player who is off the ground speeds up and steers.
#pragma once

#include "client/movement/physics.h"
#include "client/movement_state.h"

// Where the player wants to go, and how fast.
struct wish_t {
    vec3_t direction;
    float speed;
};

void CL_Movement_AirMove(move_state_t& state, const move_vars_t& vars, const wish_t& wish);
