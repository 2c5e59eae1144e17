// The little about a player's view that the server must work out just as the client does.
#pragma once

#include "core/cvar.h"
#include "core/math/vector.h"

extern cvar_t cl_rollspeed;
extern cvar_t cl_rollangle;
extern cvar_t cl_viewmodel_scale;

// The degrees by which strafing tilts the view.
float V_CalcRoll(const vec3_t& angles, const vec3_t& velocity);
